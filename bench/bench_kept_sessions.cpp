// The start over a file of kept sessions (beside the store, left by a run that quit while its
// store could not be written) that must be set aside, one line of it being unreadable: the
// sessions that read are moved to a fresh file, written to the history in order and blanked.
//
// Its work grows with what the file holds, not with the square of it: the time of a start over
// 2,000 kept sessions (about 1.2 MB) stays within 6 times that over 500. Compare the real times of
// the rows, or the per_session counter, which stays about the same from row to row.
#include "Models/FocusSession.h"
#include "Models/HistoryStore.h"
#include "Models/KeptSessions.h"
#include "Models/SessionHistoryEntry.h"
#include "Models/UserPreferences.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "Platform/JsonForm.h"
#include "Platform/SystemEvents.h"
#include "Platform/UserNotifications.h"
#include "ViewModels/SessionViewModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "QuietReport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QDateTime kNow(QDate(2026, 3, 2), QTime(18, 0), QTimeZone::utc());

// One kept session's line as a run that quit leaves it: about 600 bytes.
QByteArray keptLine(int i) {
    FocusSession session;
    session.goal = QStringLiteral("Draft chapter %1, review notes %1").arg(i);
    session.goals = FocusSession::parseGoals(session.goal);
    session.duration = 1500;
    session.startTime = kNow.addSecs(-qint64(i + 1) * 1800);
    session.endTime = session.startTime.addSecs(1500);
    session.completed = true;
    SessionHistoryEntry details{.sessionDate = *session.endTime,
                                .goals = session.goals,
                                .duration = 1500,
                                .reflection = QString(300, QLatin1Char('r'))};
    const QJsonObject line{{QStringLiteral("kept"), JsonForm::uuidText(QUuid::createUuid())},
                           {QStringLiteral("session"), session.toJson()},
                           {QStringLiteral("entry"), details.toJson()}};
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

// A fresh store whose file of kept sessions holds `sessions` and one line cut short.
struct Fixture {
    QTemporaryDir dir;
    ManualClock clock{kNow};
    std::unique_ptr<UserNotifications> notifications;
    std::unique_ptr<SystemEvents> events;

    explicit Fixture(int sessions) {
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        Defaults::resetStandard();
        UserPreferences preferences;
        preferences.hasCompletedOnboarding = true;
        preferences.save();
        QByteArray bytes;
        for (int i = 0; i < sessions; ++i) {
            bytes += keptLine(i);
            if (i == sessions / 2)
                bytes += "{\"kept\": \"cut short\n";
        }
        QFile file(KeptSessions::pathFor(Defaults::standard().filePath()));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        notifications =
            std::make_unique<UserNotifications>(QDBusConnection(QStringLiteral("no-bus")), clock);
        events = std::make_unique<SystemEvents>(QDBusConnection(QStringLiteral("no-bus")));
    }
    ~Fixture() { Defaults::resetStandard(); }
};

void BM_StartOverKeptSessions(benchmark::State& state) {
    const int sessions = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<Fixture>(sessions);
        state.ResumeTiming();
        auto engine = std::make_unique<SessionViewModel>(fixture->clock, Defaults::standard(),
                                                         *fixture->notifications, *fixture->events);
        state.PauseTiming();
        const int stored = int(engine->loadSessionHistory().size());
        engine.reset();
        fixture.reset();
        if (stored != sessions) {
            state.SkipWithError("the start did not store every kept session");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["per_session"] =
        benchmark::Counter(double(sessions), benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
    state.SetComplexityN(sessions);
}

} // namespace

BENCHMARK(BM_StartOverKeptSessions)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Log lines stay off the report.
    return runBenchmarksWithQuietOutput(argc, argv);
}
