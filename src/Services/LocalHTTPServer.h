#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A minimal HTTP/1.1 server on the loopback interface that lets a browser extension read the
// running session's goals as JSON: GET /goals, GET /health and CORS pre-flight OPTIONS. Each
// connection gets one answer and is then closed.
//
// It lives on the thread that created it and calls `getCurrentSessionData` there.
class LocalHTTPServer : public QObject {
    Q_OBJECT

public:
    explicit LocalHTTPServer(quint16 port = 8080, QObject* parent = nullptr);
    ~LocalHTTPServer() override;

    // The provider of the /goals answer; left empty, /goals answers the idle session.
    std::function<QJsonObject()> getCurrentSessionData;

    // Listens on 127.0.0.1 on the first candidate port that can be bound: the port asked
    // for, the two after it, then 8081, 8082 and 8083.
    void start();
    // Stops listening; connections already accepted still get their answer.
    void stop();
    // The port asked for, or the one listened on once a listener is up.
    quint16 getPort() const;

    // A connection that has not been answered this many milliseconds after it was accepted
    // is closed.
    static constexpr int idleTimeoutMs = 5000;

private:
    using Headers = QList<QPair<QString, QString>>;

    bool startOnPort(int port);
    void handleConnection(QTcpSocket* socket);
    void processRequest(const QByteArray& data, QTcpSocket* socket);
    void handleGoalsRequest(QTcpSocket* socket, const QString& origin);
    void handleHealthRequest(QTcpSocket* socket, const QString& origin);
    void handleOptionsRequest(QTcpSocket* socket, const QString& origin);
    void sendJSONResponse(QTcpSocket* socket, const QJsonObject& data, const QString& origin);
    void sendResponse(QTcpSocket* socket, int statusCode, Headers headers, const QString& body);
    static QString httpStatusText(int statusCode);

    QPointer<QTcpServer> m_listener;
    quint16 m_port;
};
