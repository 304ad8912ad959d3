#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 that stands in for a remote service: it records
// every request it receives whole (method, target, headers, body) and answers each with
// the answer set, or not at all.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                     // path and query as sent
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    // How the answer's body is delimited.
    enum class Framing {
        contentLength, // announced by Content-Length
        chunked,       // Transfer-Encoding: chunked, in chunks of 64 KiB
        untilClose,    // no length: the body ends when the connection closes
        endless,       // chunked, the body sent again and again for as long as it is read
    };
    struct Answer {
        int status = 200;
        QByteArray body = "{}";
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers; // further header lines
        Framing framing = Framing::contentLength;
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
    void respond(const Answer& answer);
    // The answer to following requests for this target, before respond()'s.
    void respondAt(const QByteArray& target, const Answer& answer);
    // Following requests are read but never answered; their connections stay open.
    void neverAnswer() { m_mode = Mode::silent; }
    // Following requests get the status line, the headers and the first half of the body
    // set by respond(), then nothing more; their connections stay open.
    void stallMidAnswer() { m_mode = Mode::stalling; }
    // Following requests get the status line and the headers of respond()'s answer, then
    // its body (as its framing sends it) `bytesAtATime` bytes at a time, a piece every few
    // milliseconds; their connections stay open once the body is out.
    void trickle(qsizetype bytesAtATime = 1) {
        m_mode = Mode::trickling;
        m_trickleBytes = bytesAtATime;
    }

    const QList<Request>& requests() const { return m_requests; }
    // Connections the client closed before an answer was sent.
    int abandonedConnections() const { return m_abandoned; }
    // Answers whose connection closed before all of them was written.
    int cutShortAnswers() const { return m_cutShort; }
    // Body bytes sent by trickle() so far.
    int trickledBytes() const { return m_trickled; }

Q_SIGNALS:
    void requestReceived();
    void connectionAbandoned();
    void answerCutShort();
    void byteTrickled();

private:
    enum class Mode { answering, silent, stalling, trickling };
    struct Trickle {
        QTcpSocket* socket;
        QByteArray body;
        qsizetype sent = 0;
    };
    void readFrom(QTcpSocket* socket);
    void trickleOn();
    void feed(QTcpSocket* socket, const QByteArray& chunk);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers; // connections not answered yet
    QSet<QTcpSocket*> m_held;                 // requests that will never be answered
    QHash<QTcpSocket*, qint64> m_unwritten;   // answers still being written
    QList<Trickle> m_trickles;
    QHash<QTcpSocket*, QByteArray> m_endless; // the chunk each endless answer repeats
    QTimer m_trickleTimer;
    QList<Request> m_requests;
    Answer m_answer;
    QHash<QByteArray, Answer> m_answersAt;
    Mode m_mode = Mode::answering;
    int m_abandoned = 0;
    int m_cutShort = 0;
    int m_trickled = 0;
    qsizetype m_trickleBytes = 1;
};
