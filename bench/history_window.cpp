// The application's window over a large history, for measuring its memory:
//
//   history_window prepare DIR ENTRIES   fills the data folder DIR with ENTRIES history
//                                        entries ending now (HistoryFixture), checked once.
//   history_window memory DIR            starts the application over DIR as main() starts it
//                                        and prints its resident memory after start (the first
//                                        frame, then 2 s left alone), then after the Insights
//                                        tab and then the History tab were shown (each with
//                                        its content drawn, then 2 s left alone).
//
// Run it under a display (bench/history_memory.sh uses xvfb-run) in a private session bus
// (scripts/with-test-session). The classification server is not started.
#include "BenchWindow.h"
#include "HistoryFixture.h"
#include "OrvneApp.h"
#include "Services/ServerControl.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

using BenchWindow::findIn;
using BenchWindow::residentMiB;

bool waitFor(const std::function<bool()>& done, qint64 limitMs = 120'000) {
    return BenchWindow::waitFor(done, limitMs);
}

void idle(int ms) {
    waitFor([] { return false; }, ms);
}

int memory() {
    HistoryFixture::IdleServer server;
    ORVNEApp app(&server);
    QQmlApplicationEngine qml;
    qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
    qml.rootContext()->setContextProperty(QStringLiteral("app"), &app);
    qml.load(QUrl(QStringLiteral("qrc:/qt/qml/Orvane/Views/Shell/Main.qml")));
    auto* window = qobject_cast<QQuickWindow*>(qml.rootObjects().value(0));
    if (!window)
        return 1;
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
    window->show();
    if (!waitFor([&] { return frames > 0; }))
        return 1;
    idle(2000);
    const double start = residentMiB();
    QObject* content = findIn(window->contentItem(), QStringLiteral("contentView"));
    const auto show = [&](int tab, const char* name) {
        content->setProperty("selectedTab", tab);
        const bool ready = waitFor([&] {
            QObject* view = findIn(window->contentItem(), QString::fromLatin1(name));
            QObject* model = view ? view->property("model").value<QObject*>() : nullptr;
            return model && model->property("ready").toBool();
        });
        idle(2000);
        return ready;
    };
    if (!content || !show(1, "insightsView"))
        return 1;
    const double insights = residentMiB();
    if (!show(2, "historyView"))
        return 1;
    const double both = residentMiB();
    std::printf("after start %.1f MiB, after Insights %.1f MiB, after Insights and History "
                "%.1f MiB: %.2fx\n",
                start, insights, both, both / start);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("prepare")) {
        HistoryFixture::fill(args[2], args[3].toInt(), QDateTime::currentDateTime());
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("memory")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(args[2]));
        return memory();
    }
    std::fprintf(stderr, "usage: history_window prepare DIR ENTRIES | memory DIR\n");
    return 2;
}
