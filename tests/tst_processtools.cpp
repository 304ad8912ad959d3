#include "Platform/ChildProcess.h"
#include "Platform/ProcessTools.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>
#include <vector>

namespace {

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

private Q_SLOTS:
    void boundPortIsSkipped();
    void allPortsBusyGivesTheStartPort();
    void childProcessReportsOutputAndStatus();
    void signalsNeverReachAnEndedChild();
    void destroyingARunningChildEndsIt();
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

void TestProcessTools::childProcessReportsOutputAndStatus() {
    ShellRun run(QStringLiteral("printf 'hello %s' \"$ONLY\"; printf oops >&2; exit 3"));
    QSignalSpy finished(run.child.get(), &ChildProcess::finished);
    QVERIFY(run.child->start());
    QVERIFY(run.child->processId() > 0);
    QVERIFY(run.child->waitForExit(5000));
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
    QVERIFY(run.child->waitForExit(5000));
    QCOMPARE(run.child->terminationStatus(), SIGTERM);
    // The child is reaped: its id may belong to someone else now, so nothing is sent.
    QVERIFY(!run.child->kill());
    QVERIFY(!run.child->terminate());
}

void TestProcessTools::destroyingARunningChildEndsIt() {
    auto run = std::make_unique<ShellRun>(QStringLiteral("exec sleep 30"));
    QVERIFY(run->child->start());
    const pid_t pid = run->child->processId();
    run.reset();
    QVERIFY(::kill(pid, 0) != 0 && errno == ESRCH);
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
    ChildProcess other; // its name only starts with the text; its command line mentions it
    other.setProgram(longer);
    other.setArguments(
        {QStringLiteral("-c"), QStringLiteral("sleep 30; :"), QStringLiteral("orvne-server")});
    other.setEnvironment({QStringLiteral("PATH=/usr/bin:/bin")});
    QVERIFY(named.start());
    QVERIFY(other.start());
    QTRY_VERIFY(ProcessTools::ownProcessesNamed(QStringLiteral("orvne-server"))
                    .contains(named.processId()));
    const QList<pid_t> found = ProcessTools::ownProcessesNamed(QStringLiteral("orvne-server"));
    QVERIFY(!found.contains(other.processId()));
    QVERIFY(!found.contains(::getpid()));
    QVERIFY(ProcessTools::isOwnProcessNamed(named.processId(), QStringLiteral("orvne-server")));
    QVERIFY(!ProcessTools::isOwnProcessNamed(::getpid(), QStringLiteral("tst_processtools")));

    // Ended processes (zombies included) are no longer found.
    QVERIFY(named.kill());
    QVERIFY(named.waitForExit(5000));
    QVERIFY(!ProcessTools::ownProcessesNamed(QStringLiteral("orvne-server"))
                 .contains(named.processId()));
    ProcessTools::ProcessHandle handle(other.processId());
    QVERIFY(handle.isValid());
    QVERIFY(handle.sendSignal(SIGKILL));
    QVERIFY(other.waitForExit(5000));
    QCOMPARE(other.terminationStatus(), SIGKILL);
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
    QCOMPARE(openDescriptors(), before);
}

QTEST_GUILESS_MAIN(TestProcessTools)
#include "tst_processtools.moc"
