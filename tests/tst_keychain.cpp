/*
 * Tests KeychainManager against the Secret Service on the session bus: round trips and
 * replacement, empty text, missing items, refusal of text with NUL, values that are not text,
 * separation from other services, and answers delivered through the event loop. The usual path
 * goes through KeychainWait's blocking helpers. secret-tool inspects or plants items directly
 * under the attributes from itemAttributes, so every check sees what the keychain layer really
 * filed. init clears the five test accounts before each test. One test starts this executable
 * again under dbus-run-session with a silent service; main sees kSilentMode and runs
 * runAgainstSilentService, whose exit code is the verdict.
 */
#include "Services/KeychainManager.h"
#include "support/KeychainSupport.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <optional>

#include <qt6keychain/keychain.h>

namespace {

// Goes into the "server" attribute of itemAttributes; it has to match the service KeychainManager
// files under, or the secret-tool lookups below find nothing.
const QString kService = QStringLiteral("com.orvne.app");
// The only argument that switches main into child mode; the parent passes it when it starts this
// program under the silent service.
constexpr const char* kSilentMode = "--against-silent-service";

// Child mode: the event loop keeps running while the silent service is asked, and the
// keychain's answer, when the bus gives up on the call, is a failure and not a key.
int runAgainstSilentService(int argc, char** argv) {
    // The child needs its own application object, because main returns into this function before
    // it creates one.
    QCoreApplication app(argc, argv);
    QElapsedTimer elapsed;
    elapsed.start();
    int ticks = 0;
    QTimer ticker;
    // Every tick is proof that the event loop was not blocked while the load waited on the bus.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    std::optional<KeychainManager::Result> answer;
    KeychainManager::loadAsync(QStringLiteral("GeminiAPIKey"), &app,
                               [&](const KeychainManager::Result& result) {
                                   answer = result;
                                   app.quit();
                               });
    // Read straight after the call: a value here would mean the callback ran synchronously, which
    // the child counts as a failure.
    const bool answeredInsideTheCall = answer.has_value();
    // Fallback quit after 120 s so the child ends even with no answer; the parent allows 180 s,
    // which is longer.
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    app.exec();
    const qint64 ms = elapsed.elapsed();
    std::printf("load against a silent Secret Service: %s after %lld ms, %d ticks meanwhile\n",
                !answer        ? "no answer"
                : answer->ok() ? "a value"
                               : "a failure",
                static_cast<long long>(ms), ticks);
    // Ticks keep coming while the call waits: at least one every second or so.
    const bool live = ticks >= ms / 1000;
    // Exit 0 only when all four hold: an answer came, it is a failure, it came after the call
    // returned, and the loop stayed live.
    return answer && !answer->ok() && !answeredInsideTheCall && live ? 0 : 1;
}

// Runs secret-tool with the given arguments and standard input; returns its exit code and
// standard output.
std::pair<int, QByteArray> secretTool(const QStringList& arguments, const QByteArray& input = {}) {
    // waitForFinished uses Qt's default 30 s limit. A program that cannot be started gives {-1,
    // empty}, which no check here accepts as success.
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    if (!process.waitForStarted())
        return {-1, {}};
    // Closing the write channel ends standard input, so a store that reads its secret from stdin
    // sees the whole value and stops reading.
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished();
    return {process.exitCode(), process.readAllStandardOutput()};
}

// The attributes under which the keychain layer files an item.
QStringList itemAttributes(const QString& service, const QString& account) {
    // Alternating name and value pairs, in the form secret-tool takes them on its command line.
    return {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"),
            QStringLiteral("user"),       account,
            QStringLiteral("server"),     service};
}

} // namespace

class KeychainTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test starts with none of these accounts present; removing an account that is absent
    // also reports ok, as missingItem shows.
    void init() {
        for (const auto& account : {u"RoundTrip", u"Empty", u"Missing", u"Foreign", u"Other"})
            QVERIFY(KeychainWait::remove(QString::fromUtf16(account)).ok());
    }

    void roundTripAndReplace() {
        const QString account = QStringLiteral("RoundTrip");
        QVERIFY(KeychainWait::save(account, QStringLiteral("first-key")).ok());
        QCOMPARE(KeychainWait::load(account).text, QStringLiteral("first-key"));

        // Non-ASCII text, so the byte check below proves that UTF-8 survives the round trip.
        const QString second = QStringLiteral("zweiter Schlüssel ✓");
        QVERIFY(KeychainWait::save(account, second).ok());
        const KeychainManager::Result loaded = KeychainWait::load(account);
        QCOMPARE(loaded.status, KeychainManager::Status::Ok);
        QCOMPARE(loaded.text, second);

        // Exactly one item holds the value, and it is the second text, as UTF-8 bytes.
        auto [code, out] = secretTool(QStringList{QStringLiteral("search"), QStringLiteral("--all")}
                                      << itemAttributes(kService, account));
        QCOMPARE(code, 0);
        // Counting the secret lines in the output proves the second save replaced the item instead
        // of adding another.
        QCOMPARE(out.count("secret = "), 1);
        auto [lookupCode, secret] =
            secretTool(QStringList{QStringLiteral("lookup")} << itemAttributes(kService, account));
        QCOMPARE(lookupCode, 0);
        // lookup prints the stored bytes, so this compares the raw value with the UTF-8 encoding.
        QCOMPARE(secret, second.toUtf8());

        QVERIFY(KeychainWait::remove(account).ok());
        QCOMPARE(KeychainWait::load(account).status, KeychainManager::Status::NotFound);
    }

    // The main-thread forms answer through the event loop, with the keychain's own verdict,
    // and never call a receiver that is gone.
    void asynchronousFormsAnswerLater() {
        const QString account = QStringLiteral("RoundTrip");
        QObject context;
        std::optional<KeychainManager::Result> saved, loaded, deleted, missing, refused;
        KeychainManager::saveAsync(account, QStringLiteral("async-key"), &context,
                                   [&](const auto& r) { saved = r; });
        // The callback has not run yet, so saveAsync only answers later from the event loop.
        QVERIFY(!saved); // nothing is answered inside the call
        QTRY_VERIFY(saved);
        QVERIFY(saved->ok());
        KeychainManager::loadAsync(account, &context, [&](const auto& r) { loaded = r; });
        QTRY_VERIFY(loaded);
        QVERIFY(loaded->ok());
        QCOMPARE(loaded->text, QStringLiteral("async-key"));
        // The literal holds an embedded NUL; like the synchronous form, this save ends as Failed.
        KeychainManager::saveAsync(account, QStringLiteral("a\0b"), &context,
                                   [&](const auto& r) { refused = r; });
        QVERIFY(!refused);
        QTRY_VERIFY(refused);
        QCOMPARE(refused->status, KeychainManager::Status::Failed);
        KeychainManager::deleteAsync(account, &context, [&](const auto& r) { deleted = r; });
        QTRY_VERIFY(deleted);
        QVERIFY(deleted->ok());
        KeychainManager::loadAsync(account, &context, [&](const auto& r) { missing = r; });
        QTRY_VERIFY(missing);
        QCOMPARE(missing->status, KeychainManager::Status::NotFound);

        // The context object is destroyed before the event loop runs, so this load's answer must
        // find no receiver.
        bool called = false;
        {
            QObject gone;
            KeychainManager::loadAsync(account, &gone, [&](const auto&) { called = true; });
        }
        // missing is still set from the step above, so resetting it in this callback marks that a
        // later job has answered.
        KeychainManager::loadAsync(account, &context, [&](const auto&) { missing.reset(); });
        QTRY_VERIFY(!missing); // a later job has answered, so the earlier one has too
        QVERIFY(!called);
    }

    void emptyTextIsStoredAsEmptyText() {
        const QString account = QStringLiteral("Empty");
        // A null QString is saved as well; it loads back as Ok with empty text, not as NotFound.
        QVERIFY(KeychainWait::save(account, QString()).ok());
        const KeychainManager::Result loaded = KeychainWait::load(account);
        QCOMPARE(loaded.status, KeychainManager::Status::Ok);
        QVERIFY(loaded.text.isEmpty());
    }

    void missingItem() {
        const QString account = QStringLiteral("Missing");
        QCOMPARE(KeychainWait::load(account).status, KeychainManager::Status::NotFound);
        QVERIFY(KeychainWait::remove(account).ok());
        // A second removal of an absent item still succeeds, so removing is repeatable.
        QVERIFY(KeychainWait::remove(account).ok());
    }

    void textWithNulIsRefused() {
        const QString account = QStringLiteral("RoundTrip");
        QVERIFY(KeychainWait::save(account, QStringLiteral("kept")).ok());
        // Text with a NUL is refused as a whole: the earlier value "kept" stays, as the next line
        // checks.
        QCOMPARE(KeychainWait::save(account, QStringLiteral("cut") + QChar(u'\0') + "off").status,
                 KeychainManager::Status::Failed);
        QCOMPARE(KeychainWait::load(account).text, QStringLiteral("kept"));
    }

    void valueThatIsNotUtf8LoadsAsNothing() {
        const QString account = QStringLiteral("Foreign");
        // Another program files raw bytes under the same service and account.
        auto [code, out] =
            secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=foreign")}
                           << itemAttributes(kService, account) << QStringLiteral("type")
                           << QStringLiteral("plaintext"),
                       QByteArray("\xff\xfe not text \xc3\x28"));
        QCOMPARE(code, 0);
        auto [lookupCode, raw] =
            secretTool(QStringList{QStringLiteral("lookup")} << itemAttributes(kService, account));
        QCOMPARE(lookupCode, 0);
        // lookup returns the planted bytes unchanged, so the item really holds raw data and not
        // text.
        QVERIFY(raw.startsWith("\xff\xfe"));

        // A value that cannot be read as text loads as Failed, and not as Ok with garbled text or
        // as NotFound.
        QCOMPARE(KeychainWait::load(account).status, KeychainManager::Status::Failed);

        // The same bytes written through the binary form of the keychain layer.
        QVERIFY(KeychainWait::remove(account).ok());
        // Writes through QtKeychain directly, without going through KeychainManager, under the
        // same service and key.
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setKey(account);
        // The explicit length of 3 keeps all the bytes in the value.
        job->setBinaryData(QByteArray("\x80\x81\xff", 3));
        QSignalSpy finished(job, &QKeychain::Job::finished);
        job->start();
        QVERIFY(finished.wait());
        QCOMPARE(job->error(), QKeychain::NoError);
        QCOMPARE(KeychainWait::load(account).status, KeychainManager::Status::Failed);
    }

    void unansweringSecretServiceDoesNotHang() {
        // A private bus whose Secret Service takes every call and never answers; this program
        // runs there once more, in the mode of runAgainstSilentService below.
        QProcess process;
        // Forwarded channels let the child's printf line show up in this test's output.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral("dbus-run-session"),
                      {QStringLiteral("--"), fixturePath(QStringLiteral("silent_secret_service")),
                       QCoreApplication::applicationFilePath(), QString::fromLatin1(kSilentMode)});
        // 180 s is more than the child's own 120 s fallback, so a slow answer still ends in a
        // verdict here.
        QVERIFY(process.waitForFinished(180000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    void itemsOfOtherServicesAreSeparate() {
        const QString account = QStringLiteral("Other");
        QVERIFY(KeychainWait::save(account, QStringLiteral("ours")).ok());

        auto [code, out] = secretTool(QStringList{QStringLiteral("lookup")} << itemAttributes(
                                          QStringLiteral("org.example.other"), account));
        // Before anything of the other service is stored, a lookup under its name finds nothing.
        // Our save is filed only under kService.
        QVERIFY(code != 0);
        QVERIFY(out.isEmpty());

        // An item of another service under the same account neither shows nor is touched.
        auto [storeCode, unused] =
            secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=other")}
                           << itemAttributes(QStringLiteral("org.example.other"), account)
                           << QStringLiteral("type") << QStringLiteral("plaintext"),
                       QByteArray("theirs"));
        QCOMPARE(storeCode, 0);
        QCOMPARE(KeychainWait::load(account).text, QStringLiteral("ours"));
        QVERIFY(KeychainWait::remove(account).ok());
        QCOMPARE(KeychainWait::load(account).status, KeychainManager::Status::NotFound);
        auto [theirCode, theirs] =
            secretTool(QStringList{QStringLiteral("lookup")}
                       << itemAttributes(QStringLiteral("org.example.other"), account));
        QCOMPARE(theirCode, 0);
        // The other service's item is intact after our remove, so deleting matched on the server
        // attribute too.
        QCOMPARE(theirs, QByteArray("theirs"));
    }
};

int main(int argc, char** argv) {
    // Child mode returns before enterPrivateTestSession and the test suite run, and works on the
    // bus that dbus-run-session gave it.
    if (argc == 2 && std::strcmp(argv[1], kSilentMode) == 0)
        return runAgainstSilentService(argc, argv);
    enterPrivateTestSession();
    QCoreApplication app(argc, argv);
    KeychainTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_keychain.moc"
