#include "support/LoopbackHttpServer.h"

#include <QTcpSocket>

LoopbackHttpServer::LoopbackHttpServer() {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            m_buffers.insert(socket, {});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Still buffered: the client went away before it had its answer.
                m_held.remove(socket);
                if (m_buffers.remove(socket)) {
                    ++m_abandoned;
                    Q_EMIT connectionAbandoned();
                }
                socket->deleteLater();
            });
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    for (QTcpSocket* socket : m_buffers.keys())
        socket->disconnect(this);
}

QString LoopbackHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LoopbackHttpServer::respond(int status, const QByteArray& body,
                                 const QByteArray& contentType) {
    m_silent = false;
    m_stalling = false;
    m_status = status;
    m_body = body;
    m_contentType = contentType;
}

void LoopbackHttpServer::readFrom(QTcpSocket* socket) {
    auto buffer = m_buffers.find(socket);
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
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer->size() < headerEnd + 4 + length)
        return; // the body is still coming
    request.body = buffer->mid(headerEnd + 4, length);
    m_requests.append(request);
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(m_status) +
                            " Status\r\nContent-Type: " + m_contentType +
                            "\r\nContent-Length: " + QByteArray::number(m_body.size()) +
                            "\r\nConnection: close\r\n\r\n";
    if (m_silent) {
        // Keep the connection open and say nothing more.
        m_held.insert(socket);
        if (m_stalling)
            socket->write(head + m_body.left(m_body.size() / 2));
        Q_EMIT requestReceived();
        return;
    }
    m_buffers.erase(buffer);
    socket->write(head + m_body);
    socket->disconnectFromHost();
    Q_EMIT requestReceived();
}
