#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 that stands in for a remote service: it records
// every request it receives whole (method, target, headers, body) and answers each with
// the status and body set, or not at all.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                     // path and query as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // http://127.0.0.1:<port>
    QString baseUrl() const;

    // The answer to every following request.
    void respond(int status, const QByteArray& body,
                 const QByteArray& contentType = QByteArrayLiteral("application/json"));
    // Following requests are read but never answered; their connections stay open.
    void neverAnswer() {
        m_silent = true;
        m_stalling = false;
    }
    // Following requests get the status line, the headers and the first half of the body
    // set by respond(), then nothing more; their connections stay open.
    void stallMidAnswer() {
        m_silent = true;
        m_stalling = true;
    }

    const QList<Request>& requests() const { return m_requests; }
    // Connections the client closed before an answer was sent.
    int abandonedConnections() const { return m_abandoned; }

Q_SIGNALS:
    void requestReceived();
    void connectionAbandoned();

private:
    void readFrom(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers; // connections not answered yet
    QSet<QTcpSocket*> m_held;                 // requests that will never be answered
    QList<Request> m_requests;
    int m_status = 200;
    QByteArray m_body = "{}";
    QByteArray m_contentType = "application/json";
    bool m_silent = false;
    bool m_stalling = false;
    int m_abandoned = 0;
};
