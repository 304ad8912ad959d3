// The browser extension's native-messaging host, end to end: the application publishes the
// shared session keys into a temporary store, the built host runs as a child process and
// speaks the real length-prefixed framing over its standard input and output.

#include "Models/SharedSessionKeys.h"
#include "Platform/Clock.h"
#include "Platform/Defaults.h"
#include "support/Patience.h"
#include "support/StoreFiles.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <cstring>
#include <optional>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Before main(), so the host processes inherit it: chmod means to them what it means to a
// user, also when the tests run as root.
const bool s_permissionsApply = obeyFilePermissions();

// The longest frame body the host is expected to take, 64 MiB or 67,108,864 bytes:
// endsAtTheEndOfInput checks that a frame of exactly this length is waited for, and that one byte
// more makes the host stop with exit code 1 and a message on standard error.
constexpr quint32 largestAcceptedLength = 64u * 1024u * 1024u;
// The longest reply a browser accepts, 1 MiB or 1,048,576 bytes. Every reply is checked against
// it, and an echo that would be longer is expected as {"echo":""} instead.
constexpr qsizetype largestReply = 1024 * 1024;

// Session id that publishRunning writes and runningDictionary expects back, so a reply proves it
// came from the published store.
const QString runningId = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// The length prefix in host byte order, copied byte for byte as native messaging frames it. On a
// little-endian machine, header(30) gives 1E 00 00 00. Callers may cut it short with left() to
// build a truncated prefix.
QByteArray header(quint32 length) {
    QByteArray bytes(sizeof length, Qt::Uninitialized);
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

// One complete frame; reply() takes it apart again with the same native-order length.
QByteArray frame(const QByteArray& body) {
    return header(quint32(body.size())) + body;
}

// Compact text of an object. The tests compare replies through parsed(), so only the content
// matters, not spacing or key order.
QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Expected reply to getGoals and getSessionStatus after publishRunning: the same values, with
// active set to true.
QJsonObject runningDictionary() {
    return {{"active", true},         {"goals", "Write report, Review PR"},
            {"sessionId", runningId}, {"timeRemaining", 1400.5},
            {"duration", 1500.0},     {"progress", 0.9336666666666666}};
}

// Expected reply whenever the host has no usable store: idle, missing, hostile or locked by
// another program.
QJsonObject idleDictionary() {
    return {{"active", false},    {"goals", ""},   {"sessionId", ""},
            {"timeRemaining", 0}, {"duration", 0}, {"progress", 0}};
}

// Reply to endSession; the tests check that it leaves the store untouched.
const QJsonObject endedReply{{"action", "sessionEnded"}, {"success", true}};

// How prepareStore sets up the store before a host starts.
enum class Store { Running, Idle, Missing, OddValues };

// QVERIFY only returns from this function on failure, so callers that must stop check
// QTest::currentTestFailed() themselves. The timestamp comes from ManualClock, not the wall clock.
void publishRunning() {
    SharedSessionKeys::Snapshot snapshot;
    snapshot.goals = QStringLiteral("Write report, Review PR");
    snapshot.sessionId = runningId;
    snapshot.timeRemaining = 1400.5;
    snapshot.duration = 1500.0;
    snapshot.progress = 0.9336666666666666;
    QVERIFY(SharedSessionKeys::publishActive(Defaults::standard(), snapshot, ManualClock().now()));
}

// Writes through Defaults::standard(), the same store under XDG_DATA_HOME that the host will open.
void prepareStore(Store store) {
    switch (store) {
    case Store::Running:
        publishRunning();
        break;
    // Running values are published first, so the idle reply also shows that publishIdle replaces
    // them and none leak through.
    case Store::Idle:
        publishRunning();
        QVERIFY(SharedSessionKeys::publishIdle(Defaults::standard()));
        break;
    case Store::Missing:
        // The folder is there, so a host that created the file would succeed in doing so.
        QVERIFY(QDir().mkpath(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/orvne")));
        break;
    case Store::OddValues: {
        // Values of other types than the application writes, as an older or damaged store
        // may hold them: the reads coerce them like the application's own.
        Defaults& defaults = Defaults::standard();
        // Expected in answersEachMessage_data: "yes" reads as true, 42 as "42", the two raw bytes
        // as an empty id, " 12.5 " as 12.5, 1500 stays 1500, and "not a number" reads as 0.
        QVERIFY(defaults.set("SessionActive", QStringLiteral("yes")));
        QVERIFY(defaults.set("SessionGoals", 42));
        QVERIFY(defaults.set("SessionId", QByteArray("\x01\x02")));
        QVERIFY(defaults.set("TimeRemaining", QStringLiteral(" 12.5 ")));
        QVERIFY(defaults.set("SessionDuration", 1500));
        QVERIFY(defaults.set("SessionProgress", QStringLiteral("not a number")));
        break;
    }
    }
}

// Where the store file sits under the scoped data home; the host finds it through the
// XDG_DATA_HOME set in Host.
QString storePath(const ScopedDataHome& home) {
    return home.path() + QStringLiteral("/orvne/defaults.sqlite3");
}

// The host as a child process with its store in `home`.
class Host {
public:
    // The host is started at once. Callers must check started() before sending, because a failed
    // start shows up only there.
    explicit Host(const ScopedDataHome& home, bool limitMemory = false) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only XDG_DATA_HOME is overridden, so the child reads and writes the temporary store, not
        // the user's.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        m_process.setProcessEnvironment(environment);
        if (limitMemory) {
            // 1 GiB of address space: an allocation of a length the host must refuse fails.
            m_process.setChildProcessModifier([] {
                const rlimit limit{1024L * 1024 * 1024, 1024L * 1024 * 1024};
                ::setrlimit(RLIMIT_AS, &limit);
            });
        }
        // ORVNE_EXTENSION_HOST is the built host's path, given at compile time; the host gets no
        // arguments.
        m_process.start(QStringLiteral(ORVNE_EXTENSION_HOST), {});
    }
    // A host still running when a test fails early is killed, so no child outlives its test or
    // keeps the store open.
    ~Host() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool started() { return m_process.waitForStarted(10000); }
    // Only queues the bytes. Nothing is read back here; replies are collected by reply() or
    // finish().
    void send(const QByteArray& bytes) { m_process.write(bytes); }

    // The next reply's body, or nothing when none came within the time allowed.
    std::optional<QByteArray> reply(int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            // Four bytes are needed before the length can be known; it is read in native order,
            // like header().
            if (m_buffer.size() >= 4) {
                quint32 length = 0;
                std::memcpy(&length, m_buffer.constData(), sizeof length);
                // Example: a buffer of 30 bytes whose length says 20 yields those 20 body bytes
                // and drops 24, leaving 6 bytes toward the next frame.
                if (m_buffer.size() >= qsizetype(4 + length)) {
                    const QByteArray body = m_buffer.mid(4, length);
                    m_buffer.remove(0, 4 + length);
                    return body;
                }
            }
            // Waits only when nothing is pending. With a timeout of 0 the deadline has already
            // passed, so a call returns nullopt as soon as no complete frame is buffered; finish()
            // relies on this to drain.
            if (m_process.bytesAvailable() == 0 &&
                (deadline.hasExpired() ||
                 !m_process.waitForReadyRead(int(deadline.remainingTime()))))
                return std::nullopt;
            m_buffer += m_process.readAllStandardOutput();
        }
    }

    // Closes the host's input and waits for it to end; every reply left is collected.
    bool finish() {
        // Closing the write channel is the end of input the host must notice; every test ends
        // through it.
        m_process.closeWriteChannel();
        const bool finished = m_process.waitForFinished(30000);
        // After the process has ended, everything it wrote is read at once. A complete frame goes
        // to m_remaining; any trailing partial frame stays in m_buffer.
        m_buffer += m_process.readAllStandardOutput();
        while (const auto body = reply(0))
            m_remaining.append(*body);
        return finished;
    }

    // Replies that no reply() call had taken before finish(); the tests expect this to be empty
    // unless a row counts replies.
    QList<QByteArray> remainingReplies() const { return m_remaining; }
    // Bytes on standard output that never formed a complete frame. Every test expects it to be
    // empty after finish().
    QByteArray unframedOutput() const { return m_buffer; }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    // Reads and empties the standard error buffer, so a second call returns only what came after
    // the first.
    QByteArray errorOutput() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
    // Standard output bytes read but not yet returned as replies.
    QByteArray m_buffer;
    // Filled only by finish().
    QList<QByteArray> m_remaining;
};

// Anything that is not a JSON object becomes a marker object with the first 200 bytes of the body.
// A QCOMPARE then fails, showing what came back, because no expected reply has that key.
QJsonObject parsed(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {{"unparsable reply", QString::fromUtf8(body.left(200))}};
    return document.object();
}

// The bytes of every regular file of the store's folder, by name; anything else (a link, a
// FIFO, a folder) by its name alone.
QMap<QString, QByteArray> storeFiles(const ScopedDataHome& home) {
    QMap<QString, QByteArray> files;
    const QDir folder(home.path() + QStringLiteral("/orvne"));
    for (const QFileInfo& entry :
         folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        // Links and special files are never opened, so the test itself cannot block on a FIFO or
        // read /dev/zero for ever.
        if (entry.isSymLink() || !entry.isFile()) {
            files.insert(entry.fileName(), "<not a regular file>");
            continue;
        }
        QFile file(entry.filePath());
        // A file that cannot be opened is left out of the map, so a later comparison shows it as
        // missing.
        if (file.open(QIODevice::ReadOnly))
            files.insert(entry.fileName(), file.readAll());
    }
    return files;
}

} // namespace

// Lets the Store enum be a column type for QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(Store)

class TestExtension : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersEachMessage_data();
    void answersEachMessage();
    void answersSeveralMessagesOnOneConnection();
    void findsAStoreCreatedWhileRunning();
    void endSessionLeavesTheStoreUnchanged_data();
    void endSessionLeavesTheStoreUnchanged();
    void endsAtTheEndOfInput_data();
    void endsAtTheEndOfInput();
    void hostileStoreIsNeverRead_data();
    void hostileStoreIsNeverRead();
    void answersInTimeWhileAnotherProgramHoldsTheStore_data();
    void answersInTimeWhileAnotherProgramHoldsTheStore();
    void readOnlyStoreGetsNoSideFiles();
};

void TestExtension::answersEachMessage_data() {
    QTest::addColumn<Store>("store");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("reply");

    const QByteArray running = json(runningDictionary());
    const QByteArray idle = json(idleDictionary());
    // The reply expected for input that is not exactly one valid JSON value, and for an echo
    // longer than largestReply.
    const QByteArray emptyEcho = R"({"echo":""})";
    // Valid only for messages that are themselves valid JSON, which all the rows using it are.
    const auto echo = [](const QByteArray& message) {
        return QByteArray(R"({"echo":)") + message + '}';
    };

    QTest::newRow("getGoals, running")
        << Store::Running << QByteArray(R"({"action":"getGoals"})") << running;
    QTest::newRow("getSessionStatus, running")
        << Store::Running << QByteArray(R"({"action":"getSessionStatus"})") << running;
    // Keys other than action do not change the answer.
    QTest::newRow("getGoals with other entries")
        << Store::Running << QByteArray(R"({"tabId":7,"action":"getGoals"})") << running;
    QTest::newRow("getGoals, idle")
        << Store::Idle << QByteArray(R"({"action":"getGoals"})") << idle;
    QTest::newRow("getSessionStatus, idle")
        << Store::Idle << QByteArray(R"({"action":"getSessionStatus"})") << idle;
    // The folder exists but no file: the host answers idle, and answersEachMessage also checks
    // that no file was created.
    QTest::newRow("getGoals, no store file")
        << Store::Missing << QByteArray(R"({"action":"getGoals"})") << idle;
    QTest::newRow("getGoals, values of other types")
        << Store::OddValues << QByteArray(R"({"action":"getGoals"})")
        << json({{"active", true},
                 {"goals", "42"},
                 {"sessionId", ""},
                 {"timeRemaining", 12.5},
                 {"duration", 1500},
                 {"progress", 0}});
    QTest::newRow("endSession") << Store::Running << QByteArray(R"({"action":"endSession"})")
                                << json(endedReply);

    // Valid JSON that is not an object with one of the exact action strings comes back whole under
    // "echo". This covers a different letter case, a number or null as the action, and JSON that
    // is not an object at all.
    const QList<QPair<const char*, QByteArray>> echoed = {
        {"action in other letter case", R"({"action":"GetGoals"})"},
        {"unknown action", R"({"action":"blockSite","url":"https://example.com/"})"},
        {"numeric action", R"({"action":3})"},
        {"null action", R"({"action":null})"},
        {"no action", R"({"goals":"Write report"})"},
        {"plain string", R"("getGoals")"},
        {"number", "42"},
        {"array", R"([{"action":"getGoals"}])"},
        {"JSON null", "null"},
        {"non-ASCII text", R"({"action":"lesen","goal":"Über 🎯 schreiben"})"},
    };
    for (const auto& [name, message] : echoed)
        QTest::newRow(name) << Store::Running << message << echo(message);

    // An empty body, a JSON value left unfinished, two values in a row, and bytes that are not
    // UTF-8 all get the empty echo.
    QTest::newRow("empty frame") << Store::Running << QByteArray() << emptyEcho;
    QTest::newRow("invalid JSON") << Store::Running << QByteArray(R"({"action":)") << emptyEcho;
    QTest::newRow("two JSON values")
        << Store::Running << QByteArray(R"({"action":"getGoals"},{"a":1})") << emptyEcho;
    QTest::newRow("invalid UTF-8") << Store::Running << QByteArray("\"\xff\xfe\"") << emptyEcho;

    // {"echo":"…"} adds 11 bytes to the text: the longest reply a browser accepts is echoed
    // whole, one byte more is replaced.
    const QByteArray fits = '"' + QByteArray(largestReply - 11, 'a') + '"';
    const QByteArray tooLong = '"' + QByteArray(largestReply - 10, 'a') + '"';
    QTest::newRow("reply of exactly 1 MiB") << Store::Running << fits << echo(fits);
    QTest::newRow("reply over 1 MiB") << Store::Running << tooLong << emptyEcho;
}

void TestExtension::answersEachMessage() {
    QFETCH(Store, store);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, reply);

    ScopedDataHome home;
    prepareStore(store);
    // prepareStore's QVERIFY ends only prepareStore, so the test must stop here itself.
    if (QTest::currentTestFailed())
        return;

    // A fresh host for each row: one message, one reply, then a clean end.
    Host host(home);
    QVERIFY(host.started());
    host.send(frame(message));
    const auto body = host.reply();
    QVERIFY(body);
    QVERIFY(body->size() <= largestReply);
    // Compared as parsed objects, so the host's key order and spacing are free.
    QCOMPARE(parsed(*body), parsed(reply));

    // After the reply the host must end by itself on end of input, with exit code 0, nothing more
    // on standard output and nothing on standard error.
    QVERIFY(host.finish());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QVERIFY(host.remainingReplies().isEmpty());
    QVERIFY(host.unframedOutput().isEmpty());
    QCOMPARE(host.errorOutput(), QByteArray());
    // Reading a missing store must not create the file.
    if (store == Store::Missing)
        QVERIFY(QDir(home.path() + QStringLiteral("/orvne")).isEmpty());
}

// One host answers several messages in order, however the bytes arrive, and reads the store again
// for each message.
void TestExtension::answersSeveralMessagesOnOneConnection() {
    ScopedDataHome home;
    publishRunning();
    Host host(home);
    QVERIFY(host.started());

    host.send(frame(R"({"action":"getGoals"})"));
    QCOMPARE(parsed(host.reply().value_or("")), runningDictionary());

    // Two frames in one write.
    host.send(frame(R"({"action":"hello"})") + frame(R"({"action":"endSession"})"));
    QCOMPARE(parsed(host.reply().value_or("")),
             QJsonObject({{"echo", QJsonObject{{"action", "hello"}}}}));
    QCOMPARE(parsed(host.reply().value_or("")), endedReply);

    // One frame in pieces, split inside the length and inside the body.
    const QByteArray split = frame(R"({"action":"getSessionStatus"})");
    // The pieces are 2 bytes (half the length), 10 bytes (the other 2 length bytes and 8 body
    // bytes), and the rest. The 50 ms waits let them arrive separately.
    for (const QByteArray& piece : {split.left(2), split.mid(2, 10), split.mid(12)}) {
        host.send(piece);
        QTest::qWait(50);
    }
    QCOMPARE(parsed(host.reply().value_or("")), runningDictionary());

    // The application goes idle while the connection stays open.
    QVERIFY(SharedSessionKeys::publishIdle(Defaults::standard()));
    host.send(frame(R"({"action":"getGoals"})"));
    QCOMPARE(parsed(host.reply().value_or("")), idleDictionary());

    QVERIFY(host.finish());
    QCOMPARE(host.exitCode(), 0);
    QVERIFY(host.remainingReplies().isEmpty());
    QVERIFY(host.unframedOutput().isEmpty());
}

// A host started before the application's first run answers idle without creating the store, then
// finds the file once it exists.
void TestExtension::findsAStoreCreatedWhileRunning() {
    ScopedDataHome home;
    Host host(home);
    QVERIFY(host.started());
    host.send(frame(R"({"action":"getGoals"})"));
    QCOMPARE(parsed(host.reply().value_or("")), idleDictionary());
    QVERIFY(!QFile::exists(storePath(home)));

    // The application starts for the first time and publishes a running session.
    publishRunning();
    host.send(frame(R"({"action":"getGoals"})"));
    QCOMPARE(parsed(host.reply().value_or("")), runningDictionary());
    QVERIFY(host.finish());
    QCOMPARE(host.exitCode(), 0);
}

void TestExtension::endSessionLeavesTheStoreUnchanged_data() {
    QTest::addColumn<bool>("applicationRunning");
    QTest::newRow("application running") << true;
    QTest::newRow("application quit during the countdown") << false;
}

void TestExtension::endSessionLeavesTheStoreUnchanged() {
    QFETCH(bool, applicationRunning);
    ScopedDataHome home;
    publishRunning();
    // resetStandard stands for the application quitting, which removes its journal before the host
    // reads.
    if (!applicationRunning)
        Defaults::resetStandard();
    const QMap<QString, QByteArray> before = storeFiles(home);
    QVERIFY(before.contains(QStringLiteral("defaults.sqlite3")));

    Host host(home);
    QVERIFY(host.started());
    // The getSessionStatus after endSession must still report running: the host answers endSession
    // without ending anything.
    host.send(frame(R"({"action":"getGoals"})") + frame(R"({"action":"endSession"})") +
              frame(R"({"action":"getSessionStatus"})"));
    QCOMPARE(parsed(host.reply().value_or("")), runningDictionary());
    QCOMPARE(parsed(host.reply().value_or("")), endedReply);
    QCOMPARE(parsed(host.reply().value_or("")), runningDictionary());
    QVERIFY(host.finish());
    QCOMPARE(host.exitCode(), 0);

    // The store file and its journal are byte for byte what the application left (readers
    // share the index of a running application's journal), and the host added no file.
    const QMap<QString, QByteArray> after = storeFiles(home);
    // Same names before and after, so the host added and removed no file. Only the -shm contents
    // are skipped.
    QCOMPARE(after.keys(), before.keys());
    for (auto file = before.cbegin(); file != before.cend(); ++file) {
        if (!file.key().endsWith(QLatin1String("-shm")))
            QVERIFY2(after.value(file.key()) == file.value(), qPrintable(file.key()));
    }
}

// Each row gives the whole input, how many replies must come before the host ends, its exit code,
// and whether it writes to standard error.
void TestExtension::endsAtTheEndOfInput_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("replies");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("complains"); // something on standard error

    const QByteArray getGoals = frame(R"({"action":"getGoals"})");
    QTest::newRow("input closed at once") << QByteArray() << 0 << 0 << false;
    QTest::newRow("input closed after a message") << getGoals << 1 << 0 << false;
    // A frame cut short at end of input is dropped without a message; only the complete frame
    // before it is answered.
    QTest::newRow("length cut short") << getGoals + header(30).left(2) << 1 << 0 << false;
    QTest::newRow("body cut short") << getGoals + header(30) + "{\"action\"" << 1 << 0 << false;
    // A length at the limit is accepted and its body waited for, even under the 1 GiB limit; end
    // of input then ends the host normally.
    QTest::newRow("largest length, body cut short")
        << header(largestAcceptedLength) + QByteArray(1000, ' ') << 0 << 0 << false;
    // A length one over the limit stops the host with exit code 1. The getGoals frame behind it is
    // never answered.
    QTest::newRow("length one over the limit")
        << getGoals + header(largestAcceptedLength + 1) + getGoals << 1 << 1 << true;
    // 0xFFFFFFFF is refused before anything is answered, so the getGoals behind it gets no reply.
    QTest::newRow("largest 32-bit length") << header(0xFFFFFFFFu) + getGoals << 0 << 1 << true;
}

void TestExtension::endsAtTheEndOfInput() {
    QFETCH(QByteArray, input);
    QFETCH(int, replies);
    QFETCH(int, exitCode);
    QFETCH(bool, complains);
    if (builtWithAddressSanitizer)
        QSKIP("The host runs with its address space limited, and a host built with "
              "AddressSanitizer cannot start under such a limit");

    ScopedDataHome home;
    publishRunning();
    // With 1 GiB of address space, the roughly 4 GiB asked for by the last row cannot be
    // allocated.
    Host host(home, /*limitMemory=*/true);
    QVERIFY(host.started());
    host.send(input);
    QVERIFY(host.finish());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), exitCode);
    QCOMPARE(host.remainingReplies().size(), replies);
    // Every reply that did come is the running dictionary, so a cut-off frame is never answered as
    // something else.
    for (const QByteArray& body : host.remainingReplies())
        QCOMPARE(parsed(body), runningDictionary());
    QVERIFY(host.unframedOutput().isEmpty());
    QCOMPARE(!host.errorOutput().isEmpty(), complains);
}

// Store paths the host must not open or read, each set up before the host starts. The host must
// answer idle without blocking and change nothing.
void TestExtension::hostileStoreIsNeverRead_data() {
    QTest::addColumn<QString>("store");
    QTest::newRow("a FIFO in place of the store") << QStringLiteral("fifo");
    QTest::newRow("a folder in place of the store") << QStringLiteral("folder");
    QTest::newRow("a link to a device") << QStringLiteral("device");
    QTest::newRow("a view named Defaults that never ends") << QStringLiteral("view");
    QTest::newRow("a FIFO in place of its journal") << QStringLiteral("journal");
    QTest::newRow("a FIFO in place of its index") << QStringLiteral("index");
}

void TestExtension::hostileStoreIsNeverRead() {
    QFETCH(QString, store);
    ScopedDataHome home;
    const QString path = storePath(home);
    const QByteArray encoded = QFile::encodeName(path);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (store == QLatin1String("fifo")) {
        // Opening a FIFO for reading blocks until a writer comes, and none ever does.
        QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
    } else if (store == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (store == QLatin1String("device")) {
        // A link to /dev/zero, which yields bytes for ever.
        QCOMPARE(::symlink("/dev/zero", encoded.constData()), 0);
    } else if (store == QLatin1String("view")) {
        // Another program's database whose "defaults" is a view that computes for ever.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(encoded.constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db,
                              "CREATE VIEW Defaults (key, value) AS "
                              "WITH RECURSIVE r (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                              "SELECT 'SessionActive', n FROM r WHERE n < 0",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
    } else {
        // Left as a crashed application leaves them, the journal and its index are read too.
        publishRunning();
        Defaults::resetStandard(); // the application quits; its journal goes
        const bool journal = store == QLatin1String("journal");
        // The FIFO takes the place of one side file, and an empty regular file the other, so both
        // side files exist.
        const QString fifo = path + (journal ? QStringLiteral("-wal") : QStringLiteral("-shm"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(writeFile(path + (journal ? QStringLiteral("-shm") : QStringLiteral("-wal")), {}));
    }
    // Taken after setup, so the comparison at the end shows only what the host changed.
    const QMap<QString, QByteArray> before = storeFiles(home);

    Host host(home);
    QVERIFY(host.started());
    host.send(frame(R"({"action":"getGoals"})") + frame(R"({"action":"getSessionStatus"})"));
    // Both answers are idle, so neither the first nor the second message made the host hang on the
    // store.
    QCOMPARE(parsed(host.reply().value_or("no reply")), idleDictionary());
    QCOMPARE(parsed(host.reply().value_or("no reply")), idleDictionary());
    QVERIFY(host.finish());
    QCOMPARE(host.exitCode(), 0);
    QVERIFY(host.remainingReplies().isEmpty());
    QCOMPARE(storeFiles(home), before);
}

void TestExtension::answersInTimeWhileAnotherProgramHoldsTheStore_data() {
    QTest::addColumn<int>("lock");
    QTest::newRow("an exclusive lock") << int(StoreLockHolder::Exclusive);
    QTest::newRow("the read marks of its index") << int(StoreLockHolder::ReadMarks);
}

void TestExtension::answersInTimeWhileAnotherProgramHoldsTheStore() {
    QFETCH(int, lock);
    ScopedDataHome home;
    publishRunning();
    // The application's own open store would stop the exclusive lock from being taken.
    if (lock == StoreLockHolder::Exclusive)
        Defaults::resetStandard(); // only one program may hold the store exclusively
    StoreLockHolder holder(storePath(home), StoreLockHolder::Kind(lock));
    QVERIFY(holder.isLocked());

    Host host(home);
    QVERIFY(host.started());
    // A host that waited for the store would need far longer for these five than allowed
    // here: each read gives up after ExtensionDefaults' time bound (one second), and the
    // host answers without the store.
    constexpr int requests = 5;
    QByteArray input;
    for (int i = 0; i < requests; ++i)
        input += frame(R"({"action":"getGoals"})");
    host.send(input);
    // One deadline for all five replies, not one each. remainingTime is clamped at 0 so an expired
    // deadline still tries once.
    QDeadlineTimer patience(30000);
    for (int i = 0; i < requests; ++i) {
        const auto body = host.reply(int(std::max<qint64>(0, patience.remainingTime())));
        QVERIFY2(body, qPrintable(QStringLiteral("reply %1 did not come in time").arg(i + 1)));
        QCOMPARE(parsed(*body), idleDictionary());
    }
    // Still locked, so every answer came while the other program held the store, not after it let
    // go.
    QVERIFY(holder.isLocked());

    // Once the other program lets go, the store is read again.
    holder.release();
    QJsonObject reply;
    // Each try sends one frame and reads one reply, keeping requests and replies paired. The
    // lambda runs until the running values come back, for at most 60 s.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            host.send(frame(R"({"action":"getGoals"})"));
            reply = parsed(host.reply().value_or("no reply"));
            return reply == runningDictionary();
        }(),
        60000);
    QVERIFY(host.finish());
    QCOMPARE(host.exitCode(), 0);
}

void TestExtension::readOnlyStoreGetsNoSideFiles() {
    // obeyFilePermissions ran before main; when it failed, chmod would not keep this process from
    // writing.
    if (!s_permissionsApply)
        QSKIP("file permissions do not apply to this process (root whose capabilities could not "
              "be dropped), so a store cannot be made read-only");
    ScopedDataHome home;
    publishRunning();
    // Without the application, only the main store file is left, as the key check below confirms.
    Defaults::resetStandard(); // the application quits; its journal goes
    const QByteArray path = QFile::encodeName(storePath(home));
    QCOMPARE(::chmod(path.constData(), 0444), 0);
    // Makes the file writable again even if a check below returns early.
    const auto restore = qScopeGuard([&] { ::chmod(path.constData(), 0644); });
    const QMap<QString, QByteArray> before = storeFiles(home);
    QCOMPARE(before.keys(), QStringList{QStringLiteral("defaults.sqlite3")});

    Host host(home);
    QVERIFY(host.started());
    host.send(frame(R"({"action":"getGoals"})"));
    // A read-only store is still read, and it holds the running session.
    QCOMPARE(parsed(host.reply().value_or("no reply")), runningDictionary());
    QVERIFY(host.finish());
    // No journal or index file appeared beside the read-only store.
    QCOMPARE(storeFiles(home), before);

    // The user makes the store writable again: nothing the host left keeps it read-only.
    QCOMPARE(::chmod(path.constData(), 0644), 0);
    // Both writes must succeed once the mode is 0644 again.
    QVERIFY(Defaults::standard().set(QStringLiteral("written afterwards"), 1));
    QVERIFY(SharedSessionKeys::publishIdle(Defaults::standard()));
}

// Runs the tests with a QCoreApplication; s_permissionsApply has already been set by then.
QTEST_GUILESS_MAIN(TestExtension)
#include "tst_extension.moc"
