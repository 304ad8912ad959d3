/*
 * Tests a local HTTP server end to end over real TCP sockets: it starts the server on a free
 * loopback port, writes raw request bytes, waits until the server closes the connection, and
 * parses the reply into status, reason, sorted headers and body. One server, created in
 * initTestCase, is shared by most test functions. init clears its session-data provider before
 * every function and data row, so a provider set by one test cannot answer requests in the next.
 * The last few tests build their own servers to check port fallback, failure to bind, stop and
 * restart, idle timeouts and the log lines each step writes.
 */
#include "Platform/Log.h"
#include "Services/LocalHTTPServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <limits>

namespace {

// One parsed reply; when the raw bytes hold no blank line ending the header block, status stays 0
// and headers stay empty, so comparisons fail instead of reading past the data.
struct Response {
    // Set by exchange from whether the socket reached the unconnected state within kPatience, not
    // by parse.
    bool closedByServer = false;
    QByteArray raw;
    int status = 0;
    QString reason;
    QStringList headers; // "Name: value", sorted
    QByteArray body;

    // Returns the text after the first "name: " prefix match, with a case-sensitive name, or an
    // empty string when no header line matches.
    QString header(const QString& name) const {
        for (const QString& line : headers) {
            if (line.startsWith(name + QStringLiteral(": ")))
                return line.mid(name.size() + 2);
        }
        return {};
    }
};

// Limit for waiting on a socket: generous, since a busy machine can be slow; a wait ends as
// soon as what it waits for has happened.
constexpr int kPatience = 60000;

// Waits, running the event loop, until `done` holds or the time runs out.
template <typename Predicate> bool waitFor(Predicate done, int timeoutMs) {
    // Checks `done` once more after the loop, so a condition that turns true during the final 5 ms
    // wait still counts; qWait runs the event loop, which is what lets socket signals fire
    // meanwhile.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    return done();
}

// Example: "HTTP/1.1 404 Not Found" splits into four parts, status 404, and the reason starts at
// offset 8 + 3 + 2 = 13, giving "Not Found", so reasons containing spaces survive.
Response parse(const QByteArray& raw) {
    Response response;
    response.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return response;
    // Splitting on '\n' leaves the '\r' of each CRLF on the line, which the chops below remove.
    const QList<QByteArray> lines = raw.left(end).split('\n');
    const QByteArray statusLine = lines.first().chopped(1);
    const QList<QByteArray> parts = statusLine.split(' ');
    if (parts.size() >= 3 && parts[0] == "HTTP/1.1") {
        response.status = parts[1].toInt();
        response.reason = QString::fromUtf8(statusLine.mid(parts[0].size() + parts[1].size() + 2));
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // The last header line has no '\r' because the block was cut just before "\r\n\r\n", hence
        // the conditional chop.
        if (line.endsWith('\r'))
            line.chop(1);
        response.headers.append(QString::fromUtf8(line));
    }
    // Sorting makes the comparison independent of the order the server writes headers in; every
    // expected list is sorted too.
    response.headers.sort();
    // The body is everything after the blank line; Content-Length is not used to cut it, since the
    // server closes the connection after answering.
    response.body = raw.mid(end + 4);
    return response;
}

// Sends raw bytes to the server through a real socket, in one or more writes, and collects
// everything it answers until it closes the connection.
Response exchange(quint16 port, const QList<QByteArray>& chunks,
                  const QHostAddress& address = QHostAddress::LocalHost) {
    QTcpSocket socket;
    QByteArray received;
    // Bytes are collected as they arrive, so nothing is lost if the server answers and closes
    // before the writes finish.
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    socket.connectToHost(address, port);
    // Returns a default Response, with closedByServer false and status 0, when no connection is
    // made in time.
    if (!waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, kPatience))
        return {};
    for (const QByteArray& chunk : chunks) {
        socket.write(chunk);
        socket.flush();
        // The pause lets the server receive each chunk separately, which oneAnswerPerConnection
        // relies on.
        QTest::qWait(50);
    }
    Response response;
    const bool closed =
        waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, kPatience);
    // Picks up any bytes that arrived together with the close and were not yet read by the signal
    // handler.
    received += socket.readAll();
    response = parse(received);
    response.closedByServer = closed;
    return response;
}

// Replaces every "{PORT}" placeholder with the decimal port; the request is taken by value, so the
// caller's bytes stay unchanged.
QByteArray withHost(QByteArray request, quint16 port) {
    return request.replace("{PORT}", QByteArray::number(port));
}

// A port on 127.0.0.1 that nothing listens on right now, whose next neighbour is free too.
quint16 freePortPair() {
    // Port 0 lets the system pick a free port; the pick is kept only if port + 1 can be bound too.
    // Both probes close when they go out of scope, so the pair is free on return, though nothing
    // holds it afterwards. Ports from 65000 up are skipped, keeping port + 1 within range. After
    // 50 failed attempts the result is 0, which callers reject with QVERIFY.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            continue;
        const quint16 port = probe.serverPort();
        if (port >= 65000)
            continue;
        QTcpServer next;
        if (next.listen(QHostAddress::LocalHost, port + 1))
            return port;
    }
    return 0;
}

// Expected headers of a JSON answer, already in sorted order and without Content-Length, which
// requests() appends from the body size.
const QStringList kJsonHeaders = {
    QStringLiteral("Access-Control-Allow-Headers: Content-Type"),
    QStringLiteral("Access-Control-Allow-Methods: GET, POST, OPTIONS"),
    QStringLiteral("Connection: close"),
    QStringLiteral("Content-Type: application/json"),
};

// Expected headers of an OPTIONS answer; Content-Length: 0 is listed here, so requests() does not
// add a second one.
const QStringList kOptionsHeaders = {
    QStringLiteral("Access-Control-Allow-Headers: Content-Type, Authorization"),
    QStringLiteral("Access-Control-Allow-Methods: GET, POST, OPTIONS"),
    QStringLiteral("Access-Control-Max-Age: 86400"),
    QStringLiteral("Connection: close"),
    QStringLiteral("Content-Length: 0"),
};

// Works on a copy, so a constant list extended with an origin header can be sorted to match the
// parsed headers.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

} // namespace

// m_server is created once, parented to this object so it is deleted with it; m_port is the port
// the server reports after starting.
class LocalHTTPServerTest : public QObject {
    Q_OBJECT

    LocalHTTPServer* m_server = nullptr;
    // Requests use this value in their Host header, since the server rejects a Host naming any
    // other port.
    quint16 m_port = 0;

private Q_SLOTS:
    // Checks that the server keeps the requested port when it is free and logs exactly one start
    // line; LogCapture collects log lines while it is in scope.
    void initTestCase() {
        const quint16 port = freePortPair();
        QVERIFY(port != 0);
        LogCapture log;
        m_server = new LocalHTTPServer(port, this);
        m_server->start();
        m_port = m_server->getPort();
        QCOMPARE(m_port, port);
        QCOMPARE(log.lines(),
                 QStringList{QStringLiteral("🌐 ORVNE HTTP Server started on port %1").arg(port)});
    }

    // With no provider, /goals answers the idle object built in requests_data.
    void init() { m_server->getCurrentSessionData = nullptr; }

    void requests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("headers"); // besides Content-Length, unless listed
        QTest::addColumn<QByteArray>("body");

        // The /goals body expected when no provider is set.
        const QByteArray idle = R"({"active":false,"goals":"","sessionId":""})";
        const QStringList plain = {QStringLiteral("Connection: close")};
        const QByteArray host = "Host: 127.0.0.1:{PORT}\r\n";

        QTest::newRow("goals without provider") << "GET /goals HTTP/1.1\r\n" + host + "\r\n"
                                                << 200 << "OK" << kJsonHeaders << idle;
        QTest::newRow("goals, localhost")
            << QByteArray("GET /goals HTTP/1.1\r\nHost: localhost:{PORT}\r\nAccept: */*\r\n\r\n")
            << 200 << "OK" << kJsonHeaders << idle;
        QTest::newRow("goals, host name in capitals")
            << QByteArray("GET /goals HTTP/1.1\r\nhost: LOCALHOST:{PORT}\r\n\r\n") << 200 << "OK"
            << kJsonHeaders << idle;
        QTest::newRow("goals, IPv6 loopback name")
            << QByteArray("GET /goals HTTP/1.1\r\nHost: [::1]:{PORT}\r\n\r\n") << 200 << "OK"
            << kJsonHeaders << idle;
        // No blank line ends the headers, yet the request is answered: what arrives in one receive
        // is taken as the whole request.
        QTest::newRow("request line only, headers unfinished")
            << "GET /goals HTTP/1.1\r\n" + host << 200 << "OK" << kJsonHeaders << idle;
        QTest::newRow("options any path") << "OPTIONS /anything/at/all HTTP/1.1\r\n" + host + "\r\n"
                                          << 200 << "OK" << kOptionsHeaders << QByteArray();

        // Malformed requests.
        QTest::newRow("no blank in request line")
            << "GET\r\n" + host + "\r\n"
            << 400 << "Bad Request" << plain << QByteArray("Bad Request");
        QTest::newRow("empty request line")
            << "\r\n" + host + "\r\n"
            << 400 << "Bad Request" << plain << QByteArray("Bad Request");
        // A byte that is not valid UTF-8 anywhere in the request gives 400 before any routing.
        QTest::newRow("not UTF-8") << "GET /goals\xff HTTP/1.1\r\n" + host + "\r\n"
                                   << 400 << "Bad Request" << plain << QByteArray("Bad Request");
        QTest::newRow("truncated UTF-8 sequence") << "GET /goals\xc3" + host << 400 << "Bad Request"
                                                  << plain << QByteArray("Bad Request");

        // Everything else is not found: paths and methods compare exactly.
        for (const char* line :
             {"GET /goals?x=1 HTTP/1.1", "get /goals HTTP/1.1", "HEAD /goals HTTP/1.1",
              "POST /goals HTTP/1.1", "GET /Goals HTTP/1.1", "GET /goals/ HTTP/1.1",
              "GET  /goals HTTP/1.1", "GET / HTTP/1.1", "DELETE /health HTTP/1.1"}) {
            // Query strings, lower-case or other methods, a changed case, a trailing slash, a
            // doubled space and the root path all give 404, since method and path are compared
            // exactly; the request line doubles as the row name.
            QTest::newRow(line) << QByteArray(line) + "\r\n" + host + "\r\n"
                                << 404 << "Not Found" << plain << QByteArray("Not Found");
        }

        // Lines ending in a bare line feed: the whole text is the request line.
        QTest::newRow("bare LF with protocol version")
            << QByteArray("GET /goals HTTP/1.1\nHost: 127.0.0.1:{PORT}\n\n") << 200 << "OK"
            << kJsonHeaders << idle;
        // Here the Host is accepted but the answer is 404, because without the version the path no
        // longer compares equal to /goals.
        QTest::newRow("bare LF without protocol version")
            << QByteArray("GET /goals\nHost: 127.0.0.1:{PORT}\n\n") << 404 << "Not Found" << plain
            << QByteArray("Not Found");

        // Only a loopback name with this server's port is accepted as Host.
        const QList<QPair<const char*, QByteArray>> foreignHosts = {
            {"no Host", "GET /goals HTTP/1.1\r\n\r\n"},
            {"foreign Host", "GET /goals HTTP/1.1\r\nHost: attacker.example:{PORT}\r\n\r\n"},
            {"rebound look-alike",
             "GET /goals HTTP/1.1\r\nHost: localhost.attacker.example:{PORT}\r\n\r\n"},
            {"loopback without port", "GET /goals HTTP/1.1\r\nHost: localhost\r\n\r\n"},
            {"wrong port", "GET /goals HTTP/1.1\r\nHost: localhost:1\r\n\r\n"},
            {"empty Host", "GET /health HTTP/1.1\r\nHost:\r\n\r\n"},
            {"two Hosts",
             "GET /goals HTTP/1.1\r\nHost: localhost:{PORT}\r\nHost: a.example\r\n\r\n"},
            {"Host after the header block",
             "GET /goals HTTP/1.1\r\n\r\nHost: localhost:{PORT}\r\n"},
            {"foreign Host on options", "OPTIONS /goals HTTP/1.1\r\nHost: a.example\r\n\r\n"},
            {"foreign Host on unknown path", "GET /nothing HTTP/1.1\r\nHost: a.example\r\n\r\n"},
        };
        // Every row expects 403, even for OPTIONS and for an unknown path, so the Host check comes
        // before routing; a Host placed after the blank line, a missing port, the wrong port or a
        // second Host all count as no valid Host.
        for (const auto& [name, request] : foreignHosts) {
            QTest::newRow(name) << request << 403 << "Forbidden" << plain
                                << QByteArray("Forbidden");
        }

        // The allowed origin is echoed back only to browser extensions.
        const QByteArray chrome = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";
        // Extension origins are echoed in Access-Control-Allow-Origin; sorted() merges that header
        // into the expected set.
        const QByteArray firefox = "moz-extension://0b3c6a4e-3f1d-4c7e-9a55-7e0f4d2b9c11";
        QTest::newRow("chrome extension origin, goals")
            << "GET /goals HTTP/1.1\r\n" + host + "Origin: " + chrome + "\r\n\r\n"
            << 200 << "OK"
            << sorted(kJsonHeaders +
                      QStringList{"Access-Control-Allow-Origin: " + QString::fromUtf8(chrome)})
            << idle;
        QTest::newRow("firefox extension origin, options")
            << "OPTIONS /goals HTTP/1.1\r\n" + host + "Origin: " + firefox + "\r\n\r\n"
            << 200 << "OK"
            << sorted(kOptionsHeaders +
                      QStringList{"Access-Control-Allow-Origin: " + QString::fromUtf8(firefox)})
            << QByteArray();
        // None of these origins is echoed: the expected headers are kOptionsHeaders exactly. For
        // the origin with an embedded CR, any extra header line written by the server would break
        // the exact header comparison.
        for (const QByteArray& origin :
             {QByteArray("https://example.com"), QByteArray("null"), QByteArray("*"),
              QByteArray("chrome-extension://"), QByteArray("chrome-extension://abc/path"),
              QByteArray("chrome-extension://abc\rSet-Cookie: x=1"),
              QByteArray("http://localhost:8080")}) {
            QTest::newRow(("origin " + origin).constData())
                << "OPTIONS /goals HTTP/1.1\r\n" + host + "Origin: " + origin + "\r\n\r\n"
                << 200 << "OK" << kOptionsHeaders << QByteArray();
        }
    }

    // Each row uses its own connection, which the server must close; the raw reply is printed when
    // it does not.
    void requests() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(QStringList, headers);
        QFETCH(QByteArray, body);

        const Response response = exchange(m_port, {withHost(request, m_port)});
        QVERIFY2(response.closedByServer, response.raw.constData());
        QCOMPARE(response.status, status);
        QCOMPARE(response.reason, reason);
        QCOMPARE(response.body, body);
        QStringList expected = headers;
        // Content-Length is derived from the body, e.g. 11 for "Bad Request"; rows that already
        // list "Content-Length: 0" keep it.
        if (!expected.contains(QStringLiteral("Content-Length: 0")))
            expected.append(QStringLiteral("Content-Length: %1").arg(body.size()));
        expected.sort();
        QCOMPARE(response.headers, expected);
    }

    // The provider records the thread it runs on; comparing it with the test's thread shows the
    // server calls it on the thread running its event loop. It captures locals by reference and
    // stays set until init clears it.
    void goalsFromProviderOnTheServersThread() {
        QThread* providerThread = nullptr;
        const QString goals = QStringLiteral("Lernen für die Prüfung 📚, write café menu");
        m_server->getCurrentSessionData = [&] {
            providerThread = QThread::currentThread();
            return QJsonObject{{QStringLiteral("active"), true},
                               {QStringLiteral("goals"), goals},
                               {QStringLiteral("sessionId"),
                                QStringLiteral("5F1C4A8E-2B7D-4E9A-8C3F-1D2E3F4A5B6C")},
                               {QStringLiteral("timeRemaining"), 1400.0},
                               {QStringLiteral("duration"), 1500.0},
                               {QStringLiteral("progress"), 0.9333},
                               {QStringLiteral("startTime"), 1767225600.5}};
        };
        const Response response = exchange(
            m_port, {withHost("GET /goals HTTP/1.1\r\nHost: localhost:{PORT}\r\n\r\n", m_port)});
        QCOMPARE(response.status, 200);
        QCOMPARE(providerThread, QThread::currentThread());

        // Compact JSON, with the length counted in bytes of UTF-8.
        QVERIFY(!response.body.contains(' ' + QByteArray("\"")));
        QVERIFY(!response.body.contains('\n'));
        QCOMPARE(response.header(QStringLiteral("Content-Length")).toInt(), response.body.size());
        // The goals contain ü, é and an emoji, so UTF-8 bytes outnumber UTF-16 units; matching
        // Content-Length to the byte count shows it counts bytes.
        QVERIFY(response.body.size() > QString::fromUtf8(response.body).size());
        const QJsonObject object = QJsonDocument::fromJson(response.body).object();
        // All seven provided keys come back, and none are added.
        QCOMPARE(object.size(), 7);
        QCOMPARE(object.value(QStringLiteral("goals")).toString(), goals);
        QCOMPARE(object.value(QStringLiteral("active")).toBool(), true);
        // The fraction .5 survives serialization.
        QCOMPARE(object.value(QStringLiteral("startTime")).toDouble(), 1767225600.5);
    }

    // NaN and infinity, even nested in an object inside an array, cannot be written as JSON; the
    // server must answer 500 and log the error text.
    void valuesJsonCannotHoldAnswer500_data() {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("error");
        QTest::newRow("NaN") << QJsonObject{{QStringLiteral("progress"), std::nan("")}}
                             << QStringLiteral("Invalid number value (NaN) in JSON write");
        QTest::newRow("infinity nested in an array")
            << QJsonObject{{QStringLiteral("goals"),
                            QJsonArray{1, QJsonObject{{QStringLiteral("x"),
                                                       std::numeric_limits<double>::infinity()}}}}}
            << QStringLiteral("Invalid number value (infinite) in JSON write");
    }

    void valuesJsonCannotHoldAnswer500() {
        QFETCH(QJsonObject, data);
        QFETCH(QString, error);
        m_server->getCurrentSessionData = [data] { return data; };
        LogCapture log;
        const Response response = exchange(
            m_port, {withHost("GET /goals HTTP/1.1\r\nHost: localhost:{PORT}\r\n\r\n", m_port)});
        QCOMPARE(response.status, 500);
        QCOMPARE(response.reason, QStringLiteral("Internal Server Error"));
        QCOMPARE(response.body, QByteArray("Internal Server Error"));
        // 21 is the length of "Internal Server Error": 8 + 1 + 6 + 1 + 5.
        QCOMPARE(response.headers, QStringList({QStringLiteral("Connection: close"),
                                                QStringLiteral("Content-Length: 21")}));
        QCOMPARE(log.lines(), QStringList{QStringLiteral("JSON serialization error: ") + error});
    }

    void health() {
        // One second of slack before the request, since the stamp carries whole seconds only.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const Response response =
            exchange(m_port, {withHost("GET /health HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nOrigin: "
                                       "chrome-extension://abc\r\n\r\n",
                                       m_port)});
        QCOMPARE(response.status, 200);
        QCOMPARE(response.header(QStringLiteral("Access-Control-Allow-Origin")),
                 QStringLiteral("chrome-extension://abc"));
        const QJsonObject object = QJsonDocument::fromJson(response.body).object();
        // QJsonObject keeps its keys sorted, hence this order.
        QCOMPARE(object.keys(), QStringList({QStringLiteral("service"), QStringLiteral("status"),
                                             QStringLiteral("timestamp")}));
        QCOMPARE(object.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QCOMPARE(object.value(QStringLiteral("service")).toString(),
                 QStringLiteral("ORVNE Local API"));
        const QString timestamp = object.value(QStringLiteral("timestamp")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                     .match(timestamp)
                     .hasMatch(),
                 qPrintable(timestamp));
        const QDateTime stamped = QDateTime::fromString(timestamp, Qt::ISODate);
        // Dropping the milliseconds of `before` matches the stamp's whole-second precision: with
        // before 12:00:04.700 the bound becomes 12:00:04.000.
        QVERIFY(stamped >= before.addMSecs(-before.time().msec()));
        QVERIFY(stamped <= QDateTime::currentDateTimeUtc());
    }

    // The first chunk has no blank line yet is answered as /health; the second chunk on the same
    // connection gets no answer, so exactly one status line appears.
    void oneAnswerPerConnection() {
        // The first receive is answered by itself; what follows is never answered.
        const Response response = exchange(
            m_port, {withHost("GET /health HTTP/1.1\r\nHost: localhost:{PORT}\r\n", m_port),
                     withHost("GET /goals HTTP/1.1\r\nHost: localhost:{PORT}\r\n\r\n", m_port)});
        QVERIFY(response.closedByServer);
        QCOMPARE(response.raw.count("HTTP/1.1 "), 1);
        QVERIFY(response.body.contains("\"service\""));

        // A request line split over two writes is not put back together.
        const Response split = exchange(m_port, {"GET /go", "als HTTP/1.1\r\n\r\n"});
        QCOMPARE(split.raw.count("HTTP/1.1 "), 1);
        // Neither chunk carries a Host, so 403 is expected; the single status line shows one
        // answer.
        QCOMPARE(split.status, 403);
    }

    void listensOnlyOn127001() {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), m_port);
        QVERIFY(waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                        kPatience));
        QCOMPARE(socket.error(), QAbstractSocket::ConnectionRefusedError);
    }

    // A connection that sends nothing is closed after idleTimeoutMs, without any reply; the 500 ms
    // slack allows for timer imprecision.
    void idleConnectionIsClosed() {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(
            waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, kPatience));
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                        LocalHTTPServer::idleTimeoutMs + kPatience));
        QVERIFY(elapsed.elapsed() >= LocalHTTPServer::idleTimeoutMs - 500);
        QVERIFY(socket.readAll().isEmpty());
    }

    // Before start the server reports the requested port; with that port taken, start moves to
    // port + 1, logs a warning carrying a reason (the size check shows text follows the colon) and
    // then the start line.
    void takenPortMovesToTheNextCandidate() {
        const quint16 port = freePortPair();
        QVERIFY(port != 0);
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, port));

        LogCapture log;
        LocalHTTPServer server(port);
        QCOMPARE(server.getPort(), port);
        server.start();
        QCOMPARE(server.getPort(), quint16(port + 1));
        QCOMPARE(log.lines().size(), 2);
        QVERIFY2(
            log.lines()[0].startsWith(QStringLiteral("⚠️  Port %1 unavailable: ").arg(port)),
            qPrintable(log.lines()[0]));
        QVERIFY(log.lines()[0].size() >
                QStringLiteral("⚠️  Port %1 unavailable: ").arg(port).size());
        QCOMPARE(log.lines()[1],
                 QStringLiteral("🌐 ORVNE HTTP Server started on port %1").arg(port + 1));

        const Response response =
            exchange(port + 1,
                     {withHost("GET /goals HTTP/1.1\r\nHost: localhost:{PORT}\r\n\r\n", port + 1)});
        QCOMPARE(response.status, 200);
        // The Host must name the port actually listened on.
        const Response old = exchange(
            port + 1, {withHost("GET /goals HTTP/1.1\r\nHost: localhost:{PORT}\r\n\r\n", port)});
        QCOMPARE(old.status, 403);
    }

    // Six ports are occupied, matching the six warnings before the failure line; listen results
    // are ignored because a port held by another process blocks the server just as well. After
    // failing, getPort still reports the requested port.
    void noCandidateCanBeBound() {
        const quint16 port = freePortPair();
        QVERIFY(port != 0);
        QList<QTcpServer*> squatters;
        for (int candidate : {int(port), port + 1, port + 2, 8081, 8082, 8083}) {
            auto* squatter = new QTcpServer(this);
            squatter->listen(QHostAddress::LocalHost, candidate); // taken by others is as good
            squatters.append(squatter);
        }
        LogCapture log;
        LocalHTTPServer server(port);
        server.start();
        QCOMPARE(log.linesStartingWith(QStringLiteral("⚠️  Port ")).size(), 6);
        QCOMPARE(log.lines().last(),
                 QStringLiteral("❌ Failed to start ORVNE HTTP Server on any available port"));
        QCOMPARE(server.getPort(), port);
        // The squatters are parented to the test object, but deleting them here frees their ports
        // right away.
        qDeleteAll(squatters);
    }

    // stop before any start logs nothing; a second start logs a stop line and starts again on the
    // same port. After the final stop the port can be bound again, showing the listener was
    // released.
    void stopAndRestart() {
        const quint16 port = freePortPair();
        QVERIFY(port != 0);
        LogCapture log;
        LocalHTTPServer server(port);
        server.stop(); // nothing to stop: no line
        server.start();
        server.start(); // replaces the listener on the same port
        QCOMPARE(server.getPort(), port);
        QCOMPARE(log.lines(),
                 QStringList({QStringLiteral("🌐 ORVNE HTTP Server started on port %1").arg(port),
                              QStringLiteral("🛑 ORVNE HTTP Server stopped"),
                              QStringLiteral("🌐 ORVNE HTTP Server started on port %1").arg(port)}));
        QCOMPARE(exchange(port, {withHost("GET /health HTTP/1.1\r\nHost: localhost:{PORT}\r\n\r\n",
                                          port)})
                     .status,
                 200);

        log.clear();
        server.stop();
        QCOMPARE(log.lines(), QStringList{QStringLiteral("🛑 ORVNE HTTP Server stopped")});
        QTcpServer again;
        QVERIFY(again.listen(QHostAddress::LocalHost, port));
    }
};

// Runs the tests with a QCoreApplication and no GUI; the moc include is needed because a Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(LocalHTTPServerTest)
#include "tst_localhttpserver.moc"
