#pragma once

// Histories for the benchmarks: `count` entries, three goals each, feedback on every other
// one, about six a day going back from a fixed moment at varied hours, in a data folder with
// the preferences of a user past onboarding.

#include "Models/HistoryStore.h"
#include "Models/UserPreferences.h"
#include "Platform/Defaults.h"
#include "Services/ServerControl.h"

#include <QDir>
#include <QTimeZone>

namespace HistoryFixture {

// A supervisor that never runs anything.
class IdleServer : public ServerControl {
public:
    using ServerControl::ServerControl;
    bool isRunning() const override { return false; }
    QString serverError() const override { return {}; }
    void startServer() override {}
    void stopServer() override {}
    void restartServer() override {}
    void updateAPIKey(const QString&, QObject*, KeyCompletion) override {}
    void getAPIKey(QObject*, KeyCompletion) override {}
    void stopForQuit(QObject*, std::function<void()> done) override { done(); }
};


inline const QTimeZone& zone() {
    static const QTimeZone berlin("Europe/Berlin");
    return berlin;
}
inline QDateTime now() {
    return QDateTime(QDate(2026, 3, 4), QTime(18, 30), zone());
}

inline QString filler(int length, int seed) {
    static const QString words = QStringLiteral(
        "focus steady progress review outline draft refactor tests notes plan reading "
        "writing break energy morning afternoon evening deep work shallow tasks email ");
    QString text;
    while (text.size() < length)
        text += words.mid((seed * 7 + text.size()) % (words.size() - 20), 20);
    return text.left(length);
}

// `count` entries ending at `end`, oldest first.
inline QList<SessionHistoryEntry> makeEntries(int count, const QDateTime& end = now()) {
    QList<SessionHistoryEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        SessionHistoryEntry entry;
        const int back = count - 1 - i;
        entry.sessionDate = end.addSecs(-qint64(back) * 4 * 3600 - (i * 137) % 3000);
        for (int g = 0; g < 3; ++g)
            entry.goals.append(SessionGoal{
                QUuid::createUuid(), QStringLiteral("goal %1 of session %2").arg(g).arg(i),
                (i + g) % 4 == 3 ? std::nullopt
                                 : std::optional(static_cast<GoalStatus>((i + g) % 3))});
        entry.duration = 1500;
        if (i % 2 == 0) {
            entry.overallAssessment = filler(300, i);
            entry.patternsObserved = filler(200, i + 1);
            entry.suggestions = filler(200, i + 2);
            entry.motivation = filler(120, i + 3);
        }
        entry.reflection = filler(80, i + 4);
        entries.append(entry);
    }
    return entries;
}

// Fills the data folder `home` (XDG_DATA_HOME) with preferences and `count` entries ending at
// `end`. With no entries the history still exists (the kept copy of an older, empty one),
// so no screen stores its samples into it. The rows are then checked once, as the first
// start after they were written does, so that every later start reads as usual.
inline void fill(const QString& home, int count, const QDateTime& end = now()) {
    const QString path = home + QStringLiteral("/orvne/defaults.sqlite3");
    QDir().mkpath(home + QStringLiteral("/orvne"));
    {
        Defaults defaults(path); // the store's tables, as the application makes them
        UserPreferences preferences;
        preferences.hasCompletedOnboarding = true;
        preferences.save(defaults);
        if (count == 0)
            defaults.set(QStringLiteral("SessionHistory.migrated-20250101T000000.000Z"),
                         QByteArray("[]"));
    }
    HistoryStore store(path);
    const QList<SessionHistoryEntry> entries = makeEntries(count, end);
    for (qsizetype from = 0; from < entries.size(); from += 10'000)
        store.append(entries.mid(from, 10'000));
    store.index();
}

} // namespace HistoryFixture
