// The real store file, damaged or locked or made unwritable as a user's file can be, under
// the real window: a damaged store is kept aside whole and replaced, and the window says so
// once; a store that cannot be used is explained, naming the file and the reason, instead of
// the onboarding screens, and leaves nothing behind that keeps it unusable once fixed; a read
// that fails is never taken for an absent value; a history that cannot be written (its
// samples, a session, the move of its older form on a full disk) stops the store and is
// announced like any other failed write, with the real cause.
//
// Run as root, file permissions stop nothing; the suite drops the capabilities that pass over
// them before any thread starts, and skips the permission cases (saying so) only when that
// does not make a file of mode 000 unreadable.
#include "Models/HistoryStore.h"
#include "Models/KeptSessions.h"
#include "Models/UserPreferences.h"
#include "Platform/Defaults.h"
#include "Platform/JsonForm.h"
#include "Platform/Log.h"
#include "Platform/StoreLock.h"
#include "ViewModels/Countdown.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/History/HistoryModel.h"
#include "Views/Shell/StoreStatus.h"
#include "support/FileSystemFaults.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"
#include "support/ShellHarness.h"
#include "support/StoreFiles.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

// Before main(), so every thread the tests start inherits them.
const bool s_permissionsApply = obeyFilePermissions();
const QString s_privateMounts = enterPrivateMounts();

const char* const kPermissionSkip =
    "file permissions do not apply to this process (root whose capabilities could not be "
    "dropped), so a chmod cannot make the store unusable";

QString storePath() {
    return Defaults::standardPath();
}

QString storeFolder() {
    return QFileInfo(storePath()).absolutePath();
}

// A store as the application leaves it: onboarding done, a remembered goal, closed.
void storeFinishedOnboarding() {
    UserPreferences preferences;
    preferences.hasCompletedOnboarding = true;
    preferences.lastGoal = QStringLiteral("kept goal");
    preferences.save();
    QVERIFY(Defaults::standard().isOpen());
    Defaults::resetStandard();
}

QByteArray garbage(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    bytes.replace(0, 6, "ORVNE?"); // never the SQLite header
    return bytes;
}

// A store whose pages are all fine but one.
void storeWithOneDamagedPage() {
    Defaults& store = Defaults::standard();
    for (int i = 0; i < 300; ++i)
        QVERIFY(store.set(QStringLiteral("key-%1").arg(i), QByteArray(500, char('a' + i % 26))));
    Defaults::resetStandard(); // the journal goes into the file
    QFile file(storePath());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.size() > 20 * 4096);
    QVERIFY(file.seek(4096)); // page 2: the root of the table
    QVERIFY(file.write(QByteArray(4096, char(0x55))) == 4096);
}

// A database of another program, with a view where the table should be.
void foreignDatabase() {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db,
                          "CREATE TABLE t (key, value); INSERT INTO t VALUES ('a', 1); "
                          "CREATE VIEW defaults AS SELECT * FROM t",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
}

// A long history, with `damaged` one page deep inside it overwritten: the rows of one entry
// in the middle. What start reads (the defaults table) is sound. Every connection is closed
// afterwards.
void storeWithLongHistory(bool damaged) {
    Defaults::resetStandard();
    {
        QList<SessionHistoryEntry> entries;
        const QDateTime first = QDateTime::currentDateTime().addDays(-400);
        for (int i = 0; i < 2000; ++i) {
            SessionHistoryEntry entry;
            entry.sessionDate = first.addSecs(i * 3600);
            entry.goals = {SessionGoal{QUuid::createUuid(), QStringLiteral("goal %1").arg(i),
                                       GoalStatus::completed}};
            entry.duration = 1500;
            entry.reflection = QStringLiteral("reflection on session %1 ").arg(i).repeated(10);
            entries.append(entry);
        }
        HistoryStore history(storePath());
        QVERIFY(history.append(entries));
    }
    if (damaged)
        QVERIFY(damagePageHolding(storePath(), "reflection on session 1000 "));
}

// The first column of the first row `sql` (with `key` as ?1) gives in the store file at
// `path`, read as another program would.
QByteArray queryStore(const QString& path, const char* sql, const char* key = "") {
    sqlite3* db = nullptr;
    QByteArray value;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &select, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(select, 1, key, -1, SQLITE_STATIC);
        if (sqlite3_step(select) == SQLITE_ROW)
            value = QByteArray(static_cast<const char*>(sqlite3_column_blob(select, 0)),
                               sqlite3_column_bytes(select, 0));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return value;
}

QByteArray storedValue(const QString& path, const char* key) {
    return queryStore(path, "SELECT value FROM defaults WHERE key = ?1", key);
}

// The last history row: read without passing the middle of the history.
QByteArray lastHistoryRow(const QString& path) {
    return queryStore(path, "SELECT entry FROM history ORDER BY position DESC LIMIT 1");
}

bool isVisible(QObject* object) {
    return object && object->property("visible").toBool();
}

bool execSql(const char* sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(storePath()).constData(), &db) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Loads the window on the tabs and makes its history fail: "samples" (the History tab's
// samples refused), "session" (a finished session refused), "older form" (the history's older
// form cannot be moved on a disk with no room for it: `disk`, mounted here on the store's
// folder), "older form, no tables" (an older version's file, where the history's tables
// cannot even be made on the disk that filled up once the window was up) or "older form, no
// room" (the disk was full before the window opened); ends with the History tab
// shown, or the Timer tab for a session. A shell for an older form is made without stored
// preferences (the disk hides them). Without a disk to fill, `skip` says why and nothing is loaded.
void failHistory(ShellHarness& shell, const QString& how, std::optional<SmallDisk>& disk,
                 QString* skip) {
    const bool olderForm = how.startsWith(QLatin1String("older form"));
    if (olderForm) {
        disk.emplace(storeFolder(), 8 * 1024 * 1024);
        if (!disk->problem().isEmpty()) {
            *skip = QStringLiteral("no small disk to fill: ") + disk->problem();
            return;
        }
        storeFinishedOnboarding();
        if (how == "older form") {
            HistoryStore earlier(storePath()); // the history's tables, as an earlier start left
        }
        QJsonArray array;
        const QDateTime now = QDateTime::currentDateTime();
        const QStringList goals{"Draft the chapter outline", "Answer the review comments",
                                "Plan the week"};
        for (int i = 0; i < goals.size(); ++i) {
            SessionHistoryEntry entry;
            entry.sessionDate = now.addDays(-i);
            entry.goals = {SessionGoal{QUuid::createUuid(), goals[i], GoalStatus::completed}};
            entry.duration = 1500;
            entry.reflection = QStringLiteral("Steady work, few interruptions.");
            // Long enough that moving the history needs more room than the disk has left.
            entry.patternsObserved =
                QStringLiteral("You settle in quickly in the morning. ").repeated(5000);
            array.append(entry.toJson());
        }
        QVERIFY(Defaults::standard().set(HistoryStore::legacyKey, QJsonDocument(array).toJson()));
        Defaults::resetStandard(); // its journal goes into the file
        // Room for the store to open and publish the session, not to move the history; or no
        // room at all, not even for the index SQLite keeps beside the file.
        if (how == "older form")
            QVERIFY(disk->fill(256 * 1024));
        else if (how == "older form, no room")
            QVERIFY(disk->fill());
    }
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.find("contentView"));
    // No room at all once the window is up: not for the history's tables either, and perhaps
    // not for the session published every second.
    if (how == "older form, no tables")
        QVERIFY(disk->fill());
    SessionViewModel* engine = shell.app.appDelegate()->sessionViewModel();
    QVERIFY(engine);
    if (!olderForm) {
        engine->historyStore();
        QVERIFY(execSql("CREATE TRIGGER refuse BEFORE INSERT ON history "
                        "BEGIN SELECT RAISE(ABORT, 'read-only'); END"));
    }
    if (how == "session") {
        engine->startSession(engine->createSession(QStringLiteral("Write report"), 1500));
        QVERIFY(engine->countdown().isTimerActive());
        engine->endSession(QStringLiteral("Went well"));
        QTRY_VERIFY(shell.item("setupLayout") && shell.item("setupLayout")->isVisible());
        return;
    }
    // A store without room from the start says so before anything else: the History tab is
    // chosen under its alert.
    if (how == "older form, no room") {
        QTRY_VERIFY(isVisible(shell.find("storeFailedAlert")));
        shell.find("contentView")->setProperty("selectedTab", 2);
    } else {
        QVERIFY(clickItem(shell.window, shell.item("tabButton2")));
    }
    QTRY_VERIFY(
        shell.find("historyView") &&
        shell.find("historyView")->property("model").value<QObject*>()->property("ready").toBool());
}

// What a quit with two sessions kept beside the store leaves: three sessions in the history, the
// countdown of the first kept session still stored as running (20 minutes left, by the clock),
// and the two sessions in the file of kept sessions, added as a run adds them. Every connection
// is closed. The countdown's start.
QDateTime storeLeftByAQuitWithKeptSessions() {
    const QDateTime now = QDateTime::currentDateTime();
    {
        QList<SessionHistoryEntry> entries;
        for (int i = 0; i < 3; ++i)
            entries.append(
                {.sessionDate = now.addDays(-1 - i),
                 .goals = {SessionGoal{QUuid::createUuid(), QStringLiteral("Earlier %1").arg(i),
                                       GoalStatus::completed}},
                 .duration = 1500});
        HistoryStore history(storePath());
        if (!history.append(entries))
            return {};
    }
    const QDateTime start =
        QDateTime::fromMSecsSinceEpoch(now.addSecs(-5 * 60).toMSecsSinceEpoch());
    if (!Defaults::standard().write({
            {QString::fromLatin1(Countdown::timerStartTimeKey), JsonForm::referenceSeconds(start)},
            {QString::fromLatin1(Countdown::timerOriginalDurationKey), 1500.0},
            {QString::fromLatin1(Countdown::timerIsActiveKey), true},
            {QString::fromLatin1(Countdown::timerSessionGoalKey), QStringLiteral("Kept session")},
        }))
        return {};
    Defaults::resetStandard();
    const auto kept = [&](const QString& goal, const std::optional<QDateTime>& countdown) {
        KeptSessions::Session session;
        session.session.goal = goal;
        session.session.goals = FocusSession::parseGoals(goal);
        session.session.startTime = countdown.value_or(now.addSecs(-60));
        session.session.endTime = now.addSecs(-30);
        session.session.completed = true;
        session.details = {.sessionDate = now.addSecs(-30),
                           .goals = session.session.goals,
                           .duration = 1500,
                           .reflection = QStringLiteral("Reflection on ") + goal};
        session.countdownStart = countdown;
        return KeptSessions::add(storePath(), session);
    };
    if (!kept(QStringLiteral("Kept session"), start) ||
        !kept(QStringLiteral("Second kept session"), std::nullopt))
        return {};
    return start;
}

// The file of kept sessions that storeLeftByAQuitWithKeptSessions() left, with a line that
// cannot be read between its two sessions.
bool damageKeptFileBetweenItsSessions() {
    const QString path = KeptSessions::pathFor(storePath());
    QByteArray bytes = readFile(path);
    const qsizetype firstLine = bytes.indexOf('\n') + 1;
    if (firstLine <= 0)
        return false;
    const QByteArray damaged("{\"kept\": \"cut short\n");
    bytes.insert(firstLine, damaged);
    return writeFile(path, bytes.left(bytes.size() - damaged.size()));
}

// The goals and reflections of the history's rows after the first `after`, in stored order.
QStringList storedSessionsAfter(int after) {
    QStringList sessions;
    const QList<QByteArray> rows = storedHistoryRows();
    for (qsizetype i = after; i < rows.size(); ++i) {
        const auto entry = SessionHistoryEntry::fromJson(QJsonDocument::fromJson(rows[i]).object());
        sessions << (entry ? entry->goals.value(0).text + QStringLiteral(": ") + entry->reflection
                           : QStringLiteral("<unreadable>"));
    }
    return sessions;
}

// Whether the thread `thread` of this process waits in the system call `number`.
bool waitsIn(pid_t thread, long number) {
    if (thread == 0)
        return false;
    QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
    if (!call.open(QIODevice::ReadOnly))
        return false;
    return call.readAll().split(' ').value(0).toLong() == number;
}

// The names beside the file of kept sessions that something was set aside under.
QStringList setAsideBesideKeptFile() {
    return QDir(storeFolder())
        .entryList({QFileInfo(KeptSessions::pathFor(storePath())).fileName() + ".unusable-*"},
                   QDir::AllEntries | QDir::System | QDir::Hidden);
}
} // namespace

class TestStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void damagedStoreIsKeptAsideWholeAndReplaced_data();
    void damagedStoreIsKeptAsideWholeAndReplaced();
    void damageDeepInTheFileIsFoundOnceTheWindowIsUp();
    void replacementWaitsForWorkersReadingTheFile();
    void soundFileIsCheckedOnceTheWindowIsUpAndLeftAlone();
    void keptStoresNeverOverwriteEachOther();
    void unusableStoreIsExplainedInsteadOfOnboarding_data();
    void unusableStoreIsExplainedInsteadOfOnboarding();
    void failedReadIsNotAnAbsentValue();
    void failureWhileInUseIsAnnouncedAndStopsWrites();
    void historyThatCannotBeWrittenIsAnnounced_data();
    void historyThatCannotBeWrittenIsAnnounced();
    void sessionsFinishedWhileTheStoreCannotSaveAreSavedOnTryAgain();
    void storeFileTakenAwayWhileInUseIsAFailure_data();
    void storeFileTakenAwayWhileInUseIsAFailure();
    void writesIntoAFileTakenAwayAreNotSaved_data();
    void writesIntoAFileTakenAwayAreNotSaved();
    void quitWhileSessionsAreKeptAsksFirst_data();
    void quitWhileSessionsAreKeptAsksFirst();
    void sessionsKeptAtQuitAreStoredAtTheNextStart();
    void whatStandsAtTheKeptFilesPathAtStart_data();
    void whatStandsAtTheKeptFilesPathAtStart();
    void keptFileThatCannotBeSetAsideIsStoredOnce_data();
    void keptFileThatCannotBeSetAsideIsStoredOnce();
    void killAtEachStepOfAStartThatSetsTheFileAsideLosesNothing();
    void setAsidesWithinOneSecondKeepEachOther();
    void sessionsOfARunKilledOnAFullDiskAreStoredAtTheNextStart();
    void endedCountdownStaysWhileItsSessionWaitsForTheMove();
    void tryAgainShowsThatItIsTrying();
    // Only with ORVNE_SCREENSHOT_DIR set (the test command sets a scratch folder; under
    // xvfb-run the pictures show what the real display draws).
    void screenshots();
};

void TestStore::initTestCase() {
    QVERIFY(QFile::exists(fixturePath(QStringLiteral("hold_store_lock"))));
    if (!s_permissionsApply)
        qWarning("%s: the permission cases are skipped", kPermissionSkip);
}

// A row that failed part-way leaves the next one nothing of its own: no standard store over its
// removed folder, no refusing file system.
void TestStore::cleanup() {
    fileSystemFaultsRefuse("", 0, 0);
    Defaults::resetStandard();
}

void TestStore::damagedStoreIsKeptAsideWholeAndReplaced_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("garbage") << QStringLiteral("garbage");
    QTest::newRow("one damaged page") << QStringLiteral("page");
    QTest::newRow("a database of another program") << QStringLiteral("foreign");
}

void TestStore::damagedStoreIsKeptAsideWholeAndReplaced() {
    QFETCH(QString, damage);
    ShellHarness shell;
    QVERIFY(QDir().mkpath(storeFolder()));
    if (damage == QLatin1String("garbage"))
        QVERIFY(writeFile(storePath(), garbage(20000)));
    else if (damage == QLatin1String("page"))
        storeWithOneDamagedPage();
    else
        foreignDatabase();
    if (QTest::currentTestFailed())
        return;
    // Its journal and shared-memory index go with it.
    const QByteArray journal = "journal of the damaged store";
    QVERIFY(writeFile(storePath() + "-wal", journal));
    QVERIFY(writeFile(storePath() + "-shm", QByteArray(32768, '\0')));
    const QByteArray damaged = readFile(storePath());

    LogCapture log;
    // Found while opening, before any window is made.
    Defaults& store = Defaults::standard();
    const QString kept = store.keptDamagedPath();
    QVERIFY(!kept.isEmpty());
    QVERIFY(shell.load());

    // A new store: the window opens on onboarding, and says once what happened.
    QTRY_VERIFY(shell.find("onboardingView"));
    QVERIFY(!shell.find("storeProblemView"));
    QVERIFY(store.isOpen());
    QVERIFY2(QRegularExpression(QRegularExpression::escape(storePath()) +
                                "\\.damaged-\\d{8}T\\d{6}Z(-\\d+)?$")
                 .match(kept)
                 .hasMatch(),
             qPrintable(kept));
    QCOMPARE(readFile(kept), damaged);
    QCOMPARE(readFile(kept + "-wal"), journal);
    QVERIFY(QFile::exists(kept + "-shm"));
    QVERIFY(store.set(QStringLiteral("written"), 1));
    QCOMPARE(store.keys(), QStringList{QStringLiteral("written")});

    QObject* alert = shell.find("storeReplacedAlert");
    QTRY_VERIFY(isVisible(alert));
    const QString message = textOf(findIn(alert, "alertMessage"));
    QVERIFY2(message.contains(storePath()) && message.contains(kept), qPrintable(message));
    QVERIFY(log.lines().join('\n').contains(kept));
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
    QTRY_VERIFY(!isVisible(alert));

    // The next start finds a sound store and says nothing.
    Defaults::resetStandard();
    StoreStatus next;
    QVERIFY(next.usable());
    QVERIFY(!next.showingReplacedNotice());
    QCOMPARE(UserPreferences::load(), UserPreferences{});
}

void TestStore::damageDeepInTheFileIsFoundOnceTheWindowIsUp() {
    ShellHarness shell(true);
    storeWithLongHistory(true);
    if (QTest::currentTestFailed())
        return;
    // Opening checks only what start reads, so the store is taken into use: a value and a
    // history entry are written, through the history's own connection too.
    Defaults& store = Defaults::standard();
    QVERIFY(store.isOpen());
    QVERIFY(store.keptDamagedPath().isEmpty());
    QVERIFY(store.set(QStringLiteral("written before the check"), QByteArray("kept")));
    std::shared_ptr<HistoryStore> history = HistoryStore::shared(store);
    const auto saveSession = [&](const QString& goal) {
        return history
            ->save({.sessionDate = QDateTime::currentDateTime(),
                    .goals = {SessionGoal{QUuid::createUuid(), goal, GoalStatus::completed}},
                    .duration = 1500})
            .written;
    };
    QVERIFY(saveSession(QStringLiteral("saved before the check")));
    const QByteArray damaged = readFile(storePath());

    LogCapture log;
    QVERIFY(shell.load());
    QVERIFY(shell.find("contentView"));
    // The whole file's check, after the first frame, finds the damage: the file is replaced
    // while the window is up, and the window says so, naming both files.
    QObject* alert = shell.find("storeReplacedAlert");
    QTRY_VERIFY(isVisible(alert));
    const QString kept = store.keptDamagedPath();
    QVERIFY2(QRegularExpression(QRegularExpression::escape(storePath()) +
                                "\\.damaged-\\d{8}T\\d{6}Z(-\\d+)?$")
                 .match(kept)
                 .hasMatch(),
             qPrintable(kept));
    const QString message = textOf(findIn(alert, "alertMessage"));
    QVERIFY2(message.contains(storePath()) && message.contains(kept), qPrintable(message));
    QVERIFY(log.lines().join('\n').contains(kept));

    // Kept whole: the file as it was, and what this run wrote in the journal beside it.
    QCOMPARE(readFile(kept), damaged);
    QCOMPARE(storedValue(kept, "written before the check"), QByteArray("kept"));
    QVERIFY(lastHistoryRow(kept).contains("saved before the check"));

    // Both connections went on in the fresh store.
    QVERIFY(store.isOpen());
    QVERIFY(!store.contains(QStringLiteral("written before the check")));
    QVERIFY(store.set(QStringLiteral("written after"), 1));
    QCOMPARE(storedValue(storePath(), "written after"), QByteArray("1"));
    QVERIFY(history->isOpen());
    QVERIFY(history->entries().isEmpty());
    QVERIFY(saveSession(QStringLiteral("saved after")));
    QCOMPARE(history->entries().size(), 1);
    QCOMPARE(storedHistoryRows().size(), 1);

    // Said once.
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
    QTRY_VERIFY(!isVisible(alert));
    QVERIFY(!isVisible(shell.find("storeFailedAlert")));
}

void TestStore::replacementWaitsForWorkersReadingTheFile() {
    ScopedDataHome home;
    QVERIFY(QDir().mkpath(storeFolder()));
    storeWithLongHistory(true);
    if (QTest::currentTestFailed())
        return;
    Defaults store(storePath());
    QVERIFY(store.isOpen());
    QSignalSpy checked(&store, &Defaults::checked);
    QSignalSpy replaced(&store, &Defaults::replaced);
    std::shared_ptr<void> reading = store.holdFile();
    store.checkInBackground();
    QTRY_COMPARE(checked.count(), 1);

    // Damage found, but a worker still reads the file: it stays in place and in use.
    QCOMPARE(replaced.count(), 0);
    QVERIFY(store.keptDamagedPath().isEmpty());
    QVERIFY(store.set(QStringLiteral("written while read"), 1));

    reading.reset();
    QTRY_COMPARE(replaced.count(), 1);
    QVERIFY(store.isOpen());
    QCOMPARE(storedValue(store.keptDamagedPath(), "written while read"), QByteArray("1"));
}

void TestStore::soundFileIsCheckedOnceTheWindowIsUpAndLeftAlone() {
    ShellHarness shell(true);
    storeWithLongHistory(false);
    if (QTest::currentTestFailed())
        return;
    Defaults& store = Defaults::standard();
    QSignalSpy checked(&store, &Defaults::checked);
    QVERIFY(!store.isCheckRunning());
    QVERIFY(shell.load());
    QVERIFY(shell.find("contentView"));
    QTRY_COMPARE(checked.count(), 1);

    QVERIFY(store.isOpen());
    QVERIFY(store.keptDamagedPath().isEmpty());
    QVERIFY(!isVisible(shell.find("storeReplacedAlert")));
    QVERIFY(!isVisible(shell.find("storeFailedAlert")));
    QCOMPARE(QDir(storeFolder()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files),
             QStringList());
    QCOMPARE(HistoryStore::shared(store)->entries().size(), 2000);
}

void TestStore::keptStoresNeverOverwriteEachOther() {
    ScopedDataHome home;
    QVERIFY(QDir().mkpath(storeFolder()));
    // Files already under the names of this second and the next: they stay as they are.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList decoys;
    for (int second = -1; second <= 2; ++second) {
        decoys << storePath() + ".damaged-" +
                      now.addSecs(second).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        QVERIFY(writeFile(decoys.last(), "decoy"));
    }
    QStringList kept;
    QList<QByteArray> contents;
    for (int run = 0; run < 2; ++run) {
        contents << garbage(5000);
        QVERIFY(writeFile(storePath(), contents.last()));
        Defaults store(storePath());
        QVERIFY(store.isOpen());
        kept << store.keptDamagedPath();
    }
    QVERIFY(kept.at(0) != kept.at(1));
    QCOMPARE(readFile(kept.at(0)), contents.at(0));
    QCOMPARE(readFile(kept.at(1)), contents.at(1));
    for (const QString& decoy : decoys)
        QCOMPARE(readFile(decoy), QByteArray("decoy"));
}

void TestStore::unusableStoreIsExplainedInsteadOfOnboarding_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // part of the explanation
    QTest::newRow("file of mode 000")
        << QStringLiteral("chmod 000") << QStringLiteral("Permission denied");
    QTest::newRow("read-only file")
        << QStringLiteral("chmod 444") << QStringLiteral("cannot be opened for writing");
    QTest::newRow("read-only folder")
        << QStringLiteral("read-only folder") << QStringLiteral("cannot be written");
    QTest::newRow("a folder in its place")
        << QStringLiteral("folder") << QStringLiteral("not a regular file");
    QTest::newRow("locked by another program")
        << QStringLiteral("locked") << QStringLiteral("in use by another program");
    // Not even a new store can be made, nor one read.
    QTest::newRow("a full disk without a store")
        << QStringLiteral("full disk") << QStringLiteral("(database or disk is full)");
}

void TestStore::unusableStoreIsExplainedInsteadOfOnboarding() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (kind != QLatin1String("folder") && kind != QLatin1String("locked") &&
        kind != QLatin1String("full disk") && !s_permissionsApply)
        QSKIP(kPermissionSkip);

    ShellHarness shell;
    QVERIFY(QDir().mkpath(storeFolder()));
    storeFinishedOnboarding();
    if (QTest::currentTestFailed())
        return;
    const QByteArray path = QFile::encodeName(storePath());
    const QByteArray folder = QFile::encodeName(storeFolder());
    std::unique_ptr<StoreLockHolder> lock;
    std::optional<SmallDisk> disk;
    if (kind == QLatin1String("full disk")) {
        // Mounted over the store's folder: the store there is out of sight.
        disk.emplace(storeFolder(), 1024 * 1024);
        if (!disk->problem().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no small disk to fill: ") + disk->problem()));
        QVERIFY(disk->fill());
    } else if (kind == QLatin1String("chmod 000")) {
        QCOMPARE(::chmod(path.constData(), 0000), 0);
    } else if (kind == QLatin1String("chmod 444")) {
        QCOMPARE(::chmod(path.constData(), 0444), 0);
    } else if (kind == QLatin1String("read-only folder")) {
        QCOMPARE(::chmod(folder.constData(), 0555), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QFile::remove(storePath()));
        QVERIFY(QDir().mkpath(storePath()));
    } else {
        lock = std::make_unique<StoreLockHolder>(storePath());
        QVERIFY(lock->isLocked());
    }
    // Whatever happens, the test leaves a folder it can clean up.
    const auto restore = qScopeGuard([&] {
        ::chmod(folder.constData(), 0755);
        ::chmod(path.constData(), 0644);
    });
    const QMap<QString, QByteArray> before = filesIn(storeFolder());

    QVERIFY(shell.load());
    QTRY_VERIFY(shell.find("storeProblemView"));
    QVERIFY(!shell.find("onboardingView"));
    QVERIFY(!shell.find("contentView"));
    const QString text = textOf(shell.find("storeProblemText"));
    QVERIFY2(text.contains(storePath()) && text.contains(reason), qPrintable(text));
    QCOMPARE(textOf(shell.find("storeProblemTitle")),
             QStringLiteral("ORVNE cannot use its data store"));
    // What to do: a full disk is no question of whom the file belongs to.
    const QString hint = textOf(shell.find("storeProblemHint"));
    QVERIFY2(hint.contains(QStringLiteral("with room on the disk again")) ==
                 (kind == QLatin1String("full disk")),
             qPrintable(hint));
    // Nothing was created or changed beside the store.
    if (kind != QLatin1String("locked") && kind != QLatin1String("full disk"))
        QCOMPARE(filesIn(storeFolder()), before);

    // The user puts it right and tries again: everything stored is still there.
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(storePath()).removeRecursively());
    } else if (disk) {
        disk->release();
    } else {
        QCOMPARE(::chmod(folder.constData(), 0755), 0);
        QCOMPARE(::chmod(path.constData(), 0644), 0);
        if (lock)
            lock->release();
    }
    QVERIFY(clickItem(shell.window, shell.item("storeRetryButton")));
    if (kind == QLatin1String("folder") || disk) {
        QTRY_VERIFY(shell.find("onboardingView"));
    } else {
        QTRY_VERIFY(shell.find("contentView"));
        QCOMPARE(UserPreferences::load().lastGoal, QStringLiteral("kept goal"));
    }
    QVERIFY(!shell.find("storeProblemView"));
    QVERIFY(Defaults::standard().set(QStringLiteral("written after the fix"), 1));
}

void TestStore::failedReadIsNotAnAbsentValue() {
    ScopedDataHome home;
    QVERIFY(QDir().mkpath(storeFolder()));
    Defaults store(storePath());
    UserPreferences stored;
    stored.hasCompletedOnboarding = true;
    stored.lastGoal = QStringLiteral("kept goal ") + QString(30000, QLatin1Char('x'));
    stored.save(store);
    QCOMPARE(UserPreferences::loadIfReadable(store), stored);

    // Another connection moves everything into the file, then one page of the record goes
    // bad on disk, and another program writes (so the store reads its pages afresh).
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(storePath()).constData(), &other), SQLITE_OK);
    const auto closeOther = qScopeGuard([&] { sqlite3_close(other); });
    QCOMPARE(sqlite3_exec(other, "SELECT count(*) FROM defaults", nullptr, nullptr, nullptr),
             SQLITE_OK);
    int walFrames = -1;
    QCOMPARE(
        sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &walFrames, nullptr),
        SQLITE_OK);
    QCOMPARE(walFrames, 0);
    QFile file(storePath());
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray before = file.readAll();
    qint64 damagedPage = -1;
    for (qint64 page = 1; page * 4096 < before.size() && damagedPage < 0; ++page)
        if (before.mid(page * 4096 + 4, 4092) == QByteArray(4092, 'x'))
            damagedPage = page;
    QVERIFY(damagedPage > 0);
    QVERIFY(file.seek(damagedPage * 4096));
    QCOMPARE(file.write(QByteArray(4096, char(0x55))), 4096);
    file.close();
    QCOMPARE(sqlite3_exec(other, "INSERT INTO defaults VALUES ('other program', 1)", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);

    QSignalSpy failed(&store, &Defaults::failed);
    QCOMPARE(store.read(QString::fromLatin1(UserPreferences::storeKey)).status,
             Defaults::Read::Failed);
    QVERIFY(!UserPreferences::loadIfReadable(store));
    QVERIFY(!store.isOpen());
    QVERIFY2(store.failure().contains(QStringLiteral("could not be read")),
             qPrintable(store.failure()));
    QTRY_COMPARE(failed.count(), 1);

    // A holder that started from the defaults saves them: the stored record is not replaced,
    // and nothing else is written in this run either.
    UserPreferences{}.save(store);
    QVERIFY(!store.set(QStringLiteral("later"), 1));
    QCOMPARE(failed.count(), 1);

    // With the page whole again, the record is the one stored before.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(damagedPage * 4096));
    QCOMPARE(file.write(before.mid(damagedPage * 4096, 4096)), 4096);
    file.close();
    QCOMPARE(sqlite3_exec(other, "DELETE FROM defaults WHERE key = 'other program'", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    Defaults later(storePath());
    QVERIFY(later.keptDamagedPath().isEmpty());
    QCOMPARE(UserPreferences::loadIfReadable(later), stored);
    QVERIFY(!later.contains(QStringLiteral("later")));
}

void TestStore::failureWhileInUseIsAnnouncedAndStopsWrites() {
    ShellHarness shell(true);
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.find("contentView"));
    QObject* alert = shell.find("storeFailedAlert");
    QVERIFY(!isVisible(alert));

    // Another program keeps a write open: the session engine's next write of the shared
    // session keys (one a second) waits for it, fails and is announced.
    StoreLockHolder lock(storePath(), StoreLockHolder::Write);
    QVERIFY(lock.isLocked());
    QTRY_VERIFY_WITH_TIMEOUT(isVisible(alert), 60000);
    const QString message = textOf(findIn(alert, "alertMessage"));
    QVERIFY2(message.contains(storePath()) &&
                 message.contains(QStringLiteral("saves nothing more")),
             qPrintable(message));
    lock.release();
    QVERIFY(!Defaults::standard().set(QStringLiteral("after the failure"), 1));
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
    QTRY_VERIFY(!isVisible(alert));

    Defaults reader(storePath());
    QVERIFY(!reader.contains(QStringLiteral("after the failure")));
    QVERIFY(UserPreferences::load(reader).hasCompletedOnboarding);
}

void TestStore::historyThatCannotBeWrittenIsAnnounced_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("shownEntries");
    QTest::newRow("samples refused") << "samples"
                                     << "its history could not be written (read-only)" << 0;
    QTest::newRow("session refused") << "session"
                                     << "its history could not be written (read-only)" << -1;
    // The room is said in figures of the disk at hand (a pattern here).
    QTest::newRow("older form on a full disk")
        << "older form"
        << "its history could not be converted to the current format \\(the disk lacks room: the "
           "move needs [0-9.]+ MB free, [0-9.]+ kB are\\)\\."
        << 3;
    // Whichever finds the disk full first: a write, or the move that has no room to begin.
    QTest::newRow("older form without tables on a full disk")
        << "older form, no tables"
        << "\\((database or disk is full|the disk lacks room: the move needs [0-9.]+ MB free, "
           "[0-9.]+ [a-zA-Z]+ are)\\)\\."
        << 3;
    // Not even the store opens for writing: it is read without a write, and said to be full, and
    // how much room the move of the older form needs.
    QTest::newRow("older form on a disk with no room at all")
        << "older form, no room"
        << "it could not be written \\(database or disk is full\\), and its history could not be "
           "converted to the current format \\(the disk lacks room: the move needs [0-9.]+ MB "
           "free, 0 bytes are\\)\\."
        << 3;
}

void TestStore::historyThatCannotBeWrittenIsAnnounced() {
    QFETCH(QString, how);
    QFETCH(QString, cause);
    QFETCH(int, shownEntries);
    ShellHarness shell(!how.startsWith(QLatin1String("older form")));
    LogCapture log;
    std::optional<SmallDisk> disk;
    QString skip;
    failHistory(shell, how, disk, &skip);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    if (QTest::currentTestFailed())
        return;
    QObject* alert = shell.find("storeFailedAlert");
    QTRY_VERIFY(isVisible(alert));
    QString message = textOf(findIn(alert, "alertMessage"));
    const QString expected =
        QStringLiteral("The data store at %1 failed: %2. So that nothing in it is lost, ORVNE "
                       "saves nothing more until it can: choose Try Again once the cause is "
                       "fixed.")
            .arg(storePath(), cause);
    // The room the older form's move needs is said once it has been read.
    if (how.startsWith(QLatin1String("older form")))
        QTRY_VERIFY2(
            (message = textOf(findIn(alert, "alertMessage"))).contains(QRegularExpression(cause)),
            qPrintable(message));
    else
        QCOMPARE(message, expected);
    // Nothing says saved; nothing was.
    QCOMPARE(log.linesStartingWith(QStringLiteral("📱 Session saved")).size(), 0);
    QCOMPARE(log.linesStartingWith(QStringLiteral("📱 Added")).size(), 0);
    QCOMPARE(storedHistoryRows().size(), 0);
    if (how == "session")
        QCOMPARE(log.linesStartingWith(QStringLiteral("❌ Session could not be written to "
                                                      "history: Write report"))
                     .size(),
                 1);
    else
        QCOMPARE(qobject_cast<HistoryModel*>(
                     shell.find("historyView")->property("model").value<QObject*>())
                     ->entryCount(),
                 shownEntries);
    QVERIFY(!Defaults::standard().set(QStringLiteral("after the failure"), 1));
    if (how != "older form, no room")
        return;

    // Try Again on the disk still full: said again, the older entries still shown; with room,
    // the store opens and the older history moves.
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
    QTRY_VERIFY(!isVisible(alert));
    QQuickItem* tryAgain = shell.item("storeTryAgainButton");
    QVERIFY(clickItem(shell.window, tryAgain));
    QTRY_VERIFY(tryAgain->isEnabled());
    QCOMPARE(textOf(shell.find("storeFailureTitle")), QStringLiteral("ORVNE Still Cannot Save"));
    QTRY_VERIFY2(textOf(shell.find("storeFailureText")).contains(QRegularExpression(cause)),
                 qPrintable(textOf(shell.find("storeFailureText"))));
    auto* history =
        qobject_cast<HistoryModel*>(shell.find("historyView")->property("model").value<QObject*>());
    QTRY_COMPARE(history->entryCount(), shownEntries);
    disk->release();
    QVERIFY(clickItem(shell.window, tryAgain));
    QTRY_VERIFY(!shell.item("storeFailureBanner")->isVisible());
    QTRY_COMPARE(storedHistoryRows().size(), shownEntries);
    QTRY_COMPARE(history->entryCount(), shownEntries);
}

// The disk fills while a session runs: the window says so and goes on saying so; a session
// finished meanwhile is not said to be saved, nor stored, but kept; once there is room and the
// user tries again, it is stored, the ended countdown is cleared (so the next start does not
// bring it back) and the run goes on saving as before.
void TestStore::sessionsFinishedWhileTheStoreCannotSaveAreSavedOnTryAgain() {
    ShellHarness shell;
    SmallDisk disk(storeFolder(), 8 * 1024 * 1024);
    if (!disk.problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small disk to fill: ") + disk.problem()));
    storeFinishedOnboarding();
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.find("contentView"));
    SessionViewModel* engine = shell.app.appDelegate()->sessionViewModel();
    LogCapture log;
    engine->startSession(engine->createSession(QStringLiteral("First session"), 1500));
    QVERIFY(engine->countdown().isTimerActive());

    // The running session is published every second: the next write finds no room.
    QVERIFY(disk.fill());
    QObject* alert = shell.find("storeFailedAlert");
    QTRY_VERIFY(isVisible(alert));
    QVERIFY2(textOf(findIn(alert, "alertMessage")).contains("(database or disk is full)"),
             qPrintable(textOf(findIn(alert, "alertMessage"))));
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
    QTRY_VERIFY(!isVisible(alert));
    // Still said, once the alert is gone.
    QQuickItem* banner = shell.item("storeFailureBanner");
    QVERIFY(banner && banner->isVisible());
    QVERIFY2(textOf(shell.find("storeFailureText")).contains("(database or disk is full)"),
             qPrintable(textOf(shell.find("storeFailureText"))));

    engine->endSession(QStringLiteral("Went well"));
    QCOMPARE(log.linesStartingWith(QStringLiteral("📱 Session saved")).size(), 0);
    QVERIFY(storedHistoryRows().isEmpty());
    QVERIFY2(textOf(shell.find("storeFailureText"))
                 .contains(QStringLiteral("1 finished session is kept until it can be saved")),
             qPrintable(textOf(shell.find("storeFailureText"))));

    // Trying again with the disk still full changes nothing.
    QQuickItem* tryAgain = shell.item("storeTryAgainButton");
    QVERIFY(tryAgain);
    QVERIFY(clickItem(shell.window, tryAgain));
    QTRY_VERIFY(tryAgain->isEnabled());
    QVERIFY(banner->isVisible());
    QVERIFY(!isVisible(alert));
    QVERIFY(storedHistoryRows().isEmpty());

    // Room again, but the history still refuses the session: the ended countdown stays stored,
    // so that the next start brings the session back.
    disk.release();
    QVERIFY(execSql("CREATE TABLE history (unusable)"));
    QVERIFY(clickItem(shell.window, tryAgain));
    QTRY_VERIFY(tryAgain->isEnabled());
    QCoreApplication::processEvents(); // what the retry posted
    QTRY_COMPARE(textOf(shell.find("storeFailureTitle")),
                 QStringLiteral("ORVNE Still Cannot Save"));
    QVERIFY(storedHistoryRows().isEmpty());
    QVERIFY(!storedValue(storePath(), "TimerIsActive").isEmpty());
    QVERIFY(execSql("DROP TABLE history"));

    // With room again, it saves what it kept.
    QVERIFY(clickItem(shell.window, tryAgain));
    QTRY_VERIFY(!banner->isVisible());
    QCOMPARE(Defaults::standard().failure(), QString());
    QTRY_COMPARE(storedHistoryRows().size(), 1);
    const auto saved = SessionHistoryEntry::fromJson(
        QJsonDocument::fromJson(storedHistoryRows().first()).object());
    QVERIFY(saved);
    QCOMPARE(saved->goals.first().text, QStringLiteral("First session"));
    QCOMPARE(saved->reflection, QStringLiteral("Went well"));
    QCOMPARE(storedValue(storePath(), "TimerIsActive"), QByteArray());

    // The run goes on.
    engine->startSession(engine->createSession(QStringLiteral("Second session"), 1500));
    engine->endSession(QStringLiteral("Also fine"));
    QCOMPARE(
        log.linesStartingWith(QStringLiteral("📱 Session saved to history: Second session")).size(),
        1);
    QCOMPARE(storedHistoryRows().size(), 2);
    QVERIFY(!banner->isVisible());
    Defaults next(storePath());
    QVERIFY(!next.contains(QStringLiteral("TimerIsActive")));
}

void TestStore::storeFileTakenAwayWhileInUseIsAFailure_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("removed") << "removed";
    QTest::newRow("renamed over") << "renamed over";
}

// A store whose file is no longer at its path is a failed store: said on screen, and nothing
// written after it is said to be saved; trying again takes the file that is at the path now
// and stores what was kept.
void TestStore::storeFileTakenAwayWhileInUseIsAFailure() {
    QFETCH(QString, how);
    ShellHarness shell(true);
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.find("contentView"));
    SessionViewModel* engine = shell.app.appDelegate()->sessionViewModel();
    LogCapture log;
    engine->startSession(engine->createSession(QStringLiteral("Write report"), 1500));

    QVERIFY(takeStoreFileAway(storePath(), how));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!Defaults::standard().set(QStringLiteral("after"), 1));
    QObject* alert = shell.find("storeFailedAlert");
    QTRY_VERIFY(isVisible(alert));
    QVERIFY2(textOf(findIn(alert, "alertMessage"))
                 .contains(QStringLiteral("its file was removed or replaced while in use")),
             qPrintable(textOf(findIn(alert, "alertMessage"))));
    engine->endSession(QStringLiteral("Went well"));
    QCOMPARE(log.linesStartingWith(QStringLiteral("📱 Session saved")).size(), 0);
    QVERIFY(shell.item("storeFailureBanner")->isVisible());

    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
    QVERIFY(clickItem(shell.window, shell.item("storeTryAgainButton")));
    QTRY_VERIFY(!shell.item("storeFailureBanner")->isVisible());
    QTRY_COMPARE(storedHistoryRows().size(), 1);
    QCOMPARE(storedValue(storePath(), "replacement"),
             how == "renamed over" ? QByteArray("1") : QByteArray());
}

void TestStore::writesIntoAFileTakenAwayAreNotSaved_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("call");
    for (const char* how : {"removed", "renamed over", "lock removed"}) {
        for (const char* call : {"set", "write", "history"})
            QTest::addRow("%s, %s", how, call) << how << call;
    }
}

// Every write, the history's too, is checked against the file at the store's path, and the lock's
// file against the lock's path: a value written into a file that left it is not said to be saved.
// Trying again takes the lock again, its file made anew.
void TestStore::writesIntoAFileTakenAwayAreNotSaved() {
    QFETCH(QString, how);
    QFETCH(QString, call);
    ScopedDataHome home;
    const QString lockPath = StoreLock::lockPathFor(storePath());
    StoreLock lock(storePath());
    QCOMPARE(lock.take(), StoreLock::State::Held);
    Defaults store(storePath(), &lock);
    QVERIFY(store.isOpen());
    QVERIFY(store.set(QStringLiteral("before"), 1));
    // The history writes through a connection of its own.
    const auto history = call == "history" ? HistoryStore::shared(store) : nullptr;

    if (how == "lock removed")
        QVERIFY(QFile::remove(lockPath));
    else
        QVERIFY(takeStoreFileAway(storePath(), how));
    if (QTest::currentTestFailed())
        return;
    const QString reason =
        how == "lock removed" ? Defaults::lockGoneReason() : Defaults::fileGoneReason();
    if (history) {
        QVERIFY(!history->save({.sessionDate = QDateTime::currentDateTime(), .duration = 1500})
                     .written);
        QCOMPARE(history->failure(),
                 QStringLiteral("its history could not be written (%1)").arg(reason));
        QCOMPARE(store.failure(), history->failure());
    } else {
        const bool saved = call == "set"
                               ? store.set(QStringLiteral("TimerIsActive"), false)
                               : store.write({{QStringLiteral("TimerIsActive"), false},
                                              {QStringLiteral("TimerSessionGoal"), QString()}});
        QVERIFY(!saved);
        QCOMPARE(store.failure(), reason);
    }

    QVERIFY(store.reopen());
    QVERIFY(QFile::exists(lockPath));
    QVERIFY(lock.stillAtPath());
    StoreLock other(storePath());
    QCOMPARE(other.take(), StoreLock::State::InUse);
}

void TestStore::quitWhileSessionsAreKeptAsksFirst_data() {
    QTest::addColumn<QStringList>("reflections"); // one session each
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("question");
    QTest::newRow("one session, kept beside the store")
        << QStringList{"Went well"}
        << "1 finished session is kept until it can be saved; if ORVNE quits first, it is saved "
           "at the next start."
        << "1 finished session has not been saved yet. ORVNE keeps it beside its data store and "
           "saves it when it next starts.";
    QTest::newRow("two sessions, kept beside the store")
        << QStringList{"Went well", "Also fine"}
        << "2 finished sessions are kept until they can be saved; if ORVNE quits first, they are "
           "saved at the next start."
        << "2 finished sessions have not been saved yet. ORVNE keeps them beside its data store "
           "and saves them when it next starts.";
    // The second is larger than the room taken for kept sessions: on the full disk it is kept in
    // memory only.
    QTest::newRow("two sessions, one of them in memory only")
        << QStringList{"Went well", QString(100'000, QLatin1Char('r'))}
        << "2 finished sessions are kept until they can be saved. If ORVNE quits first, one of "
           "them, which could not be kept beside the data store, is lost; the others are saved at "
           "the next start."
        << "2 finished sessions have not been saved yet. One of them could not be kept beside the "
           "data store and is lost if ORVNE quits now; ORVNE saves the others when it next "
           "starts.";
}

// Quit while finished sessions are kept unsaved asks first, saying what becomes of them (a
// session finished while another is kept is kept behind it); Escape cancels, Try Again on a
// disk that is still full keeps asking, and with room again it saves them and quits.
void TestStore::quitWhileSessionsAreKeptAsksFirst() {
    QFETCH(QStringList, reflections);
    QFETCH(QString, notice);
    QFETCH(QString, question);
    ShellHarness shell;
    SmallDisk disk(storeFolder(), 8 * 1024 * 1024);
    if (!disk.problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small disk to fill: ") + disk.problem()));
    storeFinishedOnboarding();
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.find("contentView"));
    SessionViewModel* engine = shell.app.appDelegate()->sessionViewModel();
    engine->startSession(engine->createSession(QStringLiteral("Session 1"), 1500));
    QVERIFY(disk.fill());
    QObject* alert = shell.find("storeFailedAlert");
    QTRY_VERIFY(isVisible(alert));
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
    QTRY_VERIFY(!isVisible(alert));
    for (int i = 0; i < reflections.size(); ++i) {
        if (i > 0)
            engine->startSession(
                engine->createSession(QStringLiteral("Session %1").arg(i + 1), 1500));
        engine->endSession(reflections[i]);
    }
    QVERIFY2(textOf(shell.find("storeFailureText")).contains(notice),
             qPrintable(textOf(shell.find("storeFailureText"))));

    QObject* asked = shell.find("quitConfirmationAlert");
    QVERIFY(asked);
    QVERIFY(!isVisible(asked));
    QTest::keyClick(shell.window, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(shell.window->isVisible()); // not quit, whatever the count
    QTRY_VERIFY(isVisible(asked));
    QCOMPARE(textOf(findIn(asked, "alertMessage")), question);
    QCOMPARE(textOf(findIn(asked, "alertButton")), QStringLiteral("Try Again"));
    QCOMPARE(textOf(findIn(asked, "alertSecondaryButton")), QStringLiteral("Quit Anyway"));
    QCOMPARE(textOf(findIn(asked, "alertCancelButton")), QStringLiteral("Cancel"));
    QTRY_VERIFY(findIn(asked, "alertButton")->property("activeFocus").toBool());
    QTest::keyClick(shell.window, Qt::Key_Escape);
    QTRY_VERIFY(!isVisible(asked));
    QVERIFY(shell.window->isVisible());
    QVERIFY(!shell.server.calls.contains(QStringLiteral("stopForQuit")));

    // The menu's Quit asks too; Return tries again, and on a full disk the question stays.
    QVERIFY(QMetaObject::invokeMethod(shell.find("quitAction"), "trigger"));
    QTRY_VERIFY(isVisible(asked));
    QTRY_VERIFY(findIn(asked, "alertButton")->property("activeFocus").toBool());
    QTest::keyClick(shell.window, Qt::Key_Return);
    QTRY_COMPARE(textOf(shell.find("storeFailureTitle")),
                 QStringLiteral("ORVNE Still Cannot Save"));
    QVERIFY(isVisible(asked));
    QVERIFY(shell.window->isVisible());
    QVERIFY(storedHistoryRows().isEmpty());

    disk.release();
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(asked, "alertButton"))));
    QTRY_VERIFY(!shell.window->isVisible());
    QCOMPARE(storedHistoryRows().size(), reflections.size());
    QTRY_VERIFY(shell.server.calls.contains(QStringLiteral("stopForQuit")));
}

// A session finished on a full disk is kept beside the store, in the room taken for it: after
// a quit that lost it from memory, the next start stores it whole, its reflection too, and does
// not bring its countdown back as running.
void TestStore::sessionsKeptAtQuitAreStoredAtTheNextStart() {
    ScopedDataHome home;
    SmallDisk disk(storeFolder(), 8 * 1024 * 1024);
    if (!disk.problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small disk to fill: ") + disk.problem()));
    storeFinishedOnboarding();
    {
        SessionViewModel engine;
        engine.startSession(engine.createSession(QStringLiteral("Write report"), 1500));
        QVERIFY(engine.countdown().isTimerActive());
        QVERIFY(disk.fill());
        // The running session is published every second: the next write finds no room.
        QTRY_VERIFY(!Defaults::standard().isOpen());
        engine.endSession(QStringLiteral("Went well"));
        QCOMPARE(engine.historyStore().heldSessions(), 1);
        // One more, larger than the room taken for kept sessions: on the full disk it cannot be
        // kept beside the store, and what is kept there already stays whole.
        engine.startSession(engine.createSession(QStringLiteral("Plan week"), 1500));
        engine.endSession(QString(100'000, QLatin1Char('r')));
        QCOMPARE(engine.historyStore().heldSessions(), 2);
    }
    Defaults::resetStandard();
    QVERIFY(storedHistoryRows().isEmpty());
    QVERIFY(!storedValue(storePath(), "TimerIsActive").isEmpty());

    disk.release();
    SessionViewModel next;
    QVERIFY(!next.countdown().isTimerActive());
    QVERIFY(!next.currentSession());
    QTRY_COMPARE(storedHistoryRows().size(), 1);
    const auto saved = SessionHistoryEntry::fromJson(
        QJsonDocument::fromJson(storedHistoryRows().first()).object());
    QVERIFY(saved);
    QCOMPARE(saved->goals.first().text, QStringLiteral("Write report"));
    QCOMPARE(saved->reflection, QStringLiteral("Went well"));
    QCOMPARE(storedValue(storePath(), "TimerIsActive"), QByteArray());
    QCOMPARE(next.historyStore().heldSessions(), 0);
    QVERIFY(readFile(KeptSessions::pathFor(storePath())).trimmed().isEmpty());
}

void TestStore::whatStandsAtTheKeptFilesPathAtStart_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QStringList>("stored");  // goals of the sessions stored from it
    QTest::addColumn<QString>("unread");      // what the window says could not be read
    QTest::addColumn<bool>("setAside");       // what stood there was set aside
    QTest::addColumn<bool>("countdownEnded"); // the stored countdown is not brought back
    const QStringList both{"Kept session", "Second kept session"};
    const QStringList first{"Kept session"};
    const QString whole = "The sessions it had kept could not be read from %1.";
    const QString one = "1 session it had kept could not be read from %1.";
    QTest::newRow("as the last run left it") << "as left" << both << "" << false << true;
    QTest::newRow("nothing there") << "absent" << QStringList() << "" << false << false;
    QTest::newRow("zero length") << "zero length" << QStringList() << "" << false << false;
    QTest::newRow("truncated") << "truncated" << first << one << true << true;
    QTest::newRow("cut short mid-write") << "cut short" << first << one << true << true;
    QTest::newRow("random bytes") << "random" << QStringList() << whole << true << false;
    QTest::newRow("a later form") << "later form" << QStringList() << whole << true << false;
    // What an earlier version wrote: moved to the current form, and the countdown stored is
    // older than its sessions.
    QTest::newRow("the earlier form") << "earlier form" << both << "" << false << true;
    QTest::newRow("directory") << "directory" << QStringList() << whole << true << false;
    QTest::newRow("named pipe") << "fifo" << QStringList() << whole << true << false;
    QTest::newRow("socket") << "socket" << QStringList() << whole << true << false;
    QTest::newRow("symbolic link") << "link" << QStringList() << whole << true << false;
    QTest::newRow("dangling link") << "dangling link" << QStringList() << whole << true << false;
    // A second name of a file elsewhere: read, never written through.
    QTest::newRow("hard link") << "hard link" << both << "" << true << true;
    QTest::newRow("unreadable") << "unreadable" << QStringList() << whole << true << false;
    // Read, but it cannot be blanked once written: set aside so that it is read once.
    QTest::newRow("unwritable") << "unwritable" << both << "" << true << true;
    QTest::newRow("very large") << "very large" << QStringList() << whole << true << false;
}

// Whatever stands at the path of the file of kept sessions at start, the start goes on at once,
// writes nothing through it to another file, stores each session that can be read once and no
// more, brings back the stored countdown unless a session that it held ended it, says what was
// saved and what could not be read, and sets aside what cannot be used whole, taking the room
// for kept sessions again.
void TestStore::whatStandsAtTheKeptFilesPathAtStart() {
    QFETCH(QString, what);
    QFETCH(QStringList, stored);
    QFETCH(QString, unread);
    QFETCH(bool, setAside);
    QFETCH(bool, countdownEnded);
    if ((what == "unreadable" || what == "unwritable") && !s_permissionsApply)
        QSKIP(kPermissionSkip);
    ShellHarness shell(true);
    const QDateTime countdownStart = storeLeftByAQuitWithKeptSessions();
    QVERIFY(countdownStart.isValid());
    const QString path = KeptSessions::pathFor(storePath());
    const QByteArray name = QFile::encodeName(path);
    QByteArray bytes = readFile(path);
    const qsizetype firstLine = bytes.indexOf('\n') + 1;
    const qsizetype used = bytes.indexOf('\n', firstLine) + 1;
    QVERIFY(firstLine > 0 && used > firstLine);
    // A file elsewhere that a link at the path names: a copy of the file of kept sessions, which
    // would be read, and written, were the link followed.
    const QString elsewhere = shell.home.path() + QStringLiteral("/copy-of-kept");
    const QByteArray original = bytes;
    QVERIFY(writeFile(elsewhere, original));
    const auto replaceWith = [&](const std::function<bool(const char*)>& make) {
        return QFile::remove(path) && make(name.constData());
    };
    int socket = -1;
    const auto closeSocket = qScopeGuard([&] {
        if (socket >= 0)
            ::close(socket);
    });
    // A program waiting to write into the pipe: it waits until something opens the pipe to read.
    int pipeHandle = -1;
    std::atomic<pid_t> writerThread = 0;
    std::atomic<bool> writerOpened = false;
    std::thread writer;
    const auto endWriter = qScopeGuard([&] {
        if (writer.joinable()) {
            const int reader =
                ::open(qPrintable(QStringLiteral("/proc/self/fd/%1").arg(pipeHandle)),
                       O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer.join();
            if (reader >= 0)
                ::close(reader);
        }
        if (pipeHandle >= 0)
            ::close(pipeHandle);
    });
    LogCapture log;
    if (what == "absent") {
        QVERIFY(QFile::remove(path));
    } else if (what == "zero length") {
        QVERIFY(writeFile(path, {}));
    } else if (what == "truncated") {
        QVERIFY(writeFile(path, bytes.left(firstLine + (used - firstLine) / 2)));
    } else if (what == "cut short") {
        bytes.replace(firstLine + (used - firstLine) / 2, (used - firstLine) / 2 + 1,
                      QByteArray((used - firstLine) / 2 + 1, ' '));
        QVERIFY(writeFile(path, bytes));
    } else if (what == "random") {
        QVERIFY(writeFile(path, garbage(20000)));
    } else if (what == "later form") {
        QVERIFY(writeFile(path, "{\"version\": 2, \"sessions\": [" + bytes.left(firstLine - 1) +
                                    "]}\n" + QByteArray(60000, ' ')));
    } else if (what == "directory") {
        QVERIFY(replaceWith([](const char* at) { return ::mkdir(at, 0700) == 0; }));
    } else if (what == "earlier form") {
        QByteArray array;
        for (const QByteArray& line : bytes.left(used).split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonObject session = QJsonDocument::fromJson(line).object();
            session.remove(QStringLiteral("kept"));
            session.remove(QStringLiteral("countdownStart"));
            array += (array.isEmpty() ? "" : ",") +
                     QJsonDocument(session).toJson(QJsonDocument::Compact);
        }
        QVERIFY(writeFile(path, "[" + array + "]" + QByteArray(60000, ' ')));
    } else if (what == "fifo") {
        QVERIFY(replaceWith([](const char* at) { return ::mkfifo(at, 0600) == 0; }));
        pipeHandle = ::open(name.constData(), O_PATH | O_CLOEXEC);
        QVERIFY(pipeHandle >= 0);
        writer = std::thread([&] {
            writerThread = pid_t(::syscall(SYS_gettid));
            const int fd = ::open(qPrintable(QStringLiteral("/proc/self/fd/%1").arg(pipeHandle)),
                                  O_WRONLY | O_CLOEXEC);
            writerOpened = true;
            if (fd >= 0)
                ::close(fd);
        });
        QTRY_VERIFY(waitsIn(writerThread, SYS_openat));
    } else if (what == "socket") {
        QVERIFY(replaceWith([&socket](const char* at) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, at, sizeof address.sun_path - 1);
            socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            return socket >= 0 &&
                   ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }));
    } else if (what == "link") {
        QVERIFY(replaceWith([&](const char* at) {
            return ::symlink(QFile::encodeName(elsewhere).constData(), at) == 0;
        }));
    } else if (what == "dangling link") {
        QVERIFY(replaceWith([&](const char* at) {
            return ::symlink(QFile::encodeName(elsewhere + "-gone").constData(), at) == 0;
        }));
    } else if (what == "hard link") {
        QVERIFY(replaceWith([&](const char* at) {
            return ::link(QFile::encodeName(elsewhere).constData(), at) == 0;
        }));
    } else if (what == "unreadable") {
        QCOMPARE(::chmod(name.constData(), 0000), 0);
    } else if (what == "unwritable") {
        QCOMPARE(::chmod(name.constData(), 0444), 0);
    } else if (what == "very large") {
        QCOMPARE(::truncate(name.constData(), qint64(1) << 30), 0);
    }

    QVERIFY(shell.load());
    QTRY_VERIFY(shell.find("contentView"));
    SessionViewModel* engine = shell.app.appDelegate()->sessionViewModel();
    QVERIFY(engine);

    // Stored once, after the three sessions already there.
    const QList<QByteArray> rows = storedHistoryRows();
    QCOMPARE(rows.size(), 3 + stored.size());
    for (int i = 0; i < stored.size(); ++i) {
        const auto entry =
            SessionHistoryEntry::fromJson(QJsonDocument::fromJson(rows[3 + i]).object());
        QVERIFY(entry);
        QCOMPARE(entry->goals.first().text, stored[i]);
        QCOMPARE(entry->reflection, QStringLiteral("Reflection on ") + stored[i]);
    }

    // The countdown, ended or brought back.
    QCOMPARE(engine->countdown().isTimerActive(), !countdownEnded);
    QCOMPARE(storedValue(storePath(), "TimerIsActive").isEmpty(), countdownEnded);

    // What the window says.
    const QStringList aside = setAsideBesideKeptFile();
    QCOMPARE(aside.size(), setAside ? 1 : 0);
    QStringList said;
    if (stored.size() == 1)
        said << QStringLiteral(
            "ORVNE saved 1 finished session that it had kept when it last quit.");
    else if (stored.size() > 1)
        said << QStringLiteral(
                    "ORVNE saved %1 finished sessions that it had kept when it last quit.")
                    .arg(stored.size());
    if (!unread.isEmpty())
        said << unread.arg(path)
             << QStringLiteral("What stood there is kept as %1.")
                    .arg(storeFolder() + QLatin1Char('/') + aside.value(0));
    QObject* alert = shell.find("storeEarlierRunAlert");
    QVERIFY(alert);
    if (said.isEmpty()) {
        QVERIFY(!isVisible(alert));
    } else {
        QTRY_VERIFY(isVisible(alert));
        QCOMPARE(textOf(findIn(alert, "alertMessage")), said.join(QLatin1Char(' ')));
        QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
        QTRY_VERIFY(!isVisible(alert));
    }

    // Nothing was written through the path to another file, nor was the pipe opened; what stood
    // there is kept as it was.
    QCOMPARE(readFile(elsewhere), original);
    QVERIFY(!writerOpened);
    // The log counts right and names only what is there.
    for (const QString& line : log.lines()) {
        QVERIFY2(!line.contains(QRegularExpression(QStringLiteral("\\b1 sessions"))),
                 qPrintable(line));
        const QRegularExpressionMatch keptAs =
            QRegularExpression(QStringLiteral("kept as (\\S+)")).match(line);
        struct stat status {};
        QVERIFY2(!keptAs.hasMatch() ||
                     ::lstat(QFile::encodeName(keptAs.captured(1)).constData(), &status) == 0,
                 qPrintable(line));
    }
    if (setAside) {
        struct stat status {};
        QCOMPARE(
            ::lstat(
                QFile::encodeName(storeFolder() + QLatin1Char('/') + aside.value(0)).constData(),
                &status),
            0);
        if (what == "link" || what == "dangling link")
            QVERIFY(S_ISLNK(status.st_mode));
        else if (what == "very large")
            QCOMPARE(qint64(status.st_size), qint64(1) << 30);
    }
    // The room is taken again: a file of blanks, which a session kept now goes into.
    struct stat status {};
    QCOMPARE(::lstat(name.constData(), &status), 0);
    QVERIFY(S_ISREG(status.st_mode));
    QCOMPARE(qint64(status.st_size), KeptSessions::room);
    QVERIFY(readFile(path).trimmed().isEmpty());
    QVERIFY(KeptSessions::take(storePath(), QDateTime::currentDateTime()).sessions.isEmpty());
}

void TestStore::keptFileThatCannotBeSetAsideIsStoredOnce_data() {
    QTest::addColumn<int>("renameError"); // what a rename that must not replace answers
    QTest::addColumn<int>("linkError");   // what making a second name answers
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("setAside");
    QTest::newRow("no rename without replacing (EINVAL, as NFS answers)")
        << EINVAL << 0 << true << true;
    QTest::newRow("no rename without replacing, nor a second name")
        << EINVAL << EPERM << true << false;
    QTest::newRow("immutable: neither renamed, named again nor written (EPERM)")
        << EPERM << EPERM << false << false;
}

// A file of kept sessions that must be set aside (a line of it cannot be read) on a file system
// that refuses to: its sessions are stored at the first start, and never again: an edit made in
// the history since stays, and the next start says nothing was saved.
void TestStore::keptFileThatCannotBeSetAsideIsStoredOnce() {
    QFETCH(int, renameError);
    QFETCH(int, linkError);
    QFETCH(bool, writable);
    QFETCH(bool, setAside);
    if (!writable && !s_permissionsApply)
        QSKIP(kPermissionSkip);
    ScopedDataHome home;
    storeFinishedOnboarding();
    QVERIFY(storeLeftByAQuitWithKeptSessions().isValid());
    QVERIFY(damageKeptFileBetweenItsSessions());
    const QString path = KeptSessions::pathFor(storePath());
    if (!writable)
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    fileSystemFaultsRefuse(".kept", renameError, linkError);
    const auto refuseNoMore = qScopeGuard([] { fileSystemFaultsRefuse("", 0, 0); });

    const QString notRead =
        QStringLiteral("1 session it had kept could not be read from %1.").arg(path);
    const auto where = [setAside](const QString& aside) {
        return setAside ? QStringLiteral("What stood there is kept as %1.").arg(aside)
                        : QStringLiteral("That file is left as it is.");
    };
    for (int start = 1; start <= 2; ++start) {
        {
            SessionViewModel engine;
            StoreStatus status;
            QVERIFY(!engine.countdown().isTimerActive());
            const QString edited = start == 1 ? QStringLiteral("Reflection on Kept session")
                                              : QStringLiteral("Edited since");
            QCOMPARE(storedSessionsAfter(3),
                     (QStringList{QStringLiteral("Kept session: ") + edited,
                                  QStringLiteral("Second kept session: Reflection on Second kept "
                                                 "session")}));
            const QStringList aside = setAsideBesideKeptFile();
            QCOMPARE(aside.size(), setAside ? 1 : 0);
            if (start == 1) {
                QCOMPARE(status.earlierRunText(),
                         QStringLiteral("ORVNE saved 2 finished sessions that it had kept when "
                                        "it last quit. ") +
                             notRead + QLatin1Char(' ') +
                             where(storeFolder() + QLatin1Char('/') + aside.value(0)));
                // The user edits a reflection in the history.
                const QList<SessionHistoryEntry> entries = engine.historyStore().entries();
                QVERIFY(engine.historyStore().updateReflection(entries.at(3).id,
                                                               QStringLiteral("Edited since")));
            } else {
                // Nothing more is saved; what cannot be read is still where it was, alone once
                // the sessions' lines are blanked.
                const QString stillNotRead =
                    writable ? QStringLiteral("The sessions it had kept could not be read from "
                                              "%1.")
                                   .arg(path)
                             : notRead;
                QCOMPARE(status.earlierRunText(),
                         setAside ? QString() : stillNotRead + QLatin1Char(' ') + where({}));
            }
        }
        Defaults::resetStandard();
    }
}

// The start that sets aside a file of kept sessions (one line of it cannot be read), killed right
// before each of its changes to the store's folder in turn: the start after it stores each
// session the file held once, and does not bring back the countdown that one of them ended.
void TestStore::killAtEachStepOfAStartThatSetsTheFileAsideLosesNothing() {
    const QStringList kept{
        QStringLiteral("Kept session: Reflection on Kept session"),
        QStringLiteral("Second kept session: Reflection on Second kept session")};
    int stop = 1;
    for (;; ++stop) {
        ScopedDataHome home;
        storeFinishedOnboarding();
        QVERIFY(storeLeftByAQuitWithKeptSessions().isValid());
        QVERIFY(damageKeptFileBetweenItsSessions());

        QProcess start;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVNE_START_STOPPED_BEFORE"), QString::number(stop));
        start.setProcessEnvironment(environment);
        start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(start.waitForStarted());
        // Its log goes to standard output too.
        QByteArray said;
        const auto saidLine = [&said](const QByteArray& line) {
            return said.startsWith(line) || said.contains('\n' + line);
        };
        QTRY_VERIFY_WITH_TIMEOUT((said += start.readAllStandardOutput(), saidLine("stopped\n")) ||
                                     saidLine("started after") ||
                                     start.state() == QProcess::NotRunning,
                                 60'000);
        said += start.readAllStandardOutput();
        if (saidLine("started after")) {
            QVERIFY(start.state() == QProcess::NotRunning || start.waitForFinished());
            break;
        }
        QVERIFY2(saidLine("stopped\n"), said.constData());
        ::kill(pid_t(start.processId()), SIGKILL);
        QVERIFY(start.waitForFinished());
        Defaults::resetStandard();

        SessionViewModel next;
        QVERIFY2(!next.countdown().isTimerActive(), qPrintable(QString::number(stop)));
        QVERIFY2(storedValue(storePath(), "TimerIsActive").isEmpty(),
                 qPrintable(QString::number(stop)));
        QCOMPARE(storedSessionsAfter(3), kept);
        QCOMPARE(storedHistoryRows().size(), 5);
        QCOMPARE(next.historyStore().heldSessions(), 0);
        Defaults::resetStandard();
    }
    // The start changed the folder in many steps (the fresh file, the set-aside, the moves, the
    // history's writes, the blanks), each of them a place it was killed.
    QVERIFY2(stop > 8, qPrintable(QString::number(stop)));
    qInfo("killed before each of its %d changes", stop - 1);
}

// Files set aside within the same second each get a name of their own.
void TestStore::setAsidesWithinOneSecondKeepEachOther() {
    ScopedDataHome home;
    QVERIFY(QDir().mkpath(storeFolder()));
    const QString path = KeptSessions::pathFor(storePath());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QMap<QString, QByteArray> setAside;
    for (const char* what : {"first", "second", "third"}) {
        const QByteArray bytes = QByteArray("not a kept session: ") + what + '\n';
        QVERIFY(writeFile(path, bytes));
        const KeptSessions::Taken taken = KeptSessions::take(storePath(), now);
        QVERIFY(!taken.setAside.isEmpty());
        QVERIFY(!setAside.contains(taken.setAside));
        setAside.insert(taken.setAside, bytes);
    }
    for (auto it = setAside.cbegin(); it != setAside.cend(); ++it)
        QCOMPARE(readFile(it.key()), it.value());
    QCOMPARE(setAsideBesideKeptFile().size(), 3);
}

// A start on a full disk cannot take the room for kept sessions, nor keep a session finished
// there beside the store; the next start, with room, takes the room. Its disk fills while a
// session runs, two sessions finish and are kept, and it is killed: the start after that, with
// room again, stores both and does not bring the first one's countdown back.
void TestStore::sessionsOfARunKilledOnAFullDiskAreStoredAtTheNextStart() {
    ScopedDataHome home;
    SmallDisk disk(storeFolder(), 8 * 1024 * 1024);
    if (!disk.problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small disk to fill: ") + disk.problem()));
    storeFinishedOnboarding();
    QVERIFY(disk.fill());
    {
        // A session finished there is kept in memory only: there is no room beside the store.
        SessionViewModel onAFullDisk;
        onAFullDisk.startSession(onAFullDisk.createSession(QStringLiteral("Lost session"), 1500));
        onAFullDisk.endSession(QStringLiteral("No room"));
        QCOMPARE(onAFullDisk.historyStore().heldOnlyInMemory(), 1);
    }
    Defaults::resetStandard();
    disk.release();

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVNE_KEEPING_RUN"), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(run.waitForStarted());
    QByteArray said;
    const auto saysSoFar = [&](const QByteArray& line) {
        said += run.readAllStandardOutput();
        return said.contains(line + '\n');
    };
    QTRY_VERIFY(saysSoFar("running"));
    QVERIFY(disk.fill());
    QTRY_VERIFY2(saysSoFar("kept 2") || run.state() == QProcess::NotRunning, said.constData());
    QVERIFY2(saysSoFar("kept 2"), said.constData());
    ::kill(pid_t(run.processId()), SIGKILL);
    QVERIFY(run.waitForFinished());
    QVERIFY(storedHistoryRows().isEmpty());
    disk.release();

    SessionViewModel next;
    QVERIFY(!next.countdown().isTimerActive());
    QVERIFY(!next.currentSession());
    QTRY_COMPARE(storedHistoryRows().size(), 2);
    QStringList goals;
    for (const QByteArray& row : storedHistoryRows())
        goals << SessionHistoryEntry::fromJson(QJsonDocument::fromJson(row).object())
                     .value_or(SessionHistoryEntry{})
                     .goals.value(0)
                     .text;
    QCOMPARE(goals, (QStringList{"First session", "Second session"}));
    QCOMPARE(storedValue(storePath(), "TimerIsActive"), QByteArray());
}

// Try Again restarts the move of an older history while one finished session is kept: the
// ended countdown stays stored until that session is written.
void TestStore::endedCountdownStaysWhileItsSessionWaitsForTheMove() {
    ShellHarness shell;
    SmallDisk disk(storeFolder(), 8 * 1024 * 1024);
    if (!disk.problem().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small disk to fill: ") + disk.problem()));
    storeFinishedOnboarding();
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.find("contentView"));
    SessionViewModel* engine = shell.app.appDelegate()->sessionViewModel();
    engine->historyStore();
    engine->startSession(engine->createSession(QStringLiteral("Write report"), 1500));
    // An older history to move at the next opening, into a history that refuses every row.
    SessionHistoryEntry older;
    older.sessionDate = QDateTime::currentDateTime().addDays(-3);
    older.goals = {SessionGoal{QUuid::createUuid(), QStringLiteral("Plan"), GoalStatus::completed}};
    older.duration = 1500;
    QVERIFY(Defaults::standard().set(HistoryStore::legacyKey,
                                     QJsonDocument(QJsonArray{older.toJson()}).toJson()));
    QVERIFY(execSql("CREATE TRIGGER refuse BEFORE INSERT ON history "
                    "BEGIN SELECT RAISE(ABORT, 'read-only'); END"));

    QVERIFY(disk.fill());
    QObject* alert = shell.find("storeFailedAlert");
    QTRY_VERIFY(isVisible(alert));
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
    engine->endSession(QStringLiteral("Went well"));
    QCOMPARE(engine->historyStore().heldSessions(), 1);

    disk.release();
    QSignalSpy reopened(&Defaults::standard(), &Defaults::reopened);
    QQuickItem* tryAgain = shell.item("storeTryAgainButton");
    QVERIFY(clickItem(shell.window, tryAgain));
    // Opened again, and the move failed again once it had begun.
    QTRY_VERIFY(reopened.count() > 0 && tryAgain->isEnabled() &&
                !engine->historyStore().isMoving() && !Defaults::standard().isOpen());
    QCOMPARE(engine->historyStore().heldSessions(), 1);
    QVERIFY(Defaults::standard().contains(QStringLiteral("TimerIsActive")));
    QVERIFY(!storedValue(storePath(), "TimerIsActive").isEmpty());
}

// Try Again while another program still holds the store's write lock: the store is tried on a
// worker, not on the window's thread, and until it answers the button says that it is trying (to
// the eye and to assistive technology) and cannot be pressed again; then the notice says that the
// store still cannot save, and why. Once the lock is gone, Try Again opens it.
void TestStore::tryAgainShowsThatItIsTrying() {
    ShellHarness shell(true);
    QVERIFY(shell.load());
    QTRY_VERIFY(shell.find("contentView"));
    StoreLockHolder lock(storePath(), StoreLockHolder::Write);
    QVERIFY(lock.isLocked());
    QObject* alert = shell.find("storeFailedAlert");
    QTRY_VERIFY_WITH_TIMEOUT(isVisible(alert), 60000);
    QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
    QTRY_VERIFY(!isVisible(alert));

    QQuickItem* tryAgain = shell.item("storeTryAgainButton");
    QVERIFY(tryAgain);
    const auto accessibleName = [tryAgain] {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tryAgain);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    QVERIFY(clickItem(shell.window, tryAgain));
    QCOMPARE(accessibleName(), QStringLiteral("Trying…"));
    QVERIFY(!tryAgain->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(tryAgain->isEnabled(), 60000);
    QCOMPARE(accessibleName(), QStringLiteral("Try Again"));
    QCOMPARE(textOf(shell.find("storeFailureTitle")), QStringLiteral("ORVNE Still Cannot Save"));
    QVERIFY2(textOf(shell.find("storeFailureText")).contains("in use by another program"),
             qPrintable(textOf(shell.find("storeFailureText"))));

    lock.release();
    QVERIFY(clickItem(shell.window, tryAgain));
    QTRY_VERIFY(!shell.item("storeFailureBanner")->isVisible());
    QVERIFY(Defaults::standard().set(QStringLiteral("after Try Again"), 1));
}

void TestStore::screenshots() {
    const QString folder = qEnvironmentVariable("ORVNE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("set ORVNE_SCREENSHOT_DIR to take the screenshots");
    const auto shoot = [&](ShellHarness& shell, const QString& name) {
        QTest::qWait(500); // animations settle
        return shell.window->grabWindow().save(folder + QLatin1Char('/') + name);
    };
    {
        // A store that is not a database: kept aside, replaced, announced once.
        ShellHarness shell;
        QVERIFY(QDir().mkpath(storeFolder()));
        QVERIFY(writeFile(storePath(), garbage(20000)));
        QVERIFY(shell.load());
        QTRY_VERIFY(isVisible(shell.find("storeReplacedAlert")));
        QVERIFY(shoot(shell, QStringLiteral("store-damaged-replaced.png")));
    }
    Defaults::resetStandard();
    {
        // A store that cannot be opened: explained instead of onboarding.
        ShellHarness shell;
        QVERIFY(QDir().mkpath(storeFolder()));
        storeFinishedOnboarding();
        const QByteArray path = QFile::encodeName(storePath());
        std::optional<StoreLockHolder> lock;
        if (s_permissionsApply)
            QCOMPARE(::chmod(path.constData(), 0000), 0);
        else
            QVERIFY(lock.emplace(storePath()).isLocked());
        const auto restore = qScopeGuard([&] { ::chmod(path.constData(), 0644); });
        QVERIFY(shell.load());
        QTRY_VERIFY(shell.find("storeProblemView"));
        QVERIFY(shoot(shell, QStringLiteral("store-unusable.png")));
    }
    Defaults::resetStandard();
    {
        // A full disk without a store on it: said to be full, with what to do.
        ShellHarness shell;
        SmallDisk disk(storeFolder(), 1024 * 1024);
        if (disk.problem().isEmpty()) {
            QVERIFY(disk.fill());
            QVERIFY(shell.load());
            QTRY_VERIFY(shell.find("storeProblemView"));
            QVERIFY(shoot(shell, QStringLiteral("store-unusable-full-disk.png")));
        }
    }
    Defaults::resetStandard();
    {
        // A store that fails while in use.
        ShellHarness shell(true);
        QVERIFY(shell.load());
        QTRY_VERIFY(shell.find("contentView"));
        StoreLockHolder lock(storePath(), StoreLockHolder::Write);
        QVERIFY(lock.isLocked());
        QTRY_VERIFY_WITH_TIMEOUT(isVisible(shell.find("storeFailedAlert")), 60000);
        QVERIFY(shoot(shell, QStringLiteral("store-failed-in-use.png")));
        // Try Again while the lock is still held: the button says it is trying.
        QObject* alert = shell.find("storeFailedAlert");
        QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
        QTRY_VERIFY(!isVisible(alert));
        QVERIFY(clickItem(shell.window, shell.item("storeTryAgainButton")));
        QVERIFY(shoot(shell, QStringLiteral("store-trying-again.png")));
        QTRY_VERIFY_WITH_TIMEOUT(shell.item("storeTryAgainButton")->isEnabled(), 60000);
        lock.release();
    }
    Defaults::resetStandard();
    for (const char* how :
         {"samples", "older form", "older form, no tables", "older form, no room"}) {
        // The History tab over a history that could not be written: with the alert, then with
        // the notice that stays.
        const QString name = QString::fromLatin1(how);
        ShellHarness shell(!name.startsWith(QLatin1String("older form")));
        std::optional<SmallDisk> disk;
        QString skip;
        failHistory(shell, name, disk, &skip);
        if (!skip.isEmpty())
            continue;
        QVERIFY(!QTest::currentTestFailed());
        QObject* alert = shell.find("storeFailedAlert");
        QTRY_VERIFY(isVisible(alert));
        const QString shot = name == QLatin1String("samples") ? QStringLiteral("not-written")
                             : name == QLatin1String("older form")
                                 ? QStringLiteral("older-form-not-moved")
                             : name == QLatin1String("older form, no tables")
                                 ? QStringLiteral("older-form-no-room-for-tables")
                                 : QStringLiteral("older-form-no-room-at-all");
        QVERIFY(shoot(shell, QStringLiteral("store-history-%1.png").arg(shot)));
        QVERIFY(clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
        QTRY_VERIFY(!isVisible(alert));
        QVERIFY(shoot(shell, QStringLiteral("store-history-%1-notice.png").arg(shot)));
    }
    Defaults::resetStandard();
    {
        // A session finished on a full disk: the notice counts it; Try Again while the disk is
        // still full; then with room again.
        ShellHarness shell;
        SmallDisk disk(storeFolder(), 8 * 1024 * 1024);
        if (disk.problem().isEmpty()) {
            storeFinishedOnboarding();
            QVERIFY(shell.load());
            QTRY_VERIFY(shell.find("contentView"));
            SessionViewModel* engine = shell.app.appDelegate()->sessionViewModel();
            engine->startSession(
                engine->createSession(QStringLiteral("Draft the chapter outline"), 1500));
            QVERIFY(disk.fill());
            QObject* alert = shell.find("storeFailedAlert");
            QTRY_VERIFY(isVisible(alert));
            QVERIFY(
                clickItem(shell.window, qobject_cast<QQuickItem*>(findIn(alert, "alertButton"))));
            QTRY_VERIFY(!isVisible(alert));
            engine->endSession(QStringLiteral("Good progress"));
            QVERIFY(shoot(shell, QStringLiteral("store-not-saving-notice.png")));
            // One more, too large for the room beside the store: kept in memory only.
            engine->startSession(engine->createSession(QStringLiteral("Plan the week"), 1500));
            engine->endSession(QString(100'000, QLatin1Char('r')));
            QVERIFY(shoot(shell, QStringLiteral("store-not-saving-one-in-memory.png")));
            QVERIFY(clickItem(shell.window, shell.item("storeTryAgainButton")));
            QVERIFY(shoot(shell, QStringLiteral("store-still-cannot-save.png")));
            QTest::keyClick(shell.window, Qt::Key_Q, Qt::ControlModifier);
            QTRY_VERIFY(isVisible(shell.find("quitConfirmationAlert")));
            QVERIFY(shoot(shell, QStringLiteral("store-quit-question.png")));
            QTest::keyClick(shell.window, Qt::Key_Escape);
            QTRY_VERIFY(!isVisible(shell.find("quitConfirmationAlert")));
            disk.release();
            QVERIFY(clickItem(shell.window, shell.item("storeTryAgainButton")));
            QTRY_VERIFY(!shell.item("storeFailureBanner")->isVisible());
            QVERIFY(clickItem(shell.window, shell.item("tabButton2")));
            QTRY_VERIFY(shell.find("historyView") && shell.find("historyView")
                                                         ->property("model")
                                                         .value<QObject*>()
                                                         ->property("ready")
                                                         .toBool());
            QVERIFY(shoot(shell, QStringLiteral("store-saved-after-try-again.png")));
        }
    }
    Defaults::resetStandard();
    {
        // The sessions a quit left beside the store, one of them cut short: the one that reads is
        // saved, and the window says so, and what could not be read.
        ShellHarness shell(true);
        QVERIFY(storeLeftByAQuitWithKeptSessions().isValid());
        const QString kept = KeptSessions::pathFor(storePath());
        const QByteArray bytes = readFile(kept);
        QVERIFY(writeFile(kept, bytes.left(bytes.indexOf('\n') + 200)));
        QVERIFY(shell.load());
        QTRY_VERIFY(isVisible(shell.find("storeEarlierRunAlert")));
        QVERIFY(shoot(shell, QStringLiteral("store-sessions-from-the-last-run.png")));
    }
    Defaults::resetStandard();
    {
        // An older history being moved (another program holds the file's write lock, so the
        // move waits), on the History tab and then on Insights.
        ShellHarness shell(true);
        { HistoryStore earlier(storePath()); }
        QJsonArray array;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 400; ++i) {
            SessionHistoryEntry entry;
            entry.sessionDate = now.addSecs(-qint64(i) * 9 * 3600);
            entry.goals = {SessionGoal{QUuid::createUuid(), QStringLiteral("Session %1").arg(i),
                                       GoalStatus::completed}};
            entry.duration = 1500;
            array.append(entry.toJson());
        }
        QVERIFY(Defaults::standard().set(HistoryStore::legacyKey, QJsonDocument(array).toJson()));
        Defaults::resetStandard();
        QVERIFY(shell.load());
        QTRY_VERIFY(shell.find("contentView"));
        StoreLockHolder lock(storePath(), StoreLockHolder::Write);
        QVERIFY(lock.isLocked());
        QVERIFY(clickItem(shell.window, shell.item("tabButton2")));
        QTRY_VERIFY(shell.item("historyMoveNotice") &&
                    shell.item("historyMoveNotice")->isVisible());
        QVERIFY(shoot(shell, QStringLiteral("history-move-under-way.png")));
        QVERIFY(clickItem(shell.window, shell.item("tabButton1")));
        QTRY_VERIFY(
            shell.findInside("insightsView", "historyMoveNotice") &&
            shell.findInside("insightsView", "historyMoveNotice")->property("visible").toBool());
        QVERIFY(shoot(shell, QStringLiteral("insights-move-under-way.png")));
        lock.release();
        QVERIFY(clickItem(shell.window, shell.item("tabButton2")));
        QTRY_COMPARE(
            shell.find("historyView")->property("model").value<QObject*>()->property("entryCount"),
            QVariant(400));
        QVERIFY(shoot(shell, QStringLiteral("history-moved.png")));
    }
    Defaults::resetStandard();
}

// The run that sessionsOfARunKilledOnAFullDiskAreStoredAtTheNextStart() kills: a session runs
// ("running") until the store fails, then it and one more finish and are kept ("kept 2"); then
// it waits to be killed.
int keepingRun() {
    SessionViewModel engine;
    engine.startSession(engine.createSession(QStringLiteral("First session"), 1500));
    std::printf("running\n");
    std::fflush(stdout);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (Defaults::standard().isOpen())
            return;
        poll.stop();
        engine.endSession(QStringLiteral("Went well"));
        engine.startSession(engine.createSession(QStringLiteral("Second session"), 1500));
        engine.endSession(QStringLiteral("Also fine"));
        std::printf("kept %d\n", engine.historyStore().heldSessions());
        std::fflush(stdout);
    });
    poll.start(50);
    return QCoreApplication::exec();
}

// The start that killAtEachStepOfAStartThatSetsTheFileAsideLosesNothing() kills: it stops right
// before its change to the store's folder numbered `change` ("stopped"), or, when it makes fewer,
// says "started" once it is done.
int startStoppedBefore(int change) {
    fileSystemFaultsStopBefore(QFile::encodeName(storeFolder()).constData(), change);
    SessionViewModel engine;
    std::printf("started after %d changes\n", fileSystemFaultsChanges());
    std::fflush(stdout);
    std::_Exit(0);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("ORVNE_START_STOPPED_BEFORE")) {
        QCoreApplication app(argc, argv);
        return startStoppedBefore(qEnvironmentVariableIntValue("ORVNE_START_STOPPED_BEFORE"));
    }
    if (qEnvironmentVariableIsSet("ORVNE_KEEPING_RUN")) {
        QCoreApplication app(argc, argv);
        return keepingRun();
    }
    QGuiApplication app(argc, argv);
    TestStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_store.moc"
