#include "OrvneApp.h"
#include "Platform/AppAppearance.h"
#include "Platform/QuitSignals.h"
#include "Platform/SceneRenderer.h"
#include "Platform/SingleInstance.h"
#include "Platform/UserNotifications.h"
#include "Services/ServerManager.h"
#include "Services/SupervisorControl.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

int main(int argc, char* argv[]) {
    // OpenGL is asked for its renderer's name while the rest of the start goes on.
    SceneRenderer::Probe rendererProbe(argc, argv);
    QGuiApplication application(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("orvne"));
    QGuiApplication::setApplicationName(QStringLiteral("ORVNE"));
    QGuiApplication::setApplicationVersion(QStringLiteral(ORVNE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.orvne.app"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Orvane/Resources/AppIcon.svg")));

    // A second launch shows the running instance's window and ends here.
    SingleInstance instance;
    if (!instance.claim())
        return 0;

    QQuickStyle::setStyle(QStringLiteral("Basic"));
    AppAppearance::forceLightAppearance();
    SupervisorControl server(ServerManager::shared());
    ORVNEApp app(&server);
    AppDelegate* delegate = app.appDelegate();
    // Closing the window leaves the application (and the server) running.
    QGuiApplication::setQuitOnLastWindowClosed(
        delegate->applicationShouldTerminateAfterLastWindowClosed());

    // Reminders still pending from the last run are armed again (or shown, when they came
    // due meanwhile and are still worth showing).
    UserNotifications::current();

    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, &ORVNEApp::quit);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("app"), &app);
    const QUrl mainScreen(QStringLiteral("qrc:/qt/qml/Orvane/Views/Shell/Main.qml"));
    // The screens' types are loaded while OpenGL is still naming its renderer; the window
    // itself waits for the answer.
    const QQmlComponent loadedTypes(&engine, mainScreen);
    SceneRenderer::applyAtStart(rendererProbe);
    engine.load(mainScreen);
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());

    QObject::connect(&instance, &SingleInstance::activationRequested, window, [window] {
        // Bring a minimised window back too, not only a hidden one.
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->requestActivate();
    });

    // Launching has finished once the event loop runs.
    QTimer::singleShot(0, delegate, [delegate, window] {
        delegate->applicationDidFinishLaunching(window ? QList<QWindow*>{window}
                                                       : QList<QWindow*>{});
    });

    return application.exec();
}
