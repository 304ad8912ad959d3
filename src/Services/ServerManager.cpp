#include "Services/ServerManager.h"

#include "Platform/ChildProcess.h"
#include "Platform/DelayScheduler.h"
#include "Platform/Log.h"
#include "Platform/ProcessTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <memory>
#include <optional>

namespace {

const QString kServerName = QStringLiteral("orvne-server");
const QString kAnnouncement = QStringLiteral("ORVNE Classification Server running on port");
constexpr qint64 kFirstPort = 3000;
constexpr int kHealthInterval = 30000;
constexpr double kLaunchPause = 2.0;
constexpr double kFirstHealthCheckDelaySeconds = 2.0;
constexpr double kStopGrace = 3.0;
constexpr double kRestartPause = 1.0;
constexpr double kForceCleanupPause = 1.0;

// The path with its last component removed; the root stays the root.
QString removingLastPathComponent(const QString& path) {
    if (path == QLatin1String("/"))
        return path;
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

bool entryExists(const QString& path) {
    return QFileInfo::exists(path);
}

// A chunk of output as text: nothing when it is not valid UTF-8.
std::optional<QString> decodeChunk(const QByteArray& chunk) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(chunk);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The port in an announcement chunk: the word after the first "port ", read up to the next
// blank, when it is a plain decimal number.
std::optional<qint64> announcedPort(const QString& text) {
    if (!text.contains(kAnnouncement))
        return std::nullopt;
    const QStringList pieces = text.split(QStringLiteral("port "));
    if (pieces.size() < 2)
        return std::nullopt;
    QString number = pieces.at(1);
    const qsizetype blank = number.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        number.truncate(blank);
    // Anchored at the very end: "$" alone would also accept a trailing line break.
    static const QRegularExpression decimal(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (!decimal.match(number).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 port = number.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return port;
}

QString describeNetworkError(QNetworkReply* reply) {
    const QMetaEnum codes = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char* name = codes.valueToKey(reply->error());
    return QStringLiteral("QNetworkReply error %1 (%2): %3 [%4]")
        .arg(int(reply->error()))
        .arg(QLatin1String(name ? name : "UnknownError"), reply->errorString(),
             reply->url().toString());
}

} // namespace

ServerManager::Options ServerManager::applicationOptions() {
    const QString bundle = QCoreApplication::applicationDirPath();
    return Options{QDir::cleanPath(bundle + QStringLiteral("/../share/orvne/") + kServerName),
                   bundle, QString(), nullptr};
}

ServerManager& ServerManager::shared() {
    // Lives for the whole process; never released.
    static ServerManager* instance = new ServerManager(applicationOptions());
    return *instance;
}

ServerManager::ServerManager(const Options& options, QObject* parent)
    : QObject(parent), m_options(options), m_network(new QNetworkAccessManager(this)) {
    // Health checks go straight to the loopback interface, never through a proxy.
    m_network->setProxy(QNetworkProxy::NoProxy);
    setupHealthCheck();
}

ServerManager::~ServerManager() {
    ++m_generation;
    if (m_cleanupThread.joinable())
        m_cleanupThread.join();
    // Each child ends with its whole group as it goes; its reader threads call back into
    // this object, so they are ended while it is still whole.
    m_children.clear();
    m_serverProcess = nullptr;
    qDeleteAll(findChildren<ChildProcess*>(Qt::FindDirectChildrenOnly));
}

DelayScheduler& ServerManager::delays() const {
    return m_options.delays ? *m_options.delays : DelayScheduler::system();
}

void ServerManager::setIsRunning(bool value) {
    m_isRunning = value;
    Q_EMIT isRunningChanged();
}

void ServerManager::setServerError(const QString& value) {
    m_serverError = value;
    Q_EMIT serverErrorChanged();
}

QString ServerManager::findExecutable() const {
    const QString resource = m_options.bundleResourcePath;
    if (!resource.isEmpty() && entryExists(resource)) {
        Log::line(QStringLiteral("🟢 Using bundled server at: ") + resource);
        return resource;
    }

    QString executable;
    QString current = m_options.bundlePath;
    Log::line(QStringLiteral("🔍 Starting search from: ") + current);
    for (int index = 0; index < 10; ++index) {
        const QString parent = removingLastPathComponent(current);
        const QString candidate = parent + QLatin1Char('/') + kServerName;
        Log::line(QStringLiteral("🔍 Checking [%1]: %2").arg(index).arg(candidate));
        if (entryExists(candidate)) {
            executable = candidate;
            Log::line(QStringLiteral("🟡 Using development server at: ") + candidate);
            break;
        }
        if (parent == QLatin1String("/") || parent == current) {
            Log::line(QStringLiteral("🔍 Reached root or no change, stopping search"));
            break;
        }
        current = parent;
    }

    const QString workingDirectory =
        m_options.workingDirectory.isEmpty() ? QDir::currentPath() : m_options.workingDirectory;
    const QString candidate = workingDirectory + QLatin1Char('/') + kServerName;
    Log::line(QStringLiteral("🔍 Also checking working directory: ") + candidate);
    if (entryExists(candidate)) {
        executable = candidate;
        Log::line(QStringLiteral("🟡 Using server from working directory: ") + candidate);
    }
    return executable;
}

// ---- One operation at a time ----

void ServerManager::startServer() {
    enqueue(Operation::Start);
}

void ServerManager::stopServer() {
    enqueue(Operation::Stop);
}

void ServerManager::restartServer() {
    enqueue(Operation::Restart);
}

void ServerManager::forceCleanup() {
    enqueue(Operation::ForceCleanup);
}

void ServerManager::enqueue(Operation operation) {
    if (m_quitting)
        return;
    // The same request already waiting its turn would only repeat it.
    if (!m_queue.isEmpty() && m_queue.last() == operation)
        return;
    m_queue.append(operation);
    runNext();
}

void ServerManager::runNext() {
    if (m_busy || m_quitting)
        return;
    if (m_queue.isEmpty())
        return;
    m_busy = true;
    switch (m_queue.takeFirst()) {
    case Operation::Start:
        beginStart();
        break;
    case Operation::Stop:
        beginStop(current([this] { finishOperation(); }));
        break;
    case Operation::RestartIfRunning:
        if (!m_isRunning) {
            finishOperation();
            break;
        }
        [[fallthrough]];
    case Operation::Restart:
        beginStop(current(
            [this] { delays().schedule(kRestartPause, this, current([this] { beginStart(); })); }));
        break;
    case Operation::ForceCleanup:
        Log::line(QStringLiteral("🧹 Force cleaning up all server processes..."));
        beginStop(current([this] {
            runCleanup(
                [this] {
                    m_signalled.clear();
                    killProcessOnPort(kFirstPort);
                },
                current([this] {
                    delays().schedule(kForceCleanupPause, this,
                                      current([this] { finishOperation(); }));
                }));
        }));
        break;
    }
}

void ServerManager::finishOperation() {
    m_busy = false;
    runNext();
}

std::function<void()> ServerManager::current(std::function<void()> step) {
    return [this, generation = m_generation, step = std::move(step)] {
        if (generation == m_generation)
            step();
    };
}

// ---- Starting ----

void ServerManager::beginStart() {
    if (m_isRunning) {
        finishOperation();
        return;
    }

    const QString executable = findExecutable();
    if (executable.isEmpty()) {
        setServerError(tr("Server binary not found in app bundle or project root"));
        Log::line(QStringLiteral("❌ Server binary not found at expected paths"));
        Log::line(QStringLiteral("   Checked bundle: ") + m_options.bundlePath);
        Log::line(QStringLiteral("   Checked project root for orvne-server"));
        finishOperation();
        return;
    }
    // The file is opened and checked once, now; that open file is what gets launched, so
    // nothing put at the path later can take its place. A refusal is reported where a failed
    // launch is, after the clean-up and the pause.
    m_executablePath = executable;
    m_refusal = {};
    m_executable = TrustedExecutable::open(executable, &m_refusal);

    runCleanup(
        [this] {
            m_signalled.clear();
            killProcessOnPort(kFirstPort);
            killProcessByName(kServerName);
        },
        current(
            [this] { delays().schedule(kLaunchPause, this, current([this] { afterPause(); })); }));
}

void ServerManager::afterPause() {
    m_serverPort = findAvailablePort(kFirstPort);
    const QString port = QString::number(m_serverPort);
    Log::line(QStringLiteral("🔍 Using port: %1 (Safari extension will auto-discover)").arg(port));
    Log::line(QStringLiteral("🔍 Will pass port %1 as argument to server").arg(port));
    Log::line(QStringLiteral("🔍 Starting server with arguments: [\"%1\"]").arg(port));

    // The keyring may take as long as its prompt stays open; the start waits for it.
    KeychainManager::loadAPIKey(this, [this, generation = m_generation](const auto& result) {
        if (generation == m_generation)
            launch(result.ok() ? result.text : QString());
    });
}

void ServerManager::launch(const QString& key) {
    const QString port = QString::number(m_serverPort);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!key.isEmpty())
        environment.insert(QStringLiteral("GEMINI_API_KEY"), key);
    environment.insert(QStringLiteral("PORT"), port);

    if (!m_executable) {
        setServerError(tr("Failed to start server: %1").arg(m_refusal.userDescription));
        Log::line(QStringLiteral("❌ Failed to start server: ") + m_refusal.fullDescription);
        finishOperation();
        return;
    }

    auto* child = new ChildProcess(this);
    child->setProgram(m_executablePath);
    child->setCheckedProgram(std::move(*m_executable));
    child->setArguments({port});
    child->setEnvironment(environment.toStringList());
    child->setNewProcessGroup(true);
    // A server nobody supervises any more (this process crashed or was killed) would run on
    // with the key: it ends with this process.
    child->setEndsWithParent(true);
    child->setStandardOutputHandler(
        [this](const QByteArray& chunk) { handleStandardOutput(chunk); });
    child->setStandardErrorHandler([this](const QByteArray& chunk) { handleStandardError(chunk); });
    connect(child, &ChildProcess::finished, this,
            [this, child](int status) { childFinished(child, status); });
    connect(child, &ChildProcess::groupEnded, this, [this, child] { groupEnded(child); });
    m_executable.reset();

    // The success publication must reach the main queue before any exit report of the new
    // child, so it is queued before the child exists and only takes effect once the launch
    // has succeeded. The start is over once it has been published.
    auto launched = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        this,
        [this, launched, generation = m_generation] {
            if (!*launched)
                return;
            setIsRunning(true);
            setServerError(QString());
            if (generation == m_generation)
                finishOperation();
        },
        Qt::QueuedConnection);

    ChildProcess::LaunchError error;
    if (!child->start(&error)) {
        delete child;
        setServerError(tr("Failed to start server: %1").arg(error.userDescription));
        Log::line(QStringLiteral("❌ Failed to start server: ") + error.fullDescription);
        finishOperation();
        return;
    }

    // An earlier child that ended by itself is no longer the current one.
    m_serverProcess = child;
    m_children.insert(child, Child{});
    *launched = true;
    Log::line(QStringLiteral("🟢 Server started successfully on port %1").arg(m_serverPort));
    delays().schedule(kFirstHealthCheckDelaySeconds, this, [this] { performHealthCheck(); });
}

void ServerManager::handleStandardOutput(const QByteArray& chunk) {
    // On the reader thread: log here, change state on the main thread.
    const std::optional<QString> text = decodeChunk(chunk);
    if (!text)
        return;
    const QString trimmed = text->trimmed();
    Log::line(QStringLiteral("🖥️ Server: ") + trimmed);
    if (const std::optional<qint64> port = announcedPort(trimmed)) {
        const qint64 value = *port;
        QMetaObject::invokeMethod(
            this,
            [this, value] {
                m_serverPort = value;
                Log::line(QStringLiteral("🔍 Server confirmed running on port: %1").arg(value));
            },
            Qt::QueuedConnection);
    }
}

void ServerManager::handleStandardError(const QByteArray& chunk) {
    const std::optional<QString> text = decodeChunk(chunk);
    if (!text)
        return;
    Log::line(QStringLiteral("⚠️ Server Error: ") + text->trimmed());
}

// ---- Stopping, and the end of every child ----

void ServerManager::beginStop(std::function<void()> then) {
    ChildProcess* child = m_serverProcess;
    if (child && !child->isRunning() && !m_children.value(child).finished) {
        // It has ended, but on a busy machine its exit can be reported only later: the stop
        // is over once it is, so that what follows (a restart's start) finds it stopped.
        m_stopping = child;
        m_afterStop = std::move(then);
        return;
    }
    if (!child || !child->isRunning()) {
        Log::line(QStringLiteral("🔴 No server process to stop"));
        then();
        return;
    }
    Log::line(QStringLiteral("🔴 Stopping server..."));
    m_stopping = child;
    m_afterStop = std::move(then);
    endGroup(child);
}

// Asks the child's whole group to end: SIGTERM now, SIGKILL as soon as nothing but its
// watchdog is left, or when the grace period is over.
void ServerManager::endGroup(ChildProcess* child) {
    m_children[child].stopRequested = true;
    child->signalGroup(SIGTERM);
    child->endGroupOnceEmpty();
    delays().schedule(kStopGrace, this, [this, child = QPointer<ChildProcess>(child)] {
        if (child)
            graceOver(child);
    });
}

// The stop is over: the child has ended, or it has been killed after the grace period.
void ServerManager::completeStop() {
    Log::line(QStringLiteral("🔴 Server process terminated"));
    if (m_serverProcess == m_stopping)
        m_serverProcess = nullptr;
    m_stopping = nullptr;
    const std::function<void()> then = std::exchange(m_afterStop, nullptr);
    // What follows the stop runs after this exit has been reported in full.
    QMetaObject::invokeMethod(
        this,
        [this, then] {
            setIsRunning(false);
            if (then)
                then();
        },
        Qt::QueuedConnection);
}

void ServerManager::graceOver(ChildProcess* child) {
    if (!m_children.contains(child))
        return;
    if (m_stopping == child && child->isRunning()) {
        Log::line(QStringLiteral("⚠️ Server didn't terminate gracefully, force killing..."));
        child->signalGroup(SIGKILL);
        completeStop();
    } else {
        // Whatever the server left running in its group goes too.
        child->signalGroup(SIGKILL);
    }
    // The watchdog goes with the rest of the group, and says so; a group without one is
    // done with now.
    if (child->watchdogProcessId() < 0)
        groupEnded(child);
}

void ServerManager::groupEnded(ChildProcess* child) {
    if (!m_children.contains(child))
        return;
    m_children[child].groupEnded = true;
    maybeRelease(child);
}

void ServerManager::childFinished(ChildProcess* child, int status) {
    if (!m_children.contains(child))
        return;
    Child& state = m_children[child];
    state.finished = true;
    // Only the exit of the server of the moment means that no server runs. A stop that ended
    // with its grace period has let go of its child; on a busy machine that child's exit can
    // be reported after its replacement has started, which keeps running.
    const bool current = child == m_serverProcess;
    if (m_stopping == child)
        completeStop();

    if (current)
        setIsRunning(false);
    // An exit that a stop asked for is no problem to show.
    if (status != 0 && !state.stopRequested)
        setServerError(tr("Server exited with code %1").arg(status));
    Log::line(QStringLiteral("🔴 Server process terminated with status: %1").arg(status));

    if (!state.stopRequested) {
        // The server ended by itself: what it started in its group is asked to end now and
        // killed after the grace period.
        endGroup(child);
    }
    maybeRelease(child);
}

void ServerManager::maybeRelease(ChildProcess* child) {
    const auto found = m_children.constFind(child);
    if (found == m_children.constEnd() || !found->finished || !found->groupEnded)
        return;
    m_children.remove(child);
    if (m_serverProcess == child)
        m_serverProcess = nullptr;
    child->deleteLater();
    if (m_quitting)
        continueQuit();
}

void ServerManager::stopForQuit(QObject* context, std::function<void()> done) {
    m_afterQuit.append({QPointer<QObject>(context), std::move(done)});
    if (m_quitting)
        return;
    m_quitting = true;
    // What waits its turn is dropped, and what is under way is abandoned at its next step.
    m_queue.clear();
    ++m_generation;
    m_busy = false;
    m_afterStop = nullptr;
    m_executable.reset();

    ChildProcess* server = m_serverProcess;
    if (server && server->isRunning() && m_stopping != server) {
        Log::line(QStringLiteral("🔴 Stopping server..."));
        m_stopping = server;
        endGroup(server);
    }
    continueQuit();
}

void ServerManager::continueQuit() {
    if (m_cleanupRunning || !m_children.isEmpty())
        return;
    for (const auto& [context, done] : std::exchange(m_afterQuit, {})) {
        if (context)
            QMetaObject::invokeMethod(context, done, Qt::QueuedConnection);
    }
}

void ServerManager::runCleanup(std::function<void()> work, std::function<void()> then) {
    if (m_cleanupThread.joinable())
        m_cleanupThread.join(); // the previous run has already reported back
    m_cleanupRunning = true;
    m_cleanupThread = std::thread([this, work = std::move(work), then = std::move(then)] {
        work();
        QMetaObject::invokeMethod(
            this,
            [this, then] {
                m_cleanupRunning = false;
                if (m_quitting) {
                    continueQuit();
                    return;
                }
                then();
            },
            Qt::QueuedConnection);
    });
}

// ---- The key ----

void ServerManager::updateAPIKey(const QString& key, QObject* context,
                                 KeychainManager::Completion done) {
    QPointer<QObject> receiver(context);
    KeychainManager::saveAPIKey(key, this,
                                [this, receiver, done = std::move(done)](const auto& result) {
                                    if (receiver)
                                        done(result);
                                    // Decided when its turn comes, after whatever start or
                                    // stop is under way.
                                    enqueue(Operation::RestartIfRunning);
                                });
}

void ServerManager::getAPIKey(QObject* context, KeychainManager::Completion done) {
    KeychainManager::loadAPIKey(context, std::move(done));
}

void ServerManager::setupHealthCheck() {
    m_healthCheckTimer = new QTimer(this);
    m_healthCheckTimer->setInterval(kHealthInterval);
    connect(m_healthCheckTimer, &QTimer::timeout, this, &ServerManager::performHealthCheck);
    m_healthCheckTimer->start();
}

void ServerManager::performHealthCheck() {
    if (!m_isRunning)
        return;
    const qint64 port = m_serverPort;
    if (port < 1 || port > 65535) {
        // An announced port that no TCP server can have: no request is sent.
        setServerError(tr("Health check failed: %1").arg(tr("Invalid server port %1").arg(port)));
        Log::line(QStringLiteral("⚠️ Server health check failed: Invalid server port %1 (the "
                                 "port must be 1 to 65535)")
                      .arg(port));
        return;
    }

    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(port)));
    request.setTransferTimeout(60000);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A status line followed by a broken transfer is still a failed request; only
        // errors that stand for an HTTP status are answers.
        const bool transportFailure =
            reply->error() != QNetworkReply::NoError &&
            (!status.isValid() || reply->error() < QNetworkReply::ContentAccessDenied);
        if (transportFailure) {
            setServerError(tr("Health check failed: %1").arg(reply->errorString()));
            Log::line(QStringLiteral("⚠️ Server health check failed: ") +
                      describeNetworkError(reply));
        } else if (status.toInt() == 200) {
            setServerError(QString());
            Log::line(QStringLiteral("✅ Server health check passed"));
        } else {
            setServerError(tr("Server not responding properly"));
            Log::line(QStringLiteral("⚠️ Server health check: unexpected response"));
        }
    });
}

qint64 ServerManager::findAvailablePort(qint64 start) const {
    return ProcessTools::findAvailablePort(start);
}

bool ServerManager::isPortAvailable(qint64 port) const {
    return ProcessTools::isPortAvailable(port);
}

void ServerManager::killProcessOnPort(qint64 port) {
    QList<qint64> ports{port};
    for (qint64 extra = 3000; extra <= 3010; ++extra)
        ports.append(extra);

    for (const qint64 examined : ports) {
        const auto pids = ProcessTools::processesUsingPort(examined);
        if (!pids) {
            if (examined == port)
                Log::line(QStringLiteral("🔍 No existing process found on port %1").arg(examined));
            continue;
        }
        for (const pid_t pid : *pids) {
            // Hold the process first, then check what it is, so the signals below reach
            // exactly the process that was checked.
            const ProcessTools::ProcessHandle handle(pid);
            if (!handle.isValid() || !ProcessTools::isOwnProcessNamed(pid, kServerName))
                continue;
            Log::line(
                QStringLiteral("🔪 Killing existing process %1 on port %2").arg(pid).arg(examined));
            m_signalled.insert(pid);
            handle.sendSignal(SIGTERM);
            // On the clean-up thread: this pause holds nothing else up.
            QThread::usleep(500000);
            handle.sendSignal(SIGKILL);
        }
    }
    killProcessByName(kServerName);
}

void ServerManager::killProcessByName(const QString& name) {
    bool matched = false;
    for (const pid_t pid : ProcessTools::ownProcessesNamed(name)) {
        // A process this clean-up has already signalled may still be ending: it is not
        // found again.
        if (m_signalled.contains(pid))
            continue;
        const ProcessTools::ProcessHandle handle(pid);
        if (!handle.isValid() || !ProcessTools::isOwnProcessNamed(pid, name))
            continue;
        matched = true;
        m_signalled.insert(pid);
        handle.sendSignal(SIGTERM);
    }
    if (matched)
        Log::line(QStringLiteral("🔪 Killed processes matching: ") + name);
}
