/*
 * A small HTTP endpoint, bound to the IPv4 loopback address only, that lets a browser extension
 * read the current session. start() tries a fixed list of ports and keeps the first listener that
 * binds. Each accepted socket is reparented to the server, given a deadline timer, and its data is
 * handed to processRequest in reads of at most kMaxReceive bytes. processRequest decodes UTF-8,
 * splits the request line, insists on one loopback Host naming the socket's port, keeps an
 * extension Origin if there is one, and routes to the goals, health or options handler. Every
 * reply passes through sendResponse, which writes only the first answer per socket and then closes
 * it.
 */
#include "Services/LocalHTTPServer.h"

#include "Platform/Clock.h"
#include "Platform/Log.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>
#include <optional>

namespace {

// Upper bound of one read. Each chunk read is parsed as a whole request, and once a chunk has been
// answered the rest of the stream is discarded.
constexpr qint64 kMaxReceive = 8192;
// Dynamic socket property set by sendResponse. The readyRead loop stops on it, sendResponse drops
// any later answer because of it, and the error handler uses it to word its log line as a send or
// a receive error.
const char* const kAnsweredProperty = "orvneAnswered";

// Headers of the request, read leniently: lines may end in "\r\n" or a bare "\n", and the
// header block ends at the first empty line. Names are returned in lower case.
QList<QPair<QString, QString>> requestHeaders(const QString& text) {
    QList<QPair<QString, QString>> headers;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Starts at 1 to skip the request line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Skips lines with no colon and lines whose colon comes first (an empty name).
        if (colon <= 0)
            continue;
        headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return headers;
}

// The values of one header, by lower-case name.
QStringList headerValues(const QList<QPair<QString, QString>>& headers, const QString& name) {
    QStringList values;
    for (const auto& [key, value] : headers) {
        if (key == name)
            values.append(value);
    }
    return values;
}

// True when the request names this server by a loopback host and its own port. This keeps web
// pages that reach the port through a rebound DNS name (or a proxy) from reading the session.
bool isLoopbackHost(const QString& host, quint16 port) {
    static const QRegularExpression pattern(
        QStringLiteral("^(localhost|127\\.0\\.0\\.1|\\[::1\\])(?::([0-9]{1,5}))?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(host);
    if (!match.hasMatch())
        return false;
    const QString portText = match.captured(2);
    if (portText.isEmpty())
        return port == 80;
    return portText.toUInt() == port;
}

// The Origin to send back in Access-Control-Allow-Origin: only a browser extension's own
// origin, so that no web page can read the answer.
QString allowedOrigin(const QString& origin) {
    static const QRegularExpression pattern(
        QStringLiteral("^(chrome|moz)-extension://[A-Za-z0-9._-]+$"));
    return pattern.match(origin).hasMatch() ? origin : QString();
}

// JSON can hold neither NaN nor the infinities; the writer would silently turn them into null.
std::optional<QString> unrepresentable(const QJsonValue& value) {
    // Walks arrays and objects recursively and returns the message for the first bad value, e.g.
    // {"a":[1, NaN]} yields the NaN message.
    switch (value.type()) {
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::isnan(number))
            return QStringLiteral("Invalid number value (NaN) in JSON write");
        if (std::isinf(number))
            return QStringLiteral("Invalid number value (infinite) in JSON write");
        return std::nullopt;
    }
    case QJsonValue::Undefined:
        return QStringLiteral("Invalid type in JSON write (undefined)");
    case QJsonValue::Array:
        for (const QJsonValue& element : value.toArray()) {
            if (auto error = unrepresentable(element))
                return error;
        }
        return std::nullopt;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (auto error = unrepresentable(it.value()))
                return error;
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// m_port is only the preferred first port until start() overwrites it with the port actually
// bound.
LocalHTTPServer::LocalHTTPServer(quint16 port, QObject* parent) : QObject(parent), m_port(port) {}

LocalHTTPServer::~LocalHTTPServer() = default;

void LocalHTTPServer::start() {
    // A second start replaces the listener; the first is closed rather than left listening
    // where nothing could stop it.
    stop();
    const int first = m_port;
    // With m_port 8080 the order is 8080, 8081, 8082, 8081, 8082, 8083, so repeats are simply
    // tried again. Because a successful start stores the bound port, a later start() begins from
    // that port.
    const int candidates[] = {first, first + 1, first + 2, 8081, 8082, 8083};
    for (int candidate : candidates) {
        // Near the top of the range (e.g. 65535), first + 1 and first + 2 exceed 65535 and are
        // skipped.
        if (candidate > 65535)
            continue;
        if (startOnPort(candidate))
            return;
    }
    // On total failure m_listener stays null (stop() cleared it) and m_port keeps its previous
    // value.
    Log::line(QStringLiteral("❌ Failed to start ORVNE HTTP Server on any available port"));
}

bool LocalHTTPServer::startOnPort(int port) {
    // Parented to the server so it is destroyed with it; a listener that fails to bind is deleted
    // at once.
    auto* listener = new QTcpServer(this);
    if (!listener->listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        Log::line(QStringLiteral("⚠️  Port %1 unavailable: %2")
                      .arg(port)
                      .arg(listener->errorString()));
        delete listener;
        return false;
    }
    m_listener = listener;
    connect(listener, &QTcpServer::newConnection, this, [this, listener] {
        // Drains every queued connection, since one newConnection signal may stand for several.
        while (QTcpSocket* socket = listener->nextPendingConnection())
            handleConnection(socket);
    });
    connect(listener, &QTcpServer::acceptError, this, [listener, port] {
        Log::line(QStringLiteral("❌ ORVNE HTTP Server failed on port %1: %2")
                      .arg(port)
                      .arg(listener->errorString()));
    });
    // The port the system actually bound; with a requested port of 0 the system chooses one, and
    // this records it.
    const quint16 bound = listener->serverPort();
    Log::line(QStringLiteral("🌐 ORVNE HTTP Server started on port %1").arg(bound));
    m_port = bound;
    return true;
}

void LocalHTTPServer::stop() {
    if (!m_listener)
        return;
    QTcpServer* listener = m_listener;
    // Cleared before deleting, so getPort and later starts never see a dangling listener; sockets
    // already accepted survive because they were reparented in handleConnection.
    m_listener = nullptr;
    listener->close();
    delete listener;
    Log::line(QStringLiteral("🛑 ORVNE HTTP Server stopped"));
}

quint16 LocalHTTPServer::getPort() const {
    return m_port;
}

void LocalHTTPServer::handleConnection(QTcpSocket* socket) {
    // Owned by the server, not the listener, so that stopping lets it finish its answer.
    socket->setParent(this);

    // The timer is a child of the socket and dies with it. It is started once and never restarted
    // by reads, so it bounds the whole connection, not just the quiet periods.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
    idle->start(idleTimeoutMs);

    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        // Stops as soon as an answer was written, so one connection gets at most one response.
        while (socket->bytesAvailable() > 0 && !socket->property(kAnsweredProperty).toBool()) {
            const QByteArray data = socket->read(kMaxReceive);
            if (data.isEmpty())
                break;
            processRequest(data, socket);
        }
        // Whatever follows the first answer is not read.
        if (socket->property(kAnsweredProperty).toBool())
            socket->readAll();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [socket](QAbstractSocket::SocketError error) {
        // The client closing its end is the normal end of the stream.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        const bool answered = socket->property(kAnsweredProperty).toBool();
        Log::line((answered ? QStringLiteral("Send error: ") : QStringLiteral("Receive error: ")) +
                  socket->errorString());
        socket->abort();
    });
    // Self-deletion on disconnect also frees the timer and the answered property.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void LocalHTTPServer::processRequest(const QByteArray& data, QTcpSocket* socket) {
    // Stateless decoding treats each chunk alone: a multi-byte character cut at the read boundary
    // counts as invalid and gets 400. A leading byte-order mark is dropped rather than kept in the
    // method.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(data);
    if (decoder.hasError()) {
        sendResponse(socket, 400, {}, QStringLiteral("Bad Request"));
        return;
    }
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    if (lines.isEmpty()) {
        sendResponse(socket, 400, {}, QStringLiteral("Bad Request"));
        return;
    }
    // "GET /goals HTTP/1.1" gives method "GET" and path "/goals". A query stays in the path, so
    // "/goals?x=1" falls through to 404.
    const QStringList parts = lines.first().split(QLatin1Char(' '));
    if (parts.size() < 2) {
        sendResponse(socket, 400, {}, QStringLiteral("Bad Request"));
        return;
    }
    const QString& method = parts[0];
    const QString& path = parts[1];

    // HTTP/1.1 requires exactly one Host; without it the request cannot be told apart from
    // one a web page sent through a rebound name, so it is refused too.
    const auto headers = requestHeaders(text);
    const QStringList hosts = headerValues(headers, QStringLiteral("host"));
    // localPort is the port the client actually connected to, so "localhost:8081" passes on a
    // socket accepted on 8081 and fails on 8080.
    if (hosts.size() != 1 || !isLoopbackHost(hosts.first(), socket->localPort())) {
        sendResponse(socket, 403, {}, QStringLiteral("Forbidden"));
        return;
    }
    const QStringList origins = headerValues(headers, QStringLiteral("origin"));
    // Zero or several Origin headers, or a non-extension origin, yield an empty origin. The
    // request is still served, just without an Allow-Origin header.
    const QString origin = origins.size() == 1 ? allowedOrigin(origins.first()) : QString();

    if (method == QLatin1String("GET") && path == QLatin1String("/goals"))
        handleGoalsRequest(socket, origin);
    else if (method == QLatin1String("GET") && path == QLatin1String("/health"))
        handleHealthRequest(socket, origin);
    else if (method == QLatin1String("OPTIONS"))
        handleOptionsRequest(socket, origin);
    else
        sendResponse(socket, 404, {}, QStringLiteral("Not Found"));
}

void LocalHTTPServer::handleGoalsRequest(QTcpSocket* socket, const QString& origin) {
    // The callback supplied by the owner, when one is set; otherwise an inactive placeholder with
    // empty goals and session id is sent.
    if (getCurrentSessionData) {
        sendJSONResponse(socket, getCurrentSessionData(), origin);
        return;
    }
    sendJSONResponse(socket,
                     QJsonObject{{QStringLiteral("active"), false},
                                 {QStringLiteral("goals"), QString()},
                                 {QStringLiteral("sessionId"), QString()}},
                     origin);
}

void LocalHTTPServer::handleHealthRequest(QTcpSocket* socket, const QString& origin) {
    // ISODate of a UTC time ends in "Z".
    const QDateTime now = Clock::system().now().toUTC();
    sendJSONResponse(socket,
                     QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                 {QStringLiteral("timestamp"), now.toString(Qt::ISODate)},
                                 {QStringLiteral("service"), QStringLiteral("ORVNE Local API")}},
                     origin);
}

void LocalHTTPServer::handleOptionsRequest(QTcpSocket* socket, const QString& origin) {
    Headers headers;
    if (!origin.isEmpty())
        headers.append({QStringLiteral("Access-Control-Allow-Origin"), origin});
    headers.append(
        {QStringLiteral("Access-Control-Allow-Methods"), QStringLiteral("GET, POST, OPTIONS")});
    headers.append({QStringLiteral("Access-Control-Allow-Headers"),
                    QStringLiteral("Content-Type, Authorization")});
    headers.append({QStringLiteral("Access-Control-Max-Age"), QStringLiteral("86400")});
    // Empty body; sendResponse adds Content-Length 0 and Connection: close.
    sendResponse(socket, 200, headers, QString());
}

void LocalHTTPServer::sendJSONResponse(QTcpSocket* socket, const QJsonObject& data,
                                       const QString& origin) {
    // Checked before serializing because the writer would otherwise turn NaN or infinity into null
    // without any error.
    if (const auto error = unrepresentable(data)) {
        Log::line(QStringLiteral("JSON serialization error: ") + *error);
        sendResponse(socket, 500, {}, QStringLiteral("Internal Server Error"));
        return;
    }
    const QByteArray json = QJsonDocument(data).toJson(QJsonDocument::Compact);
    Headers headers;
    headers.append({QStringLiteral("Content-Type"), QStringLiteral("application/json")});
    if (!origin.isEmpty())
        headers.append({QStringLiteral("Access-Control-Allow-Origin"), origin});
    headers.append(
        {QStringLiteral("Access-Control-Allow-Methods"), QStringLiteral("GET, POST, OPTIONS")});
    headers.append(
        {QStringLiteral("Access-Control-Allow-Headers"), QStringLiteral("Content-Type")});
    sendResponse(socket, 200, headers, QString::fromUtf8(json));
}

// headers is taken by value, so the replacements below edit a copy.
void LocalHTTPServer::sendResponse(QTcpSocket* socket, int statusCode, Headers headers,
                                   const QString& body) {
    if (socket->property(kAnsweredProperty).toBool())
        return;
    socket->setProperty(kAnsweredProperty, true);

    const QByteArray bodyBytes = body.toUtf8();
    // Removes any header of the same exact-case name before appending, so Content-Length and
    // Connection always come last and appear once.
    const auto replace = [&headers](const QString& name, const QString& value) {
        headers.removeIf([&name](const auto& header) { return header.first == name; });
        headers.append({name, value});
    };
    replace(QStringLiteral("Content-Length"), QString::number(bodyBytes.size()));
    replace(QStringLiteral("Connection"), QStringLiteral("close"));

    // e.g. 403 gives "HTTP/1.1 403 Forbidden\r\n"; a code missing from httpStatusText gets the
    // reason "Unknown".
    QByteArray response = "HTTP/1.1 " + QByteArray::number(statusCode) + ' ' +
                          httpStatusText(statusCode).toUtf8() + "\r\n";
    for (const auto& [name, value] : headers)
        response += name.toUtf8() + ": " + value.toUtf8() + "\r\n";
    response += "\r\n" + bodyBytes;

    // A short or failed write aborts the socket instead of closing it gracefully.
    if (socket->write(response) != response.size()) {
        Log::line(QStringLiteral("Send error: ") + socket->errorString());
        socket->abort();
        return;
    }
    // Closes once everything written has gone out.
    socket->disconnectFromHost();
}

// Reason phrases only for the codes this server sends; any other code falls to "Unknown".
QString LocalHTTPServer::httpStatusText(int statusCode) {
    switch (statusCode) {
    case 200:
        return QStringLiteral("OK");
    case 400:
        return QStringLiteral("Bad Request");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 500:
        return QStringLiteral("Internal Server Error");
    default:
        return QStringLiteral("Unknown");
    }
}
