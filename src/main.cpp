#include "OrvneApp.h"
#include "Platform/Accessibility.h"
#include "Platform/AppAppearance.h"
#include "Platform/Defaults.h"
#include "Platform/Log.h"
#include "Platform/QuitSignals.h"
#include "Platform/SceneRenderer.h"
#include "Platform/SingleInstance.h"
#include "Platform/StoreLock.h"
#include "Platform/UserNotifications.h"
#include "Services/ServerManager.h"
#include "Services/SupervisorControl.h"
#include "Views/Shell/StoreInUse.h"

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

namespace {

void bringForward(QQuickWindow* window) {
    // Bring a minimised window back too, not only a hidden one.
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

// Another copy, out of this session's reach, uses the data store: say so in a small window
// of its own and quit when the user has read it, having touched nothing of the store. A
// further launch in this session brings the alert forward.
int sayStoreInUse(QGuiApplication& application, SceneRenderer::Probe& rendererProbe,
                  SingleInstance& instance) {
    StoreInUse notice(Defaults::standardPath());
    Log::line(notice.logLine());
    Accessibility::install();
    QObject::connect(&notice, &StoreInUse::quitRequested, &application,
                     [] { QCoreApplication::exit(StoreInUse::exitCode); });
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &notice, &StoreInUse::quit);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({{QStringLiteral("notice"), QVariant::fromValue(&notice)}});
    SceneRenderer::applyAtStart(rendererProbe);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Orvane/Views/Shell/StoreInUseWindow.qml")));
    if (engine.rootObjects().isEmpty())
        return StoreInUse::exitCode;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QObject::connect(&instance, &SingleInstance::activationRequested, window,
                     [window] { bringForward(window); });
    return application.exec();
}

} // namespace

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

    // One copy per data store, also across logins and computers: the preferences, the
    // history and the session published for the browser extension all live in it. The store
    // is held from here, before anything reads or writes it, to the end of the process. The
    // session's name is claimed first, so that two launches in one session always end with
    // the second bringing the first forward.
    StoreLock storeLock(Defaults::standardPath());
    // The store takes it again whenever it opens its file (Try Again), and counts the lock's
    // file leaving its path as its own leaving it.
    Defaults::setStandardLock(&storeLock);
    switch (storeLock.take()) {
    case StoreLock::State::InUse:
        return sayStoreInUse(application, rendererProbe, instance);
    case StoreLock::State::Unavailable:
        // The store itself most likely cannot be used either; the window says why.
        Log::line(QStringLiteral("⚠️ Could not lock the data store for this copy: ") +
                  storeLock.reason());
        break;
    default:
        break;
    }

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
    // A signal asks nothing: whoever sent it wants the application gone.
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, &ORVNEApp::quitNow);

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

    QObject::connect(&instance, &SingleInstance::activationRequested, window,
                     [window] { bringForward(window); });

    // Launching has finished once the event loop runs.
    QTimer::singleShot(0, delegate, [delegate, window] {
        delegate->applicationDidFinishLaunching(window ? QList<QWindow*>{window}
                                                       : QList<QWindow*>{});
    });

    return application.exec();
}
