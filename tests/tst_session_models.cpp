/*
 * Tests the focus-session goal and session models and the persistence of user preferences. Each
 * data-driven slot pairs a _data table with a test that reads its columns through QFETCH and runs
 * once per row. The session tests cover splitting goal text, goal status names and ordering, and
 * JSON round trips in which a missing or wrongly typed key makes fromJson return nothing. The
 * preference tests write through Defaults::standard(), load and save, and check that an unreadable
 * stored value is copied to a timestamped side key before it is overwritten. One test opens the
 * SQLite file directly to compare stored types and bytes.
 */
#include "Models/FocusSession.h"
#include "Models/UserPreferences.h"
#include "Platform/Defaults.h"
#include "Platform/Log.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <limits>
#include <sqlite3.h>

// Each private slot is run by QtTest as one test; a slot ending in _data supplies the rows for the
// slot of the same name without the suffix.
class TestSessionModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseGoals_data();
    void parseGoals();
    void parseGoalsGivesFreshIds();
    void goalsDisplayString_data();
    void goalsDisplayString();
    void goalStatusTextsAndOrdering();
    void goalJson_data();
    void goalJson();
    void focusSessionDefaultsAndJson();
    void focusSessionJsonRefusesMissingKeys();

    void preferencesLoad_data();
    void preferencesLoad();
    void preferencesSaveRoundTripsAndDropsUnknownKeys();
    void preferencesHolderOverwritesOlderSave();
    void unreadablePreferencesAreKeptAsideBeforeSave();
    void valuesKeptAsideInOneMillisecondAreAllKept();
    void unreadableValueIsKeptAsStored_data();
    void unreadableValueIsKeptAsStored();
    void preferencesWithNonFiniteDurationAreNotWritten();
};

// Reduces parsed goals to their texts so a whole parse can be compared with one QCOMPARE against a
// QStringList.
static QStringList texts(const QList<SessionGoal>& goals) {
    QStringList result;
    for (const SessionGoal& goal : goals)
        result.append(goal.text);
    return result;
}

void TestSessionModels::parseGoals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("goals");

    // A null QString parses to no goals, not to one empty goal.
    QTest::newRow("empty") << QString() << QStringList();
    // Every piece here is empty once trimmed, including the Unicode line separator, so nothing is
    // returned.
    QTest::newRow("only separators") << QStringLiteral(" ,, \n,\t ,\u2028") << QStringList();
    QTest::newRow("trims and drops empties")
        << QStringLiteral("Write intro, fix login form ,, review PR ")
        << QStringList{"Write intro", "fix login form", "review PR"};
    // Only the ASCII comma splits, so both the semicolon here and the full-width comma in the next
    // row stay inside a single goal.
    QTest::newRow("semicolon is no separator") << QStringLiteral("a;b") << QStringList{"a;b"};
    QTest::newRow("full-width comma is no separator")
        << QStringLiteral("a\uFF0Cb") << QStringList{QStringLiteral("a\uFF0Cb")};
    // Trimming removes Unicode spaces at each end of a piece, such as the no-break and em spaces
    // and the next-line character, but runs of spaces inside a goal are kept as typed.
    QTest::newRow("inner spaces stay, unicode spaces trimmed")
        << QStringLiteral("\u00A0read  the book\u0085,\u2003x\r\n")
        << QStringList{"read  the book", "x"};
    // Equal texts are not merged; each becomes its own goal.
    QTest::newRow("duplicates kept") << QStringLiteral("x, x") << QStringList{"x", "x"};
}

void TestSessionModels::parseGoals() {
    QFETCH(QString, text);
    QFETCH(QStringList, goals);
    const QList<SessionGoal> parsed = FocusSession::parseGoals(text);
    QCOMPARE(texts(parsed), goals);
    for (const SessionGoal& goal : parsed)
        QVERIFY(!goal.status);
}

void TestSessionModels::parseGoalsGivesFreshIds() {
    const auto first = FocusSession::parseGoals(QStringLiteral("x, x"));
    const auto second = FocusSession::parseGoals(QStringLiteral("x, x"));
    // Ids are new on every parse: the two equal goals differ from each other, and a second parse
    // of the same text does not reuse the first ids.
    QVERIFY(first[0].id != first[1].id);
    QVERIFY(first[0].id != second[0].id);
}

void TestSessionModels::goalsDisplayString_data() {
    QTest::addColumn<QString>("goal");
    QTest::addColumn<QString>("parsedFrom");
    QTest::addColumn<QString>("display");

    // With an empty goal list the raw goal text is shown unchanged.
    QTest::newRow("no goals: raw text") << "Read chapter 3" << QString() << "Read chapter 3";
    // Once parsing yields goals they are joined with a comma and a space, so "a,b" shows as "a, b"
    // and the raw text is ignored.
    QTest::newRow("parsed goals win over the raw text") << "whatever"
                                                        << "a,b"
                                                        << "a, b";
    QTest::newRow("nothing at all") << QString() << QString() << QString();
}

void TestSessionModels::goalsDisplayString() {
    QFETCH(QString, goal);
    QFETCH(QString, parsedFrom);
    QFETCH(QString, display);
    FocusSession session;
    session.goal = goal;
    session.goals = FocusSession::parseGoals(parsedFrom);
    QCOMPARE(session.goalsDisplayString(), display);
}

void TestSessionModels::goalStatusTextsAndOrdering() {
    // The list order is completed, partially completed, not completed, which differs from the
    // order of the comparison checked below.
    QCOMPARE(allGoalStatuses(),
             (QList<GoalStatus>{GoalStatus::completed, GoalStatus::partiallyCompleted,
                                GoalStatus::notCompleted}));
    QCOMPARE(goalStatusRawValue(GoalStatus::partiallyCompleted), "partially_completed");
    QCOMPARE(goalStatusDisplayName(GoalStatus::partiallyCompleted), "Partially Completed");
    QCOMPARE(goalStatusDisplayName(GoalStatus::notCompleted), "Not Completed");
    // Every status round-trips through its raw value.
    for (GoalStatus status : allGoalStatuses())
        QCOMPARE(goalStatusFromRawValue(goalStatusRawValue(status)), status);
    // Raw values are matched exactly: the capitalised display form and unknown words give no
    // status.
    QVERIFY(!goalStatusFromRawValue("Completed"));
    QVERIFY(!goalStatusFromRawValue("done"));

    // operator< ranks notCompleted below both other statuses and is strict, so a status is never
    // less than itself.
    QVERIFY(GoalStatus::notCompleted < GoalStatus::completed);
    QVERIFY(!(GoalStatus::completed < GoalStatus::notCompleted));
    QVERIFY(GoalStatus::notCompleted < GoalStatus::partiallyCompleted);
    QVERIFY(!(GoalStatus::partiallyCompleted < GoalStatus::partiallyCompleted));
}

void TestSessionModels::goalJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("status"); // raw text, empty for none

    // A fixed upper-case UUID reused by most rows, so the written id can be checked against one
    // literal.
    const QByteArray id = "\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\"";
    QTest::newRow("no status key") << "{" + id + ",\"text\":\"a\"}" << true << QString();
    // An explicit null status reads the same as an absent key: a goal with no status.
    QTest::newRow("null status") << "{" + id + ",\"text\":\"a\",\"status\":null}" << true
                                 << QString();
    QTest::newRow("known status") << "{" + id + ",\"text\":\"a\",\"status\":\"not_completed\"}"
                                  << true << "not_completed";
    // A lower-case id is accepted, and the check on the written id below shows it comes back in
    // upper case.
    QTest::newRow("lower-case id") << QByteArray("{\"id\":\"6f9619ff-8b86-d011-b42d-00c04fc964ff\","
                                                 "\"text\":\"a\"}")
                                   << true << QString();
    // An unknown raw status makes the whole goal unreadable rather than statusless.
    QTest::newRow("unknown status")
        << "{" + id + ",\"text\":\"a\",\"status\":\"done\"}" << false << QString();
    QTest::newRow("text missing") << "{" + id + "}" << false << QString();
    QTest::newRow("text not a string") << "{" + id + ",\"text\":3}" << false << QString();
    QTest::newRow("id not a uuid")
        << QByteArray("{\"id\":\"x\",\"text\":\"a\"}") << false << QString();
}

void TestSessionModels::goalJson() {
    QFETCH(QByteArray, json);
    QFETCH(bool, readable);
    QFETCH(QString, status);
    const auto goal = SessionGoal::fromJson(QJsonDocument::fromJson(json).object());
    // fromJson returns an empty optional for any unreadable object, so bool(goal) must match the
    // row's readable column.
    QCOMPARE(bool(goal), readable);
    if (!goal)
        return;
    QCOMPARE(goal->status ? goalStatusRawValue(*goal->status) : QString(), status);
    const QJsonObject written = goal->toJson();
    QCOMPARE(written.value("id").toString(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // toJson writes a status key only when a status is set, so a goal read without one is written
    // without one.
    QCOMPARE(written.contains("status"), !status.isEmpty());
}

void TestSessionModels::focusSessionDefaultsAndJson() {
    const QDateTime before = QDateTime::currentDateTimeUtc();
    FocusSession session;
    // Both optional fields are cleared so the bare JSON below must omit their keys.
    session.endTime = std::nullopt;
    session.reflection = std::nullopt;
    QVERIFY(!session.id.isNull());
    QVERIFY(session.goal.isEmpty() && session.goals.isEmpty());
    // A new session starts with a random non-null id, no goals, a duration of 1500, a start time
    // of now in UTC, and not completed.
    QCOMPARE(session.duration, 1500.0);
    QVERIFY(session.startTime >= before && session.startTime <= QDateTime::currentDateTimeUtc());
    QVERIFY(!session.completed);

    const QJsonObject bare = session.toJson();
    QVERIFY(!bare.contains("endTime") && !bare.contains("reflection"));
    // Ids are written without braces and in upper case.
    QCOMPARE(bare.value("id").toString(), session.id.toString(QUuid::WithoutBraces).toUpper());

    session.goal = "a, b";
    session.goals = FocusSession::parseGoals(session.goal);
    session.goals[0].status = GoalStatus::completed;
    session.startTime = QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40, 500), QTimeZone::utc());
    session.endTime = session.startTime.addSecs(1500);
    session.reflection = "ok";
    session.blockedWebsites = {"example.org"};
    session.completed = true;
    const QJsonObject full = session.toJson();
    // Times are written as seconds, with fractions, from the midnight that starts the test's
    // chosen day: 1 minute 40.5 seconds past it gives 100.5, and 1500 seconds later gives 1600.5.
    QCOMPARE(full.value("startTime").toDouble(), 100.5);
    QCOMPARE(full.value("endTime").toDouble(), 1600.5);

    // Reading back restores every field set above, including the goal status and the millisecond
    // part of both times.
    const auto back = FocusSession::fromJson(full);
    QVERIFY(back);
    QCOMPARE(back->id, session.id);
    QCOMPARE(back->goalsDisplayString(), "a, b");
    QCOMPARE(back->goals[0].status, GoalStatus::completed);
    QCOMPARE(back->startTime, session.startTime);
    QCOMPARE(back->endTime, session.endTime);
    QCOMPARE(back->reflection, session.reflection);
    QCOMPARE(back->blockedWebsites, session.blockedWebsites);
    QVERIFY(back->completed);
}

void TestSessionModels::focusSessionJsonRefusesMissingKeys() {
    // Each key that a default session writes is required on read: dropping any single one makes
    // fromJson fail, and the failing key is printed with the failure.
    const QJsonObject full = FocusSession{}.toJson();
    for (const QString& key : full.keys()) {
        QJsonObject partial = full;
        partial.remove(key);
        QVERIFY2(!FocusSession::fromJson(partial), qPrintable(key));
    }
    QJsonObject wrongKind = full;
    // completed must be a JSON bool; the number 1 is refused rather than taken as true.
    wrongKind["completed"] = 1;
    QVERIFY(!FocusSession::fromJson(wrongKind));
}

// Builds a full preferences document whose values differ from the defaults, so a load that reads
// it is distinguishable from one that falls back; it can drop one key or add one extra string key.
static QByteArray preferencesJson(const QString& dropKey = {}, const QString& extraKey = {}) {
    QJsonObject object{{"defaultDuration", 600},
                       {"defaultBlockedApps", QJsonArray{"Mail"}},
                       {"defaultBlockedWebsites", QJsonArray{"news.example"}},
                       {"notificationsEnabled", false},
                       {"soundEnabled", true},
                       {"lastGoal", "write"},
                       {"lastReflection", "fine"},
                       {"hasCompletedOnboarding", true}};
    // Removing the empty default key changes nothing, since the object never holds such a key.
    object.remove(dropKey);
    if (!extraKey.isEmpty())
        object.insert(extraKey, "extra");
    return QJsonDocument(object).toJson();
}

void TestSessionModels::preferencesLoad_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("readsStored");

    QTest::newRow("nothing stored") << QVariant() << false;
    QTest::newRow("complete document") << QVariant(preferencesJson()) << true;
    // An unknown extra key does not stop the record from being read.
    QTest::newRow("additional key") << QVariant(preferencesJson({}, "theme")) << true;
    // Every key is required: without any one of them the whole record reads as defaults.
    for (const char* key :
         {"defaultDuration", "defaultBlockedApps", "defaultBlockedWebsites", "notificationsEnabled",
          "soundEnabled", "lastGoal", "lastReflection", "hasCompletedOnboarding"})
        QTest::addRow("%s missing", key)
            << QVariant(preferencesJson(QString::fromLatin1(key))) << false;
    QTest::newRow("not json") << QVariant(QByteArray("{oops")) << false;
    QTest::newRow("an array") << QVariant(QByteArray("[]")) << false;
    // Only notificationsEnabled holds false, so the replace turns exactly that value into the
    // number 0.
    QTest::newRow("wrong kind of value")
        << QVariant(QByteArray(preferencesJson()).replace("false", "0")) << false;
    // A stored integer is not byte data and reads as defaults.
    QTest::newRow("an integer, not data") << QVariant(7) << false;
}

void TestSessionModels::preferencesLoad() {
    QFETCH(QVariant, stored);
    QFETCH(bool, readsStored);
    ScopedDataHome home;
    if (stored.isValid())
        Defaults::standard().set("UserPreferences", stored);

    LogCapture log;
    const UserPreferences loaded = UserPreferences::load();
    // Loading logs nothing even for an unreadable value; the warning comes only when a save
    // replaces it.
    QVERIFY(log.lines().isEmpty());
    if (!readsStored) {
        QCOMPARE(loaded, UserPreferences{});
        // Defaults are a duration of 1500, both notifications and sound on, onboarding not done
        // and an empty last goal.
        QCOMPARE(loaded.defaultDuration, 1500.0);
        QVERIFY(loaded.notificationsEnabled && loaded.soundEnabled);
        QVERIFY(!loaded.hasCompletedOnboarding && loaded.lastGoal.isEmpty());
        // Loading never touches what is stored.
        QCOMPARE(Defaults::standard().value("UserPreferences"),
                 stored.isValid() ? std::optional<QVariant>(stored) : std::nullopt);
        return;
    }
    QCOMPARE(loaded.defaultDuration, 600.0);
    QCOMPARE(loaded.defaultBlockedApps, QStringList{"Mail"});
    QCOMPARE(loaded.defaultBlockedWebsites, QStringList{"news.example"});
    QVERIFY(!loaded.notificationsEnabled && loaded.soundEnabled);
    QCOMPARE(loaded.lastGoal, "write");
    QCOMPARE(loaded.lastReflection, "fine");
    QVERIFY(loaded.hasCompletedOnboarding);
}

void TestSessionModels::preferencesSaveRoundTripsAndDropsUnknownKeys() {
    ScopedDataHome home;
    Defaults::standard().set("UserPreferences", preferencesJson({}, "theme"));
    UserPreferences preferences = UserPreferences::load();
    preferences.defaultDuration = 1510;
    preferences.lastGoal = QStringLiteral("naïve ✓");
    preferences.save();

    const auto stored = Defaults::standard().value("UserPreferences");
    // The record is saved as raw JSON bytes rather than as a string.
    QCOMPARE(stored->typeId(), QMetaType::QByteArray);
    const QJsonObject object = QJsonDocument::fromJson(stored->toByteArray()).object();
    // Save writes only the eight known fields, so the extra "theme" key read earlier is dropped.
    QCOMPARE(object.keys().size(), 8);
    QVERIFY(!object.contains("theme"));
    // The non-ASCII goal text and the changed duration survive a save and load unchanged.
    QCOMPARE(UserPreferences::load(), preferences);
    // A readable stored value is overwritten in place, leaving no side key.
    QCOMPARE(Defaults::standard().keys(), QStringList{"UserPreferences"});
}

void TestSessionModels::preferencesHolderOverwritesOlderSave() {
    ScopedDataHome home;
    UserPreferences early = UserPreferences::load();
    UserPreferences other = UserPreferences::load();
    other.lastGoal = "newer";
    other.save();
    early.save();
    // Save writes the whole record with no merge, so the later save of early restores the empty
    // last goal over "newer".
    QCOMPARE(UserPreferences::load().lastGoal, QString());
}

void TestSessionModels::unreadablePreferencesAreKeptAsideBeforeSave() {
    ScopedDataHome home;
    // Dropping lastGoal makes the stored document unreadable, so load returns defaults.
    const QByteArray unreadable = preferencesJson("lastGoal");
    Defaults::standard().set("UserPreferences", unreadable);
    UserPreferences preferences = UserPreferences::load();
    QCOMPARE(preferences, UserPreferences{});

    LogCapture log;
    preferences.hasCompletedOnboarding = true;
    preferences.save();
    QVERIFY(UserPreferences::load().hasCompletedOnboarding);

    // Before overwriting the unreadable bytes, save copies them to one side key whose name starts
    // with the record key and ".unreadable-".
    const QStringList aside = Defaults::standard().keys().filter("UserPreferences.unreadable-");
    QCOMPARE(aside.size(), 1);
    QCOMPARE(*Defaults::standard().data(aside.first()), unreadable);
    // One warning line is logged, and it names the side key.
    QCOMPARE(log.linesStartingWith("⚠️").size(), 1);
    QVERIFY(log.lines().first().contains(aside.first()));

    // A readable value is simply replaced.
    log.clear();
    // The value is now readable, so this save adds no side key and logs nothing.
    preferences.save();
    QCOMPARE(Defaults::standard().keys().filter(".unreadable-").size(), 1);
    QVERIFY(log.lines().isEmpty());
}

void TestSessionModels::valuesKeptAsideInOneMillisecondAreAllKept() {
    ScopedDataHome home;
    Defaults& store = Defaults::standard();
    const QString key = QStringLiteral("UserPreferences");
    const QDateTime now(QDate(2026, 3, 2), QTime(10, 0, 0, 250), QTimeZone::utc());
    // The side-key name is the record key, ".unreadable-", and the UTC time to the millisecond;
    // the 250 ms part appears as ".250" before the Z.
    const QString base = UnreadableValue::asideBase(key, now);
    QCOMPARE(base, key + QStringLiteral(".unreadable-20260302T100000.250Z"));
    // A name further along is taken already, by a value kept earlier.
    QVERIFY(store.set(base + QStringLiteral("-2"), QByteArray("kept earlier")));

    const QList<QByteArray> unreadable{"{first", "{second", "{third"};
    for (const QByteArray& value : unreadable) {
        QVERIFY(store.set(key, value));
        // Three values kept aside at the same instant: the first takes the base name, the second
        // skips the taken "-2" and gets "-3", and the third gets "-4", so none overwrites another.
        QVERIFY(UnreadableValue::replace(store, key, preferencesJson(), value, now));
        QCOMPARE(*store.data(key), preferencesJson());
    }
    QCOMPARE(*store.data(base), unreadable.at(0));
    QCOMPARE(*store.data(base + QStringLiteral("-2")), QByteArray("kept earlier"));
    QCOMPARE(*store.data(base + QStringLiteral("-3")), unreadable.at(1));
    QCOMPARE(*store.data(base + QStringLiteral("-4")), unreadable.at(2));
    QCOMPARE(store.keys().filter(QStringLiteral(".unreadable-")).size(), 4);
}

void TestSessionModels::unreadableValueIsKeptAsStored_data() {
    // Each value is an SQL expression inserted as written, so the stored SQL type is the one the
    // expression yields.
    QTest::addColumn<QString>("value"); // as SQL
    QTest::newRow("integer") << "42";
    QTest::newRow("real") << "1e300";
    QTest::newRow("text that is not UTF-8") << "CAST(X'C328' AS TEXT)";
}

// The kept copy has the stored value's type and bytes, whatever a read made of it.
void TestSessionModels::unreadableValueIsKeptAsStored() {
    QFETCH(QString, value);
    ScopedDataHome home;
    Defaults& store = Defaults::standard();
    sqlite3* db = nullptr;
    // Opens the store's own database file directly so a value can be inserted with a chosen SQL
    // type and the raw type and bytes can be read back.
    QCOMPARE(sqlite3_open(QFile::encodeName(store.filePath()).constData(), &db), SQLITE_OK);
    const auto closeDb = qScopeGuard([&] { sqlite3_close(db); });
    // Returns the SQLite type name, a colon and the hex of the value column for a key, or empty
    // bytes if no row matches or the query cannot be prepared.
    const auto typed = [&](const QString& key) {
        sqlite3_stmt* statement = nullptr;
        QByteArray result;
        if (sqlite3_prepare_v2(db,
                               "SELECT typeof(value) || ':' || hex(value) FROM defaults "
                               "WHERE key = ?1",
                               -1, &statement, nullptr) == SQLITE_OK) {
            const QByteArray keyBytes = key.toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy of the key bytes.
            sqlite3_bind_text(statement, 1, keyBytes.constData(), int(keyBytes.size()),
                              SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW)
                result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        // Finalizing runs on every path, including a failed prepare that left the statement null.
        sqlite3_finalize(statement);
        return result;
    };
    QCOMPARE(sqlite3_exec(db,
                          QStringLiteral("INSERT INTO defaults VALUES ('UserPreferences', %1)")
                              .arg(value)
                              .toUtf8()
                              .constData(),
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    // Captures the type and bytes as stored, before any save can change them.
    const QByteArray stored = typed("UserPreferences");

    // The unreadable value is kept aside here and the defaults written over it, so the next load
    // reads defaults.
    UserPreferences{}.save(store);
    QCOMPARE(UserPreferences::load(store), UserPreferences{});
    const QStringList aside = store.keys().filter("UserPreferences.unreadable-");
    QCOMPARE(aside.size(), 1);
    // The side copy keeps the stored SQL type and bytes, whatever a read made of them.
    QCOMPARE(typed(aside.first()), stored);
}

void TestSessionModels::preferencesWithNonFiniteDurationAreNotWritten() {
    ScopedDataHome home;
    UserPreferences stored;
    stored.lastGoal = "kept";
    stored.save();
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // Each pass starts from the saved record, so a failed save is detectable through lastGoal.
        UserPreferences preferences = stored;
        preferences.defaultDuration = bad;
        preferences.lastGoal = "lost";
        // A NaN or infinite duration makes save write nothing, so load still returns the earlier
        // record with lastGoal "kept".
        preferences.save();
        QCOMPARE(UserPreferences::load(), stored);
    }
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestSessionModels)
#include "tst_session_models.moc"
