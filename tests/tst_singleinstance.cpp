#include "Models/UserPreferences.h"
#include "Platform/Defaults.h"
#include "Platform/JsonForm.h"
#include "Platform/SingleInstance.h"
#include "Platform/StoreLock.h"
#include "ViewModels/Countdown.h"
#include "Views/Shell/StoreStatus.h"
#include "support/Patience.h"
#include "support/PrivateBus.h"
#include "support/StoreFiles.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

const QString goal = QStringLiteral("Write the report");
const QString inUseLine = QStringLiteral("is in use by another copy of ORVNE");

// A data folder whose store has finished onboarding and holds a countdown that was running
// when the application last quit: every launch on it resumes that countdown and publishes it.
void prepareRunningCountdown() {
    Defaults& store = Defaults::standard();
    UserPreferences preferences;
    preferences.hasCompletedOnboarding = true;
    preferences.save(store);
    QVERIFY(store.write({
        {QString::fromLatin1(Countdown::timerStartTimeKey),
         JsonForm::referenceSeconds(QDateTime::currentDateTimeUtc())},
        {QString::fromLatin1(Countdown::timerOriginalDurationKey), 1500.0},
        {QString::fromLatin1(Countdown::timerIsActiveKey), true},
        {QString::fromLatin1(Countdown::timerSessionGoalKey), goal},
    }));
    // This process writes nothing more while the copies run.
    Defaults::resetStandard();
}

// The real application, as a launch in a desktop session of its own (its own session bus) on
// the data folder of `home`.
class Copy {
public:
    Copy(const ScopedDataHome& home, const PrivateBus& bus) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(home.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(ORVNE_BINARY_DIR "/src/ORVNE"), {});
    }
    ~Copy() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    bool started() { return m_process.waitForStarted(30000); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QString output() {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }
    bool said(const QString& text) { return output().contains(text); }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    bool finished() { return m_process.waitForFinished(60000); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

private:
    QProcess m_process;
    QString m_output;
};

// What the browser extension is told: the real native-messaging host on the same data folder,
// asked for the session's status.
class Extension {
public:
    explicit Extension(const ScopedDataHome& home) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(ORVNE_EXTENSION_HOST), {});
    }
    ~Extension() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The answer to "getSessionStatus", or nothing when none came.
    std::optional<QJsonObject> status() {
        const QByteArray body = QByteArrayLiteral(R"({"action":"getSessionStatus"})");
        const quint32 length = quint32(body.size());
        QByteArray message(sizeof length, Qt::Uninitialized);
        std::memcpy(message.data(), &length, sizeof length);
        m_process.write(message + body);
        QDeadlineTimer deadline(30000);
        for (;;) {
            if (m_buffer.size() >= 4) {
                quint32 replyLength = 0;
                std::memcpy(&replyLength, m_buffer.constData(), sizeof replyLength);
                if (m_buffer.size() >= qsizetype(4 + replyLength)) {
                    const QByteArray reply = m_buffer.mid(4, replyLength);
                    m_buffer.remove(0, 4 + replyLength);
                    return QJsonDocument::fromJson(reply).object();
                }
            }
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
                return std::nullopt;
            m_buffer += m_process.readAllStandardOutput();
        }
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
};

// How many answers told of which session ("none" for no session).
QString describe(const QList<QJsonObject>& answers) {
    QMap<QString, int> counts;
    for (const QJsonObject& answer : answers)
        ++counts[answer.value("active").toBool() ? answer.value("sessionId").toString()
                                                 : QStringLiteral("none")];
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts.append(QStringLiteral("%1: %2").arg(it.key()).arg(it.value()));
    return QStringLiteral("%1 answers by session: %2")
        .arg(answers.size())
        .arg(parts.join(QStringLiteral(", ")));
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

public:
    // Its own processes and ports only, whoever starts it: the private test session.
    static void initMain() { enterPrivateTestSession(); }

private Q_SLOTS:
    void secondLaunchActivatesTheFirst();
    void storeLockIsHeldByOneHolderAtATime();
    void storeLockIsNotInheritedByChildProcesses();
    void tryAgainTakesTheStoreLock_data();
    void tryAgainTakesTheStoreLock();
    void copyInAnotherSessionOnTheSameStoreSaysItIsInUse();
    void killedCopyLeavesTheStoreFree();
};

// Two connections to the session bus stand for two launches.
void TestSingleInstance::secondLaunchActivatesTheFirst() {
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("needs a session bus (run inside scripts/with-test-session)");
    const QString name =
        QStringLiteral("com.orvne.app.test%1").arg(QCoreApplication::applicationPid());

    SingleInstance first(QDBusConnection::sessionBus(), name);
    QVERIFY(first.claim());
    QVERIFY(first.isPrimary());
    QSignalSpy activated(&first, &SingleInstance::activationRequested);

    // The second launch blocks on its call, so it runs on its own thread while this one
    // serves the first instance's object.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second");
    QVERIFY(other.isConnected());
    bool secondIsPrimary = true;
    QThread* thread = QThread::create([&] {
        SingleInstance second(other, name);
        secondIsPrimary = second.claim();
    });
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 10000);
    delete thread;
    QVERIFY(!secondIsPrimary);
    QTRY_COMPARE(activated.count(), 1);
    QDBusConnection::disconnectFromBus("second");
}

// Each holder opens the lock file on its own, as another process does: while one holds the
// store, the next finds it in use, and it is free again once the holder is gone. A store
// whose lock file cannot be made says why.
void TestSingleInstance::storeLockIsHeldByOneHolderAtATime() {
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("new/orvne/defaults.sqlite3"));
    auto first = std::make_unique<StoreLock>(store);
    QCOMPARE(first->take(), StoreLock::State::Held);
    QVERIFY(QFile::exists(store + QStringLiteral(".lock")));
    QVERIFY(!QFile::exists(store)); // the store itself is left to the store
    StoreLock second(store);
    QCOMPARE(second.take(), StoreLock::State::InUse);
    QCOMPARE(first->take(), StoreLock::State::Held);
    first.reset();
    QCOMPARE(second.take(), StoreLock::State::Held);

    QVERIFY(writeFile(dir.filePath(QStringLiteral("file")), "not a folder"));
    StoreLock blocked(dir.filePath(QStringLiteral("file/orvne/defaults.sqlite3")));
    QCOMPARE(blocked.take(), StoreLock::State::Unavailable);
    QVERIFY2(blocked.reason().contains(QStringLiteral("cannot be created")),
             qPrintable(blocked.reason()));
}

// A program started while the lock is held (a browser, a server that outlives the application)
// gets no descriptor of the lock file, so it never keeps the store held.
void TestSingleInstance::storeLockIsNotInheritedByChildProcesses() {
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("orvne/defaults.sqlite3"));
    auto lock = std::make_unique<StoreLock>(store);
    QCOMPARE(lock->take(), StoreLock::State::Held);

    pid_t child = 0;
    char program[] = "sleep";
    char seconds[] = "600";
    char* arguments[] = {program, seconds, nullptr};
    QCOMPARE(::posix_spawnp(&child, program, nullptr, nullptr, arguments, environ), 0);
    const auto reap = qScopeGuard([child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });
    const QString fds = QStringLiteral("/proc/%1/fd").arg(child);
    QTRY_VERIFY(QFileInfo(QStringLiteral("/proc/%1/exe").arg(child))
                    .symLinkTarget()
                    .endsWith(QStringLiteral("/sleep")));
    const QString lockFile = QFileInfo(StoreLock::lockPathFor(store)).canonicalFilePath();
    for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System))
        QVERIFY2(fd.symLinkTarget() != lockFile, qPrintable(fd.filePath()));

    lock.reset();
    QCOMPARE(::waitpid(child, nullptr, WNOHANG), 0); // still running
    StoreLock next(store);
    QCOMPARE(next.take(), StoreLock::State::Held);
}

void TestSingleInstance::tryAgainTakesTheStoreLock_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("store files removed while in use") << "removed";
    QTest::newRow("lock file not made at start") << "not made";
}

// The lock is taken wherever the store opens its file: after the store's files were removed
// while in use (the lock's with them), or when the lock's file could not be made at start,
// Try Again takes it, and a copy in another login then finds the store in use.
void TestSingleInstance::tryAgainTakesTheStoreLock() {
    QFETCH(QString, how);
    ScopedDataHome home;
    prepareRunningCountdown();
    if (QTest::currentTestFailed())
        return;
    const QString path = Defaults::standardPath();
    const QString folder = QFileInfo(path).absolutePath();
    StoreLock lock(path);
    Defaults::setStandardLock(&lock);
    const auto unlock = qScopeGuard([] {
        Defaults::resetStandard();
        Defaults::setStandardLock(nullptr);
    });

    std::optional<StoreStatus> status;
    if (how == "removed") {
        QCOMPARE(lock.take(), StoreLock::State::Held);
        status.emplace();
        QVERIFY(status->usable());
        for (const QString& name : QDir(folder).entryList({QStringLiteral("defaults.sqlite3*")}))
            QVERIFY(QFile::remove(QDir(folder).filePath(name)));
        QVERIFY(!Defaults::standard().set(QStringLiteral("after"), 1));
        QTRY_VERIFY(status->failing());
    } else {
        // Its folder cannot be made: a file is in its place.
        const QString aside = folder + QStringLiteral(".aside");
        QVERIFY(QDir().rename(folder, aside));
        QVERIFY(writeFile(folder, "not a folder"));
        QCOMPARE(lock.take(), StoreLock::State::Unavailable);
        status.emplace();
        QVERIFY(!status->usable());
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(aside, folder));
        QVERIFY(!QFile::exists(StoreLock::lockPathFor(path)));
    }
    status->retry();
    // A failing store is tried on a worker first: the answer comes once it is back.
    QTRY_VERIFY(!status->trying());
    QVERIFY(status->usable());
    QVERIFY(!status->failing());
    QVERIFY(QFile::exists(StoreLock::lockPathFor(path)));
    QVERIFY(lock.stillAtPath());

    PrivateBus otherLogin;
    QVERIFY(otherLogin.isRunning());
    Copy other(home, otherLogin);
    QVERIFY(other.started());
    QTRY_VERIFY2_WITH_TIMEOUT(other.said(inUseLine) || other.said(QStringLiteral("📱")) ||
                                  !other.running(),
                              qPrintable(other.output()), ORVNE_TEST_PATIENCE_MS);
    QVERIFY2(other.said(inUseLine), qPrintable(other.output()));
    other.signal(SIGTERM);
    QVERIFY(other.finished());
}

// Two logins of one user on one data folder: the copy in the second login cannot reach the
// first one's window, so it says that the store is in use, and it never publishes over the
// session the first one runs. A launch in the first one's own session still just brings that
// copy forward.
void TestSingleInstance::copyInAnotherSessionOnTheSameStoreSaysItIsInUse() {
    ScopedDataHome home;
    prepareRunningCountdown();
    if (QTest::currentTestFailed())
        return;
    PrivateBus firstLogin;
    PrivateBus secondLogin;
    QVERIFY(firstLogin.isRunning() && secondLogin.isRunning());
    Extension extension(home);

    Copy first(home, firstLogin);
    QVERIFY(first.started());
    std::optional<QJsonObject> answer;
    QTRY_VERIFY2((answer = extension.status()) && answer->value("active").toBool(),
                 qPrintable(first.output()));
    const QString sessionId = answer->value("sessionId").toString();
    QVERIFY(!sessionId.isEmpty());
    QCOMPARE(answer->value("goals").toString(), goal);

    Copy second(home, secondLogin);
    QVERIFY(second.started());
    // Until the second copy has said so, and the first has published three more seconds of its
    // countdown after that, every answer is the first copy's running session.
    QList<QJsonObject> answers;
    std::optional<double> remainingWhenSaid;
    (void)QTest::qWaitFor(
        [&] {
            answer = extension.status();
            if (!answer)
                return true;
            answers.append(*answer);
            if (!second.said(inUseLine) || !second.running())
                return !second.running();
            const double remaining = answer->value("timeRemaining").toDouble();
            if (!remainingWhenSaid)
                remainingWhenSaid = remaining;
            return remaining <= *remainingWhenSaid - 3.0;
        },
        ORVNE_TEST_PATIENCE_MS);
    QVERIFY2(second.said(inUseLine), qPrintable(second.output()));
    QVERIFY2(second.running(), qPrintable(second.output())); // its alert waits for the user
    QVERIFY(answer.has_value());
    QVERIFY2(remainingWhenSaid &&
                 answer->value("timeRemaining").toDouble() <= *remainingWhenSaid - 3.0,
             qPrintable(describe(answers)));
    for (const QJsonObject& seen : answers) {
        QVERIFY2(seen.value("active").toBool() && seen.value("sessionId").toString() == sessionId,
                 qPrintable(describe(answers)));
    }
    // It started no session engine and published nothing.
    QVERIFY2(!second.said(QStringLiteral("📱")), qPrintable(second.output()));

    // Quitting it (here through the signal's orderly path) ends it as having not run.
    second.signal(SIGTERM);
    QVERIFY(second.finished());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);

    // A launch in the first copy's own session brings that copy forward and ends quietly.
    Copy again(home, firstLogin);
    QVERIFY(again.started());
    QVERIFY(again.finished());
    QCOMPARE(again.exitStatus(), QProcess::NormalExit);
    QCOMPARE(again.exitCode(), 0);
    QVERIFY2(!again.said(inUseLine), qPrintable(again.output()));

    QTRY_VERIFY((answer = extension.status()) && answer->value("active").toBool() &&
                answer->value("sessionId").toString() == sessionId);
    first.signal(SIGTERM);
    QVERIFY(first.finished());
    QCOMPARE(first.exitCode(), 0);
}

// The store is held for as long as the copy that holds it lives, and no longer: after that
// copy is killed (no chance to clean anything up), the next launch runs normally.
void TestSingleInstance::killedCopyLeavesTheStoreFree() {
    ScopedDataHome home;
    prepareRunningCountdown();
    if (QTest::currentTestFailed())
        return;
    Extension extension(home);
    std::optional<QJsonObject> answer;
    QString firstId;
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        Copy first(home, bus);
        QVERIFY(first.started());
        QTRY_VERIFY2((answer = extension.status()) && answer->value("active").toBool(),
                     qPrintable(first.output()));
        firstId = answer->value("sessionId").toString();
        first.signal(SIGKILL);
        QVERIFY(first.finished());
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    }
    QVERIFY(QFile::exists(Defaults::standardPath() + QStringLiteral(".lock")));

    PrivateBus bus;
    QVERIFY(bus.isRunning());
    Copy next(home, bus);
    QVERIFY(next.started());
    // It resumes the countdown the killed copy left, as a session of its own.
    QTRY_VERIFY2((answer = extension.status()) && answer->value("active").toBool() &&
                     answer->value("sessionId").toString() != firstId,
                 qPrintable(next.output()));
    QTRY_VERIFY(next.said(QStringLiteral("📱 Session data updated: Active=1, Goals=") + goal));
    QVERIFY2(!next.said(inUseLine), qPrintable(next.output()));
    next.signal(SIGTERM);
    QVERIFY(next.finished());
    QCOMPARE(next.exitStatus(), QProcess::NormalExit);
    QCOMPARE(next.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
