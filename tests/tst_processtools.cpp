#include "Platform/ChildProcess.h"
#include "Platform/ProcessTools.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <QElapsedTimer>
#include <QTcpSocket>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// True when the process is gone or only its exit status is left (a zombie).
bool ended(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The process id written to `path`, once it is there.
pid_t awaitPid(const QString& path) {
    pid_t pid = 0;
    [[maybe_unused]] const bool found = QTest::qWaitFor(
        [&] {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                pid = pid_t(file.readAll().trimmed().toInt());
            return pid > 0;
        },
        60000);
    return pid;
}

// Limit for waiting on real processes: generous, since a busy machine can be slow.
constexpr int kPatience = 60000;

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

std::unique_ptr<QTcpServer> bindLoopback(quint16 port) {
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress(QStringLiteral("127.0.0.1")), port))
        return nullptr;
    return server;
}

// Runs a shell snippet as a ChildProcess and collects what it gives.
struct ShellRun {
    std::mutex mutex;
    QByteArray out;
    QByteArray err;
    bool outOnMainThread = false;
    std::unique_ptr<ChildProcess> child = std::make_unique<ChildProcess>();

    explicit ShellRun(const QString& script) {
        child->setProgram(QStringLiteral("/bin/sh"));
        child->setArguments({QStringLiteral("-c"), script});
        child->setEnvironment({QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("ONLY=this")});
        QThread* main = QThread::currentThread();
        child->setStandardOutputHandler([this, main](const QByteArray& chunk) {
            std::lock_guard lock(mutex);
            out += chunk;
            outOnMainThread = outOnMainThread || QThread::currentThread() == main;
        });
        child->setStandardErrorHandler([this](const QByteArray& chunk) {
            std::lock_guard lock(mutex);
            err += chunk;
        });
    }
    QByteArray output() {
        std::lock_guard lock(mutex);
        return out;
    }
};

} // namespace

class TestProcessTools : public QObject {
    Q_OBJECT

public:
    // Its own processes and ports only, whoever starts it: the private test session.
    static void initMain() { enterPrivateTestSession(); }

private Q_SLOTS:
    void boundPortIsSkipped();
    void allPortsBusyGivesTheStartPort();
    void childProcessReportsOutputAndStatus();
    void signalsNeverReachAnEndedChild();
    void destroyingARunningChildEndsIt();
    void childStartsWithDefaultSignalHandling_data();
    void childStartsWithDefaultSignalHandling();
    void launchesTheOpenFile();
    void childBoundToThisProcessStartsOnlyOnTheMainThread();
    void groupSignalsReachDescendants();
    void boundGroupEndsOnceOnlyItsWatchdogIsLeft();
    void outputEndsWithTheChild();
    void portInTimeWaitCountsAsFree();
    void findsOnlyOwnProcessesByExactName();
    void leavesNoDescriptorsBehind();
};

void TestProcessTools::boundPortIsSkipped() {
    const auto holder = bindLoopback(3000);
    if (!holder)
        QSKIP("port 3000 is in use by something else");
    QVERIFY(!ProcessTools::isPortAvailable(3000));
    if (!ProcessTools::isPortAvailable(3001))
        QSKIP("port 3001 is in use by something else");
    QCOMPARE(ProcessTools::findAvailablePort(3000), 3001);
}

void TestProcessTools::allPortsBusyGivesTheStartPort() {
    std::vector<std::unique_ptr<QTcpServer>> holders;
    for (quint16 port = 3000; port <= 3100; ++port) {
        auto holder = bindLoopback(port);
        if (!holder)
            QSKIP("a port from 3000 to 3100 is in use by something else");
        holders.push_back(std::move(holder));
    }
    QCOMPARE(ProcessTools::findAvailablePort(3000), 3000);
    holders.pop_back(); // 3100 is free again
    QCOMPARE(ProcessTools::findAvailablePort(3000), 3100);
}

void TestProcessTools::portInTimeWaitCountsAsFree() {
    // A connection that the listening side closes first leaves its port in TIME_WAIT. A
    // server binding with SO_REUSEADDR gets the port back at once, and so does the probe.
    auto server = bindLoopback(0);
    QVERIFY(server);
    const quint16 port = server->serverPort();
    QTcpSocket client;
    client.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
    QVERIFY(client.waitForConnected(kPatience));
    QTRY_VERIFY(server->hasPendingConnections());
    QTcpSocket* peer = server->nextPendingConnection();
    peer->disconnectFromHost();
    QTRY_VERIFY(client.state() == QAbstractSocket::UnconnectedState ||
                client.waitForDisconnected(100));
    client.close();
    QTRY_VERIFY(peer->state() == QAbstractSocket::UnconnectedState);
    delete peer;
    server.reset();

    QVERIFY2(!plainLoopbackBindWorks(port), "expected the port to be held in TIME_WAIT");
    QVERIFY(ProcessTools::isPortAvailable(port));
}

void TestProcessTools::childProcessReportsOutputAndStatus() {
    ShellRun run(QStringLiteral("printf 'hello %s' \"$ONLY\"; printf oops >&2; exit 3"));
    QSignalSpy finished(run.child.get(), &ChildProcess::finished);
    QVERIFY(run.child->start());
    QVERIFY(run.child->processId() > 0);
    QVERIFY(run.child->waitForExit(kPatience));
    QVERIFY(!run.child->isRunning());
    QCOMPARE(run.child->terminationStatus(), 3);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 3);
    QTRY_COMPARE(run.output(), QByteArray("hello this")); // only the given environment
    QVERIFY(!run.outOnMainThread);
    QTRY_VERIFY(run.err == "oops");

    // A program that cannot be launched says why.
    ChildProcess missing;
    missing.setProgram(QStringLiteral("/nonexistent/orvne-server"));
    ChildProcess::LaunchError error;
    QVERIFY(!missing.start(&error));
    QVERIFY(!error.userDescription.isEmpty());
    QVERIFY(error.fullDescription.contains(QStringLiteral("/nonexistent/orvne-server")));
    QVERIFY(!missing.isRunning());
}

void TestProcessTools::signalsNeverReachAnEndedChild() {
    ShellRun run(QStringLiteral("exec sleep 30"));
    QVERIFY(run.child->start());
    QVERIFY(run.child->isRunning());
    QVERIFY(!run.child->waitForExit(200));
    QVERIFY(run.child->terminate());
    QVERIFY(run.child->waitForExit(kPatience));
    QCOMPARE(run.child->terminationStatus(), SIGTERM);
    // The child has ended: nothing more is sent to it.
    QVERIFY(!run.child->kill());
    QVERIFY(!run.child->terminate());
}

void TestProcessTools::destroyingARunningChildEndsIt() {
    // A child (and, when it leads a group, what it started) that ignores SIGTERM: the
    // destructor kills it rather than waiting for it to end.
    for (const bool group : {false, true}) {
        QTemporaryDir dir;
        auto run = std::make_unique<ShellRun>(
            QStringLiteral("trap '' TERM; sleep 300 & echo $! > '%1/grandchild'; wait")
                .arg(dir.path()));
        run->child->setNewProcessGroup(group);
        QVERIFY(run->child->start());
        const pid_t pid = run->child->processId();
        const pid_t grandchild = awaitPid(dir.path() + QStringLiteral("/grandchild"));
        QVERIFY(grandchild > 0);

        QElapsedTimer clock;
        clock.start();
        run.reset();
        // Ending it takes a moment; a destructor that gave the child a long grace period
        // first (30 seconds, say) would not fit in this generous bound.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(::kill(pid, 0) != 0 && errno == ESRCH); // gone and reaped
        if (group) {
            QTRY_VERIFY(ended(grandchild));
        } else {
            QVERIFY(!ended(grandchild)); // not in a group of the child's own
            ::kill(grandchild, SIGKILL);
        }
    }
}

void TestProcessTools::childStartsWithDefaultSignalHandling_data() {
    QTest::addColumn<bool>("ignore");
    QTest::addColumn<bool>("block");
    QTest::newRow("parent ignores SIGTERM") << true << false;
    QTest::newRow("parent blocks SIGTERM") << false << true;
    QTest::newRow("parent ignores and blocks SIGTERM") << true << true;
}

void TestProcessTools::childStartsWithDefaultSignalHandling() {
    QFETCH(bool, ignore);
    QFETCH(bool, block);
    struct sigaction previous;
    struct sigaction ignoring;
    std::memset(&ignoring, 0, sizeof ignoring);
    ignoring.sa_handler = SIG_IGN;
    sigset_t term;
    sigset_t previousMask;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    if (ignore)
        ::sigaction(SIGTERM, &ignoring, &previous);
    if (block)
        ::pthread_sigmask(SIG_BLOCK, &term, &previousMask);

    ShellRun run(QStringLiteral("exec sleep 300"));
    const bool started = run.child->start();

    if (block)
        ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    if (ignore)
        ::sigaction(SIGTERM, &previous, nullptr);
    QVERIFY(started);
    // The child does not inherit what its parent did with SIGTERM: it ends on it.
    QVERIFY(run.child->terminate());
    QVERIFY(run.child->waitForExit(kPatience));
    QCOMPARE(run.child->terminationStatus(), SIGTERM);
}

void TestProcessTools::launchesTheOpenFile() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/program");
    auto write = [](const QString& where, const QByteArray& text) {
        QFile file(where);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() &&
               file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner);
    };
    QVERIFY(write(path, "#!/bin/sh\necho \"checked $1\"\n"));
    const int opened = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    QVERIFY(opened >= 0);
    // Another program takes the path after it was opened.
    const QString other = dir.path() + QStringLiteral("/other");
    QVERIFY(write(other, "#!/bin/sh\necho swapped\n"));
    QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()),
             0);

    ShellRun run{QString()};
    run.child->setProgram(path);
    run.child->setProgramFile(opened);
    ::close(opened);
    run.child->setArguments({QStringLiteral("arg")});
    QSignalSpy finished(run.child.get(), &ChildProcess::finished);
    QVERIFY(run.child->start());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPatience);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QTRY_COMPARE(run.output(), QByteArray("checked arg\n"));
}

void TestProcessTools::childBoundToThisProcessStartsOnlyOnTheMainThread() {
    // The kernel ends such a child when the thread that started it ends: from a worker that
    // comes and goes it would die early, so it is refused there.
    ShellRun fromWorker(QStringLiteral("exec sleep 300"));
    fromWorker.child->setEndsWithParent(true);
    bool started = true;
    ChildProcess::LaunchError error;
    std::thread worker([&] { started = fromWorker.child->start(&error); });
    worker.join();
    QVERIFY(!started);
    QVERIFY2(error.fullDescription.contains(QStringLiteral("main thread")),
             qPrintable(error.fullDescription));
    QVERIFY(!fromWorker.child->isRunning());

    ShellRun fromMain(QStringLiteral("echo bound"));
    fromMain.child->setEndsWithParent(true);
    QSignalSpy finished(fromMain.child.get(), &ChildProcess::finished);
    QVERIFY(fromMain.child->start());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPatience);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QTRY_COMPARE(fromMain.output(), QByteArray("bound\n"));
}

void TestProcessTools::groupSignalsReachDescendants() {
    QTemporaryDir dir;
    // The grandchild names itself only once it ignores SIGTERM (ignored signals stay ignored
    // across exec), so the signal below never reaches it before the trap is set.
    ShellRun run(QStringLiteral("(trap '' TERM; exec /bin/sh -c 'echo $$ > \"%1/grandchild\"; "
                                "exec sleep 300') & "
                                "while :; do echo chatter; sleep 0.05; done")
                     .arg(dir.path()));
    run.child->setNewProcessGroup(true);
    QVERIFY(run.child->start());
    QCOMPARE(::getpgid(run.child->processId()), run.child->processId());
    const pid_t grandchild = awaitPid(dir.path() + QStringLiteral("/grandchild"));
    QVERIFY(grandchild > 0);
    QCOMPARE(::getpgid(grandchild), run.child->processId());

    // SIGTERM to the group: the shell ends, the grandchild (which ignores it) does not.
    QVERIFY(run.child->signalGroup(SIGTERM));
    QVERIFY(run.child->waitForExit(kPatience));
    QVERIFY(!run.child->isRunning());
    QVERIFY(!ended(grandchild));
    // The ended child is not reaped yet, so its group id still names its group.
    QVERIFY(run.child->signalGroup(SIGKILL));
    QTRY_VERIFY(ended(grandchild));
}

void TestProcessTools::boundGroupEndsOnceOnlyItsWatchdogIsLeft() {
    QTemporaryDir dir;
    // The grandchild names itself once it ignores SIGTERM, as above.
    ShellRun run(QStringLiteral("(trap '' TERM; exec /bin/sh -c 'echo $$ > \"%1/grandchild\"; "
                                "exec sleep 300') & exec sleep 300")
                     .arg(dir.path()));
    run.child->setNewProcessGroup(true);
    run.child->setEndsWithParent(true);
    QSignalSpy groupEnded(run.child.get(), &ChildProcess::groupEnded);
    QVERIFY(run.child->start());
    const pid_t watchdog = run.child->watchdogProcessId();
    QVERIFY(watchdog > 0);
    // In the child's group from the start, holding nothing of ours but its pipe.
    QCOMPARE(::getpgid(watchdog), run.child->processId());
    QCOMPARE(QDir(QStringLiteral("/proc/%1/fd").arg(watchdog))
                 .entryList(QDir::Files | QDir::System)
                 .size(),
             1);
    const pid_t grandchild = awaitPid(dir.path() + QStringLiteral("/grandchild"));
    QVERIFY(grandchild > 0);

    // The group is asked to end. The child does; the grandchild does not, and the watchdog
    // stays with it (it lives through SIGTERM)...
    QVERIFY(run.child->signalGroup(SIGTERM));
    run.child->endGroupOnceEmpty();
    QVERIFY(run.child->waitForExit(kPatience));
    QTest::qWait(200);
    QCOMPARE(groupEnded.count(), 0);
    QVERIFY(!ended(watchdog));
    // ...until the grandchild has ended too: then the watchdog goes with the group.
    QCOMPARE(::kill(grandchild, SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(groupEnded.count(), 1, kPatience);
    QVERIFY(ended(watchdog));
}

void TestProcessTools::outputEndsWithTheChild() {
    // A descendant keeps the pipes open and writes on after the child has ended: once the
    // child's exit is noticed the pipes are let go, so the descendant's writes fail. It notes
    // that and stays alive, still holding the pipes.
    QTemporaryDir dir;
    ShellRun run(QStringLiteral("(trap '' PIPE; while echo descendant; do sleep 0.02; done; "
                                "touch '%1/cut-off'; exec sleep 300) 2>/dev/null & "
                                "echo $! > '%1/descendant'; echo ending; exit 4")
                     .arg(dir.path()));
    QSignalSpy finished(run.child.get(), &ChildProcess::finished);
    QVERIFY(run.child->start());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPatience);
    QCOMPARE(finished.at(0).at(0).toInt(), 4);
    const pid_t descendant = awaitPid(dir.path() + QStringLiteral("/descendant"));
    QVERIFY(descendant > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.path() + QStringLiteral("/cut-off")), kPatience);
    QVERIFY(!ended(descendant));
    QVERIFY(run.output().contains("ending"));
    ::kill(descendant, SIGKILL);
}

void TestProcessTools::findsOnlyOwnProcessesByExactName() {
    QTemporaryDir dir;
    const QString exact = dir.path() + QStringLiteral("/orvne-server");
    const QString longer = dir.path() + QStringLiteral("/orvne-server-helper");
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), exact));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sh"), longer));
    QFile::setPermissions(exact, QFile::permissions(exact) | QFileDevice::ExeOwner);
    QFile::setPermissions(longer, QFile::permissions(longer) | QFileDevice::ExeOwner);

    ChildProcess named;
    named.setProgram(exact);
    named.setArguments({QStringLiteral("30")});
    // Its name only starts with the text; its command line mentions it.
    auto other = std::make_unique<ChildProcess>();
    other->setProgram(longer);
    other->setArguments(
        {QStringLiteral("-c"), QStringLiteral("sleep 30; :"), QStringLiteral("orvne-server")});
    other->setEnvironment({QStringLiteral("PATH=/usr/bin:/bin")});
    QVERIFY(named.start());
    QVERIFY(other->start());
    QTRY_VERIFY(ProcessTools::ownProcessesNamed(QStringLiteral("orvne-server"))
                    .contains(named.processId()));
    const QList<pid_t> found = ProcessTools::ownProcessesNamed(QStringLiteral("orvne-server"));
    QVERIFY(!found.contains(other->processId()));
    QVERIFY(!found.contains(::getpid()));
    QVERIFY(ProcessTools::isOwnProcessNamed(named.processId(), QStringLiteral("orvne-server")));
    QVERIFY(!ProcessTools::isOwnProcessNamed(::getpid(), QStringLiteral("tst_processtools")));

    // Ended processes (zombies included) are no longer found.
    QVERIFY(named.kill());
    QVERIFY(named.waitForExit(kPatience));
    QVERIFY(!ProcessTools::ownProcessesNamed(QStringLiteral("orvne-server"))
                 .contains(named.processId()));
    ProcessTools::ProcessHandle handle(other->processId());
    QVERIFY(handle.isValid());
    QVERIFY(handle.sendSignal(SIGKILL));
    QVERIFY(other->waitForExit(kPatience));
    QCOMPARE(other->terminationStatus(), SIGKILL);
    other.reset();                        // reaped
    QVERIFY(!handle.sendSignal(SIGKILL)); // the handle still names the ended process
}

void TestProcessTools::leavesNoDescriptorsBehind() {
    // Warm up whatever the libraries open once.
    ProcessTools::isPortAvailable(3000);
    ProcessTools::processesUsingPort(3000);
    const int before = openDescriptors();

    for (int i = 0; i < 300; ++i)
        ProcessTools::isPortAvailable(3000 + i % 101);
    {
        const auto holder = bindLoopback(3000);
        for (int i = 0; i < 50; ++i)
            ProcessTools::isPortAvailable(3000); // failing binds close their sockets too
    }
    ProcessTools::findAvailablePort(3000);
    QVERIFY(ProcessTools::processesUsingPort(3000).has_value());
    ProcessTools::ownProcessesNamed(QStringLiteral("orvne-server"));
    for (int i = 0; i < 3; ++i) {
        ShellRun run(QStringLiteral("echo out; echo err >&2"));
        QSignalSpy finished(run.child.get(), &ChildProcess::finished);
        QVERIFY(run.child->start());
        QTRY_COMPARE(finished.count(), 1);
    }
    {
        ShellRun failed(QStringLiteral(""));
        failed.child->setProgram(QStringLiteral("/nonexistent"));
        QVERIFY(!failed.child->start());
    }
    // A group with its watchdog, ended, and one whose program cannot be run.
    {
        ShellRun bound(QStringLiteral("exit 0"));
        bound.child->setNewProcessGroup(true);
        bound.child->setEndsWithParent(true);
        QSignalSpy groupEnded(bound.child.get(), &ChildProcess::groupEnded);
        QVERIFY(bound.child->start());
        bound.child->endGroupOnceEmpty();
        QTRY_COMPARE(groupEnded.count(), 1);
    }
    {
        ShellRun failed(QStringLiteral(""));
        failed.child->setProgram(QStringLiteral("/nonexistent"));
        failed.child->setNewProcessGroup(true);
        failed.child->setEndsWithParent(true);
        QVERIFY(!failed.child->start());
    }
    QCOMPARE(openDescriptors(), before);
}

QTEST_GUILESS_MAIN(TestProcessTools)
#include "tst_processtools.moc"
