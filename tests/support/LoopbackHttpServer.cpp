#include "support/LoopbackHttpServer.h"

#include <QTcpSocket>

#include <limits>

namespace {

// Frames the body in 64 KiB chunks, each behind its size in hex. For example, 70000 bytes give
// "10000" with 65536 bytes, then "1170" with 4464 bytes, then the closing "0\r\n\r\n"; an empty
// body gives only the closing part.
QByteArray chunked(const QByteArray& body) {
    constexpr qsizetype chunk = 64 * 1024;
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += chunk) {
        const QByteArray piece = body.mid(at, chunk);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer() {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several sockets, so the loop drains them all.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            m_buffers.insert(socket, {});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 written) {
                if (auto unwritten = m_unwritten.find(socket); unwritten != m_unwritten.end())
                    *unwritten -= written;
                if (auto endless = m_endless.constFind(socket); endless != m_endless.cend())
                    feed(socket, *endless);
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Still buffered: the client went away before it had its answer.
                m_held.remove(socket);
                m_trickles.removeIf([socket](const Trickle& t) { return t.socket == socket; });
                m_endless.remove(socket);
                // Held requests keep their buffer too, so a client closing a held connection is
                // counted as abandoned.
                if (m_buffers.remove(socket)) {
                    ++m_abandoned;
                    Q_EMIT connectionAbandoned();
                }
                // take() gives 0 for a socket with no answer in progress, so only answers with
                // bytes still unwritten count.
                if (m_unwritten.take(socket) > 0) {
                    ++m_cutShort;
                    Q_EMIT answerCutShort();
                }
                socket->deleteLater();
            });
        }
    });
    m_trickleTimer.setInterval(5);
    connect(&m_trickleTimer, &QTimer::timeout, this, &LoopbackHttpServer::trickleOn);
    // Port 0 lets the system pick a free port, which port() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Cuts every known socket's connections to this server, so that none of the handlers above can
    // run once the server is going away.
    for (QTcpSocket* socket : m_buffers.keys())
        socket->disconnect(this);
    for (QTcpSocket* socket : m_unwritten.keys())
        socket->disconnect(this);
}

QString LoopbackHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LoopbackHttpServer::respond(int status, const QByteArray& body,
                                 const QByteArray& contentType) {
    Answer answer;
    answer.status = status;
    answer.body = body;
    answer.contentType = contentType;
    respond(answer);
}

void LoopbackHttpServer::respond(const Answer& answer) {
    m_mode = Mode::answering;
    m_answer = answer;
}

void LoopbackHttpServer::respondAt(const QByteArray& target, const Answer& answer) {
    m_answersAt.insert(target, answer);
}

void LoopbackHttpServer::readFrom(QTcpSocket* socket) {
    auto buffer = m_buffers.find(socket);
    // Bytes from an answered connection or a held request are read and dropped.
    if (buffer == m_buffers.end() || m_held.contains(socket)) {
        socket->readAll();
        return;
    }
    buffer->append(socket->readAll());
    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(),
                                   line.mid(colon + 1).trimmed());
    }
    // Without Content-Length the body is empty. For example, headers ending at offset 100 with
    // Content-Length 20 need 124 buffered bytes.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer->size() < headerEnd + 4 + length)
        return; // the body is still coming
    request.body = buffer->mid(headerEnd + 4, length);
    m_requests.append(request);

    const Answer answer = m_answersAt.value(request.target, m_answer);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) +
                      " Status\r\nContent-Type: " + answer.contentType + "\r\n";
    if (answer.framing == Framing::contentLength)
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    else if (answer.framing == Framing::chunked || answer.framing == Framing::endless)
        head += "Transfer-Encoding: chunked\r\n";
    for (const auto& [name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    // Only chunked framing is framed here; endless builds its own chunk below, while contentLength
    // and untilClose send the body raw.
    const QByteArray body = answer.framing == Framing::chunked ? chunked(answer.body) : answer.body;

    // A target set by respondAt is answered whatever the mode.
    if (m_mode != Mode::answering && !m_answersAt.contains(request.target)) {
        // Keep the connection open and say nothing more (or only part).
        m_held.insert(socket);
        if (m_mode == Mode::stalling)
            socket->write(head + body.left(body.size() / 2));
        if (m_mode == Mode::trickling) {
            socket->write(head);
            m_trickles.append({socket, body});
            m_trickleTimer.start();
        }
        Q_EMIT requestReceived();
        return;
    }
    m_buffers.erase(buffer);
    if (answer.framing == Framing::endless) {
        // Never all written: the client has to stop reading.
        m_unwritten.insert(socket, std::numeric_limits<qint64>::max());
        // chopped(5) strips the closing "0\r\n\r\n", leaving whole chunks to repeat forever. The
        // maximal unwritten count makes any disconnect count as cut short.
        m_endless.insert(socket, chunked(answer.body).chopped(5)); // one chunk, no end
        socket->write(head);
        feed(socket, m_endless.value(socket));
        Q_EMIT requestReceived();
        return;
    }
    // bytesWritten counts this down to 0. disconnectFromHost closes only after the pending bytes
    // are written.
    m_unwritten.insert(socket, head.size() + body.size());
    socket->write(head + body);
    socket->disconnectFromHost();
    Q_EMIT requestReceived();
}

void LoopbackHttpServer::feed(QTcpSocket* socket, const QByteArray& chunk) {
    // A little ahead of the client, never the whole (endless) body.
    while (socket->bytesToWrite() < 256 * 1024)
        socket->write(chunk);
}

void LoopbackHttpServer::trickleOn() {
    // Each tick writes up to m_trickleBytes of every unfinished body and stops the timer once none
    // has bytes left. Finished entries stay until their socket disconnects.
    bool more = false;
    for (Trickle& t : m_trickles) {
        if (t.sent >= t.body.size())
            continue;
        const QByteArray piece = t.body.mid(t.sent, m_trickleBytes);
        t.socket->write(piece);
        t.sent += piece.size();
        m_trickled += int(piece.size());
        more = true;
        Q_EMIT byteTrickled();
    }
    if (!more)
        m_trickleTimer.stop();
}
