/*
 * Exercises Defaults, a key-value store kept in an SQLite file, together with a HistoryStore that
 * shares the file. Each test creates its stores under a ScopedDataHome. Values go in through set,
 * write and replaceRecord, and come back through the typed getters, readRecord and keys. A second
 * connection shows what other readers see. The last test takes the file away under open stores,
 * then checks the failure reports and the failed signal, and that attach and reopen carry on with
 * the file now at the path.
 */
#include "Models/HistoryStore.h"
#include "Platform/Defaults.h"
#include "support/StoreFiles.h"
#include "support/TestSupport.h"

#include <QJsonObject>
#include <QtTest>

#include <sqlite3.h>

// QTest::addColumn needs the status enum registered as a metatype before a data row can carry it.
Q_DECLARE_METATYPE(Defaults::RecordStatus)

class TestDefaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storesEachTypeAsItself();
    void typedReadsCoerceAndDefault_data();
    void typedReadsCoerceAndDefault();
    void jsonRecordReadSaysWhatIsStored_data();
    void jsonRecordReadSaysWhatIsStored();
    void replacingRecordKeepsUnreadableValueAsStored();
    void transactionIsAllOrNothingForReaders();
    void standardStoreFollowsXdgDataHome();
    void fileGoneWhileInUseFailsTheWrite_data();
    void fileGoneWhileInUseFailsTheWrite();
};

void TestDefaults::storesEachTypeAsItself() {
    ScopedDataHome home;
    Defaults store(home.path() + "/a.sqlite3");
    QVERIFY(store.isOpen());
    QVERIFY(store.set("i", 1));
    // A bool is kept as an integer, so below it reads back as 1.
    QVERIFY(store.set("b", true));
    QVERIFY(store.set("d", 1500.0));
    QVERIFY(store.set("s", QStringLiteral("héllo")));
    QVERIFY(store.set("blob", QByteArray("{\"a\":1}")));

    QCOMPARE(store.value("i")->typeId(), QMetaType::LongLong);
    QCOMPARE(store.value("b")->toLongLong(), 1);
    QCOMPARE(store.value("d")->typeId(), QMetaType::Double);
    QCOMPARE(store.value("d")->toDouble(), 1500.0);
    QCOMPARE(store.value("s")->toString(), QStringLiteral("héllo"));
    QCOMPARE(store.value("blob")->typeId(), QMetaType::QByteArray);
    QCOMPARE(*store.data("blob"), QByteArray("{\"a\":1}"));
    QVERIFY(!store.value("missing"));

    QVERIFY(store.remove("s"));
    QVERIFY(!store.contains("s"));
    // Removing a key that was never stored still reports success.
    QVERIFY(store.remove("never-there"));
}

void TestDefaults::typedReadsCoerceAndDefault_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("asBool");
    QTest::addColumn<qint64>("asInteger");
    QTest::addColumn<double>("asDouble");
    QTest::addColumn<QString>("asString");  // "<none>" for nothing
    QTest::addColumn<QString>("asSetting"); // "<none>" for nothing

    // Each row lists what one stored value reads as through every typed getter; a missing key
    // falls back to false, 0, 0.0 and no string.
    QTest::newRow("absent") << QVariant() << false << qint64(0) << 0.0 << "<none>"
                            << "<none>";
    QTest::newRow("integer 1") << QVariant(1) << true << qint64(1) << 1.0 << "1"
                               << "1";
    QTest::newRow("integer 0") << QVariant(0) << false << qint64(0) << 0.0 << "0"
                               << "0";
    QTest::newRow("real") << QVariant(2.75) << true << qint64(2) << 2.75 << "2.75"
                          << "2.75";
    // Numeric text is coerced: 12.5 reads as true, as 12 and as 12.5.
    QTest::newRow("text number") << QVariant("12.5") << true << qint64(12) << 12.5 << "12.5"
                                 << "12.5";
    // Non-numeric text counts as true but reads as zero for both number getters.
    QTest::newRow("text yes") << QVariant("YES") << true << qint64(0) << 0.0 << "YES"
                              << "YES";
    // string returns the text exactly as stored, while setting trims the blanks and line break
    // around it; neither counts it as true.
    QTest::newRow("padded text") << QVariant(" host:8080\n") << false << qint64(0) << 0.0
                                 << " host:8080\n"
                                 << "host:8080";
    // A blob yields no string and no setting.
    QTest::newRow("blob") << QVariant(QByteArray("x")) << false << qint64(0) << 0.0 << "<none>"
                          << "<none>";
}

void TestDefaults::typedReadsCoerceAndDefault() {
    QFETCH(QVariant, stored);
    QFETCH(bool, asBool);
    QFETCH(qint64, asInteger);
    QFETCH(double, asDouble);
    QFETCH(QString, asString);
    QFETCH(QString, asSetting);

    ScopedDataHome home;
    Defaults store(home.path() + "/b.sqlite3");
    // The absent row stores nothing, so the getters meet a missing key.
    if (stored.isValid())
        QVERIFY(store.set("k", stored));
    QCOMPARE(store.boolean("k"), asBool);
    QCOMPARE(store.integer("k"), asInteger);
    QCOMPARE(store.doubleValue("k"), asDouble);
    QCOMPARE(store.string("k").value_or(QStringLiteral("<none>")), asString);
    QCOMPARE(store.setting("k").value_or(QStringLiteral("<none>")), asSetting);
}

namespace {

// A record of the test's own: an object with a number "n".
std::optional<int> numberRecord(const QJsonValue& value) {
    // Anything other than an object whose n is a number is refused, and readRecord then reports
    // Unreadable.
    if (!value.isObject() || !value[QStringLiteral("n")].isDouble())
        return std::nullopt;
    return value[QStringLiteral("n")].toInt();
}

} // namespace

void TestDefaults::jsonRecordReadSaysWhatIsStored_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<Defaults::RecordStatus>("status");
    QTest::addColumn<int>("number");

    using S = Defaults::RecordStatus;
    // JSON held as either a blob or text decodes. Numbers, empty or cut-off bytes, a bare number
    // and JSON that numberRecord refuses are all Unreadable, never Absent.
    QTest::newRow("absent") << QVariant() << S::Absent << 0;
    QTest::newRow("blob") << QVariant(QByteArray(R"({"n":3})")) << S::Found << 3;
    QTest::newRow("text") << QVariant(QStringLiteral(R"({"n":4})")) << S::Found << 4;
    QTest::newRow("integer") << QVariant(7) << S::Unreadable << 0;
    QTest::newRow("real") << QVariant(7.5) << S::Unreadable << 0;
    QTest::newRow("empty blob") << QVariant(QByteArray("")) << S::Unreadable << 0;
    QTest::newRow("cut short") << QVariant(QByteArray(R"({"n":)")) << S::Unreadable << 0;
    QTest::newRow("bare number") << QVariant(QByteArray("3")) << S::Unreadable << 0;
    QTest::newRow("refused by decoder")
        << QVariant(QByteArray(R"([{"n":3}])")) << S::Unreadable << 0;
}

// The application's connection and a caller's own connection (as the history's move of its
// older form uses) read the same stored value the same way.
void TestDefaults::jsonRecordReadSaysWhatIsStored() {
    QFETCH(QVariant, stored);
    QFETCH(Defaults::RecordStatus, status);
    QFETCH(int, number);

    ScopedDataHome home;
    const QString path = home.path() + "/r.sqlite3";
    Defaults store(path);
    if (stored.isValid())
        QVERIFY(store.set("k", stored));

    const auto read = store.readRecord("k", &numberRecord);
    QCOMPARE(read.status, status);
    // Only a Found read carries a value.
    QCOMPARE(read.value.has_value(), status == Defaults::RecordStatus::Found);
    if (read.value)
        QCOMPARE(*read.value, number);

    sqlite3* db = nullptr;
    // The static readRecord takes a raw sqlite3 handle; a separate connection to the same file
    // must give the same status and value.
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const auto closeDb = qScopeGuard([&] { sqlite3_close(db); });
    const auto direct = Defaults::readRecord(db, "k", &numberRecord);
    QCOMPARE(direct.status, status);
    QCOMPARE(direct.value, read.value);
}

void TestDefaults::replacingRecordKeepsUnreadableValueAsStored() {
    ScopedDataHome home;
    Defaults store(home.path() + "/w.sqlite3");
    const QDateTime now(QDate(2026, 3, 2), QTime(10, 0, 0, 250), QTimeZone::utc());
    // The key under which an unreadable old value is set aside, derived from the key and the given
    // time.
    const QString aside = Defaults::asideBase("k", now);
    const QJsonObject record{{QStringLiteral("n"), 5}};

    // Nothing stored, nothing to store: no row appears.
    QVERIFY(store.replaceRecord("k", QJsonValue(QJsonValue::Undefined), &numberRecord, now));
    QVERIFY(store.keys().isEmpty());

    // A readable old value is simply replaced, as a compact blob.
    QVERIFY(store.set("k", QStringLiteral(R"({"n":1})")));
    QVERIFY(store.replaceRecord("k", record, &numberRecord, now));
    // The JSON text is replaced by the encoded record, which is now stored as bytes rather than
    // text.
    QCOMPARE(store.value("k")->typeId(), QMetaType::QByteArray);
    QCOMPARE(*store.data("k"), QByteArray(R"({"n":5})"));
    QCOMPARE(store.keys(), QStringList{"k"});

    // An unreadable one is kept with its stored type, the new record beside it.
    QVERIFY(store.set("k", 42));
    // 42 decodes to no record, so it moves to the aside key as an integer and k receives the new
    // record.
    QVERIFY(store.replaceRecord("k", record, &numberRecord, now));
    QCOMPARE(store.value(aside)->typeId(), QMetaType::LongLong);
    QCOMPARE(store.integer(aside), 42);
    QCOMPARE(store.readRecord("k", &numberRecord).value, std::optional<int>(5));

    // Removing an unreadable value keeps it too, under the next free name.
    QVERIFY(store.set("k", QStringLiteral("[1]")));
    QVERIFY(store.replaceRecord("k", QJsonValue(QJsonValue::Undefined), &numberRecord, now));
    QVERIFY(!store.contains("k"));
    // The aside key already holds 42, so [1] goes to the aside key with -2 appended.
    QCOMPARE(*store.string(aside + "-2"), QStringLiteral("[1]"));
    QCOMPARE(store.keys(), QStringList({aside, aside + "-2"}));
}

void TestDefaults::transactionIsAllOrNothingForReaders() {
    ScopedDataHome home;
    const QString path = home.path() + "/shared.sqlite3";
    Defaults writer(path);
    Defaults reader(path); // a second connection, as another process would have

    QVERIFY(writer.set("keep", QStringLiteral("untouched")));
    // An entry holding an empty QVariant deletes its key, so gone never appears among the keys.
    QVERIFY(
        writer.write({{"A", 1}, {"B", QStringLiteral("two")}, {"C", 3.0}, {"gone", QVariant()}}));
    QCOMPARE(reader.integer("A"), 1);
    QCOMPARE(*reader.string("B"), QStringLiteral("two"));
    QCOMPARE(reader.doubleValue("C"), 3.0);
    QCOMPARE(*reader.string("keep"), QStringLiteral("untouched"));
    QCOMPARE(reader.keys(), QStringList({"A", "B", "C", "keep"}));

    // A group whose last entry fails leaves readers with none of it.
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    // The trigger aborts any insert of key D, so the last entry of the next group fails.
    QCOMPARE(sqlite3_exec(other,
                          "CREATE TRIGGER refuse_d BEFORE INSERT ON defaults WHEN NEW.key = 'D' "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(other);
    // Every earlier entry of this group changes or deletes a key, yet the reads below show that
    // all of them rolled back.
    QVERIFY(!writer.write(
        {{"A", 10}, {"B", QStringLiteral("changed")}, {"keep", QVariant()}, {"D", 4}}));
    QCOMPARE(reader.integer("A"), 1);
    QCOMPARE(*reader.string("B"), QStringLiteral("two"));
    QCOMPARE(*reader.string("keep"), QStringLiteral("untouched"));
    QCOMPARE(reader.keys(), QStringList({"A", "B", "C", "keep"}));
}

void TestDefaults::standardStoreFollowsXdgDataHome() {
    ScopedDataHome home;
    // The path is the data home this test sets, followed by orvne/defaults.sqlite3.
    QCOMPARE(Defaults::standardPath(), home.path() + "/orvne/defaults.sqlite3");
    QVERIFY(Defaults::standard().set("x", 5));
    QVERIFY(QFile::exists(home.path() + "/orvne/defaults.sqlite3"));
    // Dropping the shared instance makes the next standard() open the file afresh, so the 5 must
    // come from disk.
    Defaults::resetStandard();
    QCOMPARE(Defaults::standard().integer("x"), 5);
}

void TestDefaults::fileGoneWhileInUseFailsTheWrite_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("removed") << "removed";
    QTest::newRow("renamed over") << "renamed over";
}

// A store whose file is no longer at its path (removed, or another file renamed over it) would
// write on into a file that is gone: its next write, of the key-value store or the history, is a
// failure rather than done.
void TestDefaults::fileGoneWhileInUseFailsTheWrite() {
    QFETCH(QString, how);
    ScopedDataHome home;
    const QString path = home.path() + "/store.sqlite3";
    Defaults store(path);
    HistoryStore history(path);
    const SessionHistoryEntry entry{.sessionDate = QDateTime::currentDateTimeUtc(),
                                    .goals = {SessionGoal{QUuid::createUuid(), "a", {}}},
                                    .duration = 1500};
    QVERIFY(store.set("before", 1));
    QVERIFY(history.save(entry).written);

    // takeStoreFileAway either deletes the file or renames another file over it, as how says.
    QVERIFY(takeStoreFileAway(path, how));
    QSignalSpy failed(&store, &Defaults::failed);
    // The first write after the loss fails and records its reason in failure().
    QVERIFY(!store.set("after", 1));
    QCOMPARE(store.failure(), QStringLiteral("its file was removed or replaced while in use"));
    // The failed signal may arrive later, so QTRY waits; it arrives exactly once.
    QTRY_COMPARE(failed.count(), 1);
    // The HistoryStore on the same path fails as well, wrapping the same reason in its own
    // message.
    QVERIFY(!history.save(entry).written);
    QCOMPARE(history.failure(),
             QStringLiteral("its history could not be written (its file was removed or replaced "
                            "while in use)"));

    // Tried again: the file at the path now, never read through the journal of the one before.
    history.attach(store);
    // The history is attached to the store, then the store reopens on whatever file is now at the
    // path.
    QVERIFY(store.reopen());
    // Only the file renamed over the old one holds replacement = 1; after a removal, the reopened
    // file has neither key.
    QCOMPARE(store.integer("replacement"), how == "renamed over" ? 1 : 0);
    QVERIFY(!store.contains("before"));
    QVERIFY(history.save(entry).written);
    // There is one row, because the save made before the loss went into the old file.
    QCOMPARE(storedHistoryRows(path).size(), 1);
    QVERIFY(store.set("after", 1));
    // A new connection confirms that the write reached the file now at the path.
    Defaults reader(path);
    QCOMPARE(reader.integer("after"), 1);
    QCOMPARE(reader.integer("replacement"), how == "renamed over" ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestDefaults)
#include "tst_defaults.moc"
