// The editors given a text of 1,000,000 characters without a space, as a user pastes it or
// as an older stored reflection brings it, in the application's window. Each figure is the
// longest turn of the event loop (the longest the window does not answer) from the step
// until the window has been quiet for 2 s, and how long after the step the last turn of
// more than 50 ms ended (`busy_ms`; 0 when none did). Goal: no turn over 100 ms.
// - paste into the goal sheet's editor (Ctrl+V);
// - paste into the reflection sheet's editor;
// - the reflection sheet opening over a session that already carries a reflection that long;
// - ✓ on that sheet: the reflection handed over and the feedback sheet opening over it;
// - "Edit" in the feedback sheet on that reflection;
//   each of these three beside its floor, the same step over a reflection of one line;
// - the History reflection editor sheet opening on a stored reflection that long (its
//   presenter fills the bound text, then opens it).
// Run offscreen (set here) inside scripts/with-test-session, which gives the feedback sheet
// a bus whose keyring holds no API key: the sheet fails at once without sending anything.
#include "BenchWindow.h"
#include "HistoryFixture.h"
#include "Models/UserPreferences.h"
#include "OrvneApp.h"
#include "Platform/Defaults.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/Timer/DurationChoice.h"
#include "Views/Timer/SessionNotesController.h"
#include "Views/Timer/SessionReflectionController.h"
#include "Views/Timer/TimerScreenController.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include "QuietReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

using BenchWindow::findIn;
using BenchWindow::visibleItem;

const QString kLongWord(1'000'000, QLatin1Char('w'));

// A turn longer than this counts as the window being busy.
constexpr double kBusyTurnMs = 50;
// Quiet for this long after the step: the step is over.
constexpr double kQuietMs = 2000;
// No step is watched for longer than this.
constexpr double kCapMs = 240'000;

bool waitFor(const std::function<bool()>& done) {
    return BenchWindow::waitFor(done, qint64(kCapMs));
}

struct Pauses {
    double longestMs = 0;
    double busyMs = 0;
    bool settled = false;
};

// Runs `step` in a turn of its own and serves the event loop, beating every millisecond,
// until `done` holds and no turn has been longer than kBusyTurnMs for kQuietMs.
Pauses around(
    const std::function<void()>& step, const std::function<bool()>& done = [] { return true; }) {
    Pauses pauses;
    QElapsedTimer clock;
    QEventLoop loop;
    double last = 0;
    double busyEnd = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, &loop, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        const double turn = now - last;
        last = now;
        pauses.longestMs = std::max(pauses.longestMs, turn);
        if (turn > kBusyTurnMs)
            busyEnd = now;
        if ((now - busyEnd > kQuietMs && done()) || now > kCapMs) {
            pauses.settled = now <= kCapMs;
            loop.quit();
        }
    });
    QTimer::singleShot(0, &loop, [&] {
        clock.start();
        last = 0;
        step();
        beat.start();
    });
    loop.exec();
    pauses.busyMs = busyEnd;
    return pauses;
}

// The application's window past onboarding, in a data folder of its own.
struct AppWindow {
    QTemporaryDir home;
    std::unique_ptr<HistoryFixture::IdleServer> server;
    std::unique_ptr<ORVNEApp> app;
    std::unique_ptr<QQmlApplicationEngine> qml;
    QQuickWindow* window = nullptr;
    TimerScreenController* timer = nullptr;
    SessionViewModel* engine = nullptr;

    AppWindow() {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        Defaults::resetStandard();
        UserPreferences preferences;
        preferences.hasCompletedOnboarding = true;
        preferences.save();
        server = std::make_unique<HistoryFixture::IdleServer>();
        app = std::make_unique<ORVNEApp>(server.get());
    }
    ~AppWindow() {
        qml.reset();
        app.reset();
        Defaults::resetStandard();
    }
    bool start() {
        qml = std::make_unique<QQmlApplicationEngine>();
        qml->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qml->rootContext()->setContextProperty(QStringLiteral("app"), app.get());
        qml->load(QUrl(QStringLiteral("qrc:/qt/qml/Orvane/Views/Shell/Main.qml")));
        window = qobject_cast<QQuickWindow*>(qml->rootObjects().value(0));
        if (!window)
            return false;
        window->show();
        window->requestActivate();
        if (!waitFor([&] { return app->appDelegate()->sessionViewModel() != nullptr; }))
            return false;
        engine = app->appDelegate()->sessionViewModel();
        timer = TimerScreenController::of(engine);
        return waitFor([&] { return visibleItem(window->contentItem(), "timerView"); }) && settle();
    }
    bool settle() {
        return around([] {}).settled;
    }
    QQuickItem* item(const char* name) const {
        return visibleItem(window->contentItem(), QString::fromLatin1(name));
    }
    QObject* object(const char* name) const {
        return findIn(window->contentItem(), QString::fromLatin1(name));
    }
    bool opened(const char* sheet) const {
        QObject* popup = object(sheet);
        return popup && popup->property("opened").toBool();
    }
    // The goal sheet, through "Start Session", a preset and "Continue".
    bool openGoalSheet() {
        timer->startSessionPressed();
        timer->durationChoice()->tapPreset(25);
        timer->durationChoice()->pressContinue();
        return waitFor([&] { return opened("sessionNotesView"); }) && settle();
    }
    // A running session with one goal, its reflection sheet open after "Stop".
    bool openReflectionSheet() {
        if (!openGoalSheet())
            return false;
        timer->sessionNotes()->setSessionGoal(QStringLiteral("Write the report"));
        timer->sessionNotes()->start();
        if (!waitFor([&] { return engine->hasCurrentSession(); }) || !settle())
            return false;
        timer->resetTimer();
        return waitFor([&] { return opened("sessionReflectionView"); }) && settle();
    }
    void rateGoals() {
        SessionReflectionController* reflection = timer->sessionReflection();
        GoalEvaluationModel* goals = reflection->goals();
        for (int i = 0; i < goals->count(); ++i)
            reflection->chooseStatus(
                goals->data(goals->index(i), GoalEvaluationModel::GoalIdRole).toString(),
                QStringLiteral("completed"));
    }
    // Ctrl+V into `editor`, with the long word on the clipboard.
    void paste(QQuickItem* editor) {
        QGuiApplication::clipboard()->setText(kLongWord);
        editor->forceActiveFocus(Qt::MouseFocusReason);
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    }
};

void report(benchmark::State& state, const Pauses& pauses) {
    state.SetIterationTime(pauses.longestMs / 1000.0);
    state.counters["longest_turn_ms"] = pauses.longestMs;
    state.counters["busy_ms"] = pauses.busyMs;
    // 0: still busy when watching stopped, kCapMs after the step.
    state.counters["settled"] = pauses.settled ? 1 : 0;
}

void BM_GoalSheetPaste(benchmark::State& state) {
    for (auto _ : state) {
        AppWindow app;
        if (!app.start() || !app.openGoalSheet()) {
            state.SkipWithError("the goal sheet did not open");
            return;
        }
        QQuickItem* editor = app.item("goalEditor");
        report(state, around([&] { app.paste(editor); }));
    }
}
BENCHMARK(BM_GoalSheetPaste)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReflectionSheetPaste(benchmark::State& state) {
    for (auto _ : state) {
        AppWindow app;
        if (!app.start() || !app.openReflectionSheet()) {
            state.SkipWithError("the reflection sheet did not open");
            return;
        }
        QQuickItem* editor = app.item("reflectionTextArea");
        report(state, around([&] { app.paste(editor); }));
    }
}
BENCHMARK(BM_ReflectionSheetPaste)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A session that already carries a reflection that long (an earlier completion), then:
// state.range(0) 0: the reflection sheet opening ("Stop"); 1: ✓, the feedback sheet opening;
// 2: "Edit" in the feedback sheet. state.range(1) 0: the floor, the same steps over a
// reflection of one line.
void BM_StoredReflection(benchmark::State& state) {
    const int stepShown = int(state.range(0));
    const QString stored = state.range(1) ? kLongWord : QStringLiteral("A calm morning.");
    for (auto _ : state) {
        AppWindow app;
        if (!app.start() || !app.openGoalSheet()) {
            state.SkipWithError("the goal sheet did not open");
            return;
        }
        app.timer->sessionNotes()->setSessionGoal(QStringLiteral("Write the report"));
        app.timer->sessionNotes()->start();
        if (!waitFor([&] { return app.engine->hasCurrentSession(); })) {
            state.SkipWithError("no session");
            return;
        }
        app.engine->saveReflection(stored);
        app.settle();
        const Pauses opening = around([&] { app.timer->resetTimer(); },
                                      [&] { return app.opened("sessionReflectionView"); });
        if (stepShown == 0) {
            report(state, opening);
            continue;
        }
        app.rateGoals();
        app.settle();
        QObject* feedback = app.object("sessionFeedbackView");
        const Pauses complete = around([&] { app.timer->sessionReflection()->complete(); },
                                       [&] { return app.opened("sessionFeedbackView"); });
        if (stepShown == 1) {
            report(state, complete);
            continue;
        }
        QObject* model = feedback->property("model").value<QObject*>();
        report(state, around([&] { model->setProperty("isEditingReflection", true); }));
    }
}
BENCHMARK(BM_StoredReflection)
    ->ArgNames({"step", "long"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// History's reflection editor sheet, presented as the History screen's tests present it,
// on a stored entry's reflection that long.
void BM_HistoryEditorOpening(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        Defaults::resetStandard();
        QQmlApplicationEngine qml;
        qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&qml);
        component.setData("import QtQuick\nimport Orvane\n"
                          "Window { id: presenter; width: 900; height: 600; visible: true\n"
                          "  property alias sheet: sheet\n"
                          "  property string text\n"
                          "  EditReflectionSheet { id: sheet; reflection: presenter.text\n"
                          "    onReflectionEdited: (t) => presenter.text = t\n"
                          "    onDismissed: presented = false } }",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        window->requestActivate();
        auto* sheet = root->property("sheet").value<QObject*>();
        around([] {});
        // The presenter fills the bound text, then opens the sheet.
        report(state, around(
                          [&] {
                              root->setProperty("text", kLongWord);
                              sheet->setProperty("presented", true);
                          },
                          [&] { return sheet->property("opened").toBool(); }));
        Defaults::resetStandard();
    }
}
BENCHMARK(BM_HistoryEditorOpening)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    return runBenchmarksWithQuietOutput(argc, argv);
}
