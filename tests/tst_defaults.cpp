#include "Platform/Defaults.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <sqlite3.h>

class TestDefaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storesEachTypeAsItself();
    void typedReadsCoerceAndDefault_data();
    void typedReadsCoerceAndDefault();
    void transactionIsAllOrNothingForReaders();
    void standardStoreFollowsXdgDataHome();
};

void TestDefaults::storesEachTypeAsItself() {
    ScopedDataHome home;
    Defaults store(home.path() + "/a.sqlite3");
    QVERIFY(store.isOpen());
    QVERIFY(store.set("i", 1));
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
    QVERIFY(store.remove("never-there"));
}

void TestDefaults::typedReadsCoerceAndDefault_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("asBool");
    QTest::addColumn<qint64>("asInteger");
    QTest::addColumn<double>("asDouble");
    QTest::addColumn<QString>("asString"); // "<none>" for nothing

    QTest::newRow("absent") << QVariant() << false << qint64(0) << 0.0 << "<none>";
    QTest::newRow("integer 1") << QVariant(1) << true << qint64(1) << 1.0 << "1";
    QTest::newRow("integer 0") << QVariant(0) << false << qint64(0) << 0.0 << "0";
    QTest::newRow("real") << QVariant(2.75) << true << qint64(2) << 2.75 << "2.75";
    QTest::newRow("text number") << QVariant("12.5") << true << qint64(12) << 12.5 << "12.5";
    QTest::newRow("text yes") << QVariant("YES") << true << qint64(0) << 0.0 << "YES";
    QTest::newRow("blob") << QVariant(QByteArray("x")) << false << qint64(0) << 0.0 << "<none>";
}

void TestDefaults::typedReadsCoerceAndDefault() {
    QFETCH(QVariant, stored);
    QFETCH(bool, asBool);
    QFETCH(qint64, asInteger);
    QFETCH(double, asDouble);
    QFETCH(QString, asString);

    ScopedDataHome home;
    Defaults store(home.path() + "/b.sqlite3");
    if (stored.isValid())
        QVERIFY(store.set("k", stored));
    QCOMPARE(store.boolean("k"), asBool);
    QCOMPARE(store.integer("k"), asInteger);
    QCOMPARE(store.doubleValue("k"), asDouble);
    QCOMPARE(store.string("k").value_or(QStringLiteral("<none>")), asString);
}

void TestDefaults::transactionIsAllOrNothingForReaders() {
    ScopedDataHome home;
    const QString path = home.path() + "/shared.sqlite3";
    Defaults writer(path);
    Defaults reader(path); // a second connection, as another process would have

    QVERIFY(writer.set("keep", QStringLiteral("untouched")));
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
    QCOMPARE(sqlite3_exec(other,
                          "CREATE TRIGGER refuse_d BEFORE INSERT ON defaults WHEN NEW.key = 'D' "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(other);
    QVERIFY(!writer.write(
        {{"A", 10}, {"B", QStringLiteral("changed")}, {"keep", QVariant()}, {"D", 4}}));
    QCOMPARE(reader.integer("A"), 1);
    QCOMPARE(*reader.string("B"), QStringLiteral("two"));
    QCOMPARE(*reader.string("keep"), QStringLiteral("untouched"));
    QCOMPARE(reader.keys(), QStringList({"A", "B", "C", "keep"}));
}

void TestDefaults::standardStoreFollowsXdgDataHome() {
    ScopedDataHome home;
    QCOMPARE(Defaults::standardPath(), home.path() + "/orvne/defaults.sqlite3");
    QVERIFY(Defaults::standard().set("x", 5));
    QVERIFY(QFile::exists(home.path() + "/orvne/defaults.sqlite3"));
    Defaults::resetStandard();
    QCOMPARE(Defaults::standard().integer("x"), 5);
}

QTEST_GUILESS_MAIN(TestDefaults)
#include "tst_defaults.moc"
