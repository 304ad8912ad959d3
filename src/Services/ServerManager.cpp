#include "Services/ServerManager.h"

#include "Platform/ChildProcess.h"
#include "Platform/Log.h"
#include "Platform/ProcessTools.h"
#include "Services/KeychainManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kServerName = QStringLiteral("orvne-server");
const QString kAPIKeyAccount = QStringLiteral("GeminiAPIKey");
const QString kAnnouncement = QStringLiteral("ORVNE Classification Server running on port");
constexpr qint64 kFirstPort = 3000;
constexpr int kHealthInterval = 30000;
constexpr int kFirstHealthCheckDelay = 2000;
constexpr int kStopLimit = 3000;
constexpr int kRestartDelay = 1000;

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

struct LaunchRefusal {
    QString userDescription;
    QString fullDescription;
};

// Only a regular executable file that nobody but its owner (this user or root) can change is
// launched; anything else at the found path is refused with the reason.
std::optional<LaunchRefusal> refuseUntrusted(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    auto refusal = [&](const QString& reason) {
        return LaunchRefusal{QStringLiteral("“%1” %2").arg(path, reason),
                             QStringLiteral("refused to launch \"%1\": %2 (mode %3, owner %4)")
                                 .arg(path, reason)
                                 .arg(QString::number(info.st_mode & 07777, 8))
                                 .arg(info.st_uid)};
    };
    if (::stat(native.constData(), &info) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        return LaunchRefusal{QStringLiteral("“%1”: %2").arg(path, reason),
                             QStringLiteral("cannot examine \"%1\": %2").arg(path, reason)};
    }
    if (S_ISDIR(info.st_mode))
        return refusal(QStringLiteral("is a folder, not a program"));
    if (!S_ISREG(info.st_mode))
        return refusal(QStringLiteral("is not a regular file"));
    if (info.st_uid != ::getuid() && info.st_uid != 0)
        return refusal(QStringLiteral("is not owned by you or by root"));
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return refusal(QStringLiteral("can be changed by other users"));
    if (::access(native.constData(), X_OK) != 0)
        return refusal(QStringLiteral("is not executable"));
    return std::nullopt;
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
                   bundle, QString()};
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
    stopServer();
    // The children's reader threads call back into this object; end them while it is still
    // whole rather than leaving that to QObject's clean-up after this destructor.
    qDeleteAll(findChildren<ChildProcess*>(Qt::FindDirectChildrenOnly));
    m_serverProcess = nullptr;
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

void ServerManager::startServer() {
    if (m_isRunning || m_starting)
        return;

    const QString executable = findExecutable();
    if (executable.isEmpty()) {
        setServerError(QStringLiteral("Server binary not found in app bundle or project root"));
        Log::line(QStringLiteral("❌ Server binary not found at expected paths"));
        Log::line(QStringLiteral("   Checked bundle: ") + m_options.bundlePath);
        Log::line(QStringLiteral("   Checked project root for orvne-server"));
        return;
    }

    m_signalled.clear();
    killProcessOnPort(kFirstPort);
    killProcessByName(kServerName);
    QThread::msleep(2000);

    m_serverPort = findAvailablePort(kFirstPort);
    const QString port = QString::number(m_serverPort);
    Log::line(QStringLiteral("🔍 Using port: %1 (Safari extension will auto-discover)").arg(port));
    Log::line(QStringLiteral("🔍 Will pass port %1 as argument to server").arg(port));
    Log::line(QStringLiteral("🔍 Starting server with arguments: [\"%1\"]").arg(port));

    m_starting = true;
    KeychainManager::loadAsync(kAPIKeyAccount, this,
                               [this, executable, port](const KeychainManager::Result& key) {
                                   m_starting = false;
                                   launch(executable, port, key.ok() ? key.text : QString());
                               });
}

void ServerManager::launch(const QString& executable, const QString& port, const QString& key) {
    const QStringList arguments{port};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!key.isEmpty())
        environment.insert(QStringLiteral("GEMINI_API_KEY"), key);
    environment.insert(QStringLiteral("PORT"), port);

    if (const auto refusal = refuseUntrusted(executable)) {
        setServerError(QStringLiteral("Failed to start server: ") + refusal->userDescription);
        Log::line(QStringLiteral("❌ Failed to start server: ") + refusal->fullDescription);
        return;
    }

    auto* child = new ChildProcess(this);
    child->setProgram(executable);
    child->setArguments(arguments);
    child->setEnvironment(environment.toStringList());
    child->setStandardOutputHandler(
        [this](const QByteArray& chunk) { handleStandardOutput(chunk); });
    child->setStandardErrorHandler([this](const QByteArray& chunk) { handleStandardError(chunk); });
    connect(child, &ChildProcess::finished, this, [this, child](int status) {
        setIsRunning(false);
        if (status != 0)
            setServerError(QStringLiteral("Server exited with code %1").arg(status));
        Log::line(QStringLiteral("🔴 Server process terminated with status: %1").arg(status));
        if (child != m_serverProcess)
            child->deleteLater();
    });

    // The success publication must reach the main queue before any exit report of the new
    // child, so it is queued before the child exists and only takes effect once the launch
    // has succeeded.
    auto launched = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        this,
        [this, launched] {
            if (!*launched)
                return;
            setIsRunning(true);
            setServerError(QString());
        },
        Qt::QueuedConnection);

    ChildProcess::LaunchError error;
    if (!child->start(&error)) {
        delete child;
        setServerError(QStringLiteral("Failed to start server: ") + error.userDescription);
        Log::line(QStringLiteral("❌ Failed to start server: ") + error.fullDescription);
        return;
    }

    if (m_serverProcess)
        releaseProcess(m_serverProcess);
    m_serverProcess = child;
    *launched = true;
    Log::line(QStringLiteral("🟢 Server started successfully on port %1").arg(m_serverPort));
    QTimer::singleShot(kFirstHealthCheckDelay, this, &ServerManager::performHealthCheck);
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

// An ended child that is no longer the current one is deleted once its exit has been
// reported; until then the exit handler needs it.
void ServerManager::releaseProcess(ChildProcess* process) {
    if (process->hasDeliveredFinished())
        process->deleteLater();
}

void ServerManager::stopServer() {
    if (!m_serverProcess || !m_serverProcess->isRunning()) {
        Log::line(QStringLiteral("🔴 No server process to stop"));
        return;
    }
    Log::line(QStringLiteral("🔴 Stopping server..."));
    m_serverProcess->terminate();
    if (!m_serverProcess->waitForExit(kStopLimit) && m_serverProcess->isRunning()) {
        Log::line(QStringLiteral("⚠️ Server didn't terminate gracefully, force killing..."));
        m_serverProcess->kill();
    }
    Log::line(QStringLiteral("🔴 Server process terminated"));
    ChildProcess* stopped = m_serverProcess;
    m_serverProcess = nullptr;
    releaseProcess(stopped);
    QMetaObject::invokeMethod(
        this, [this] { setIsRunning(false); }, Qt::QueuedConnection);
}

void ServerManager::restartServer() {
    stopServer();
    QTimer::singleShot(kRestartDelay, this, &ServerManager::startServer);
}

void ServerManager::forceCleanup() {
    Log::line(QStringLiteral("🧹 Force cleaning up all server processes..."));
    stopServer();
    m_signalled.clear();
    killProcessOnPort(kFirstPort);
    QThread::msleep(1000);
}

void ServerManager::updateAPIKey(const QString& key, QObject* context,
                                 KeychainManager::Completion done) {
    QPointer<QObject> receiver(context);
    KeychainManager::saveAsync(kAPIKeyAccount, key, this,
                               [this, receiver, done = std::move(done)](const auto& result) {
                                   if (receiver)
                                       done(result);
                                   if (m_isRunning)
                                       restartServer();
                               });
}

void ServerManager::getAPIKey(QObject* context, KeychainManager::Completion done) {
    KeychainManager::loadAsync(kAPIKeyAccount, context, std::move(done));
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
        const QString description = QStringLiteral("Invalid server port %1").arg(port);
        setServerError(QStringLiteral("Health check failed: ") + description);
        Log::line(QStringLiteral("⚠️ Server health check failed: ") + description +
                  QStringLiteral(" (the port must be 1 to 65535)"));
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
            setServerError(QStringLiteral("Health check failed: ") + reply->errorString());
            Log::line(QStringLiteral("⚠️ Server health check failed: ") +
                      describeNetworkError(reply));
        } else if (status.toInt() == 200) {
            setServerError(QString());
            Log::line(QStringLiteral("✅ Server health check passed"));
        } else {
            setServerError(QStringLiteral("Server not responding properly"));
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
