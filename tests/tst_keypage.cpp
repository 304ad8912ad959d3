/*
 * Table test for KeyPage::url: each row may store a host setting in a scoped data home, then
 * checks either the exact address built from it or that the address is invalid. Surrounding blanks
 * are trimmed, while a path, user info or inner blank makes the whole address invalid.
 */
#include "Platform/Defaults.h"
#include "Services/KeyPage.h"
#include "support/TestSupport.h"

#include <QtTest>

class TestKeyPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addressFollowsTheHostSetting_data();
    void addressFollowsTheHostSetting();
};

void TestKeyPage::addressFollowsTheHostSetting_data() {
    QTest::addColumn<QVariant>("host");    // invalid: not stored
    QTest::addColumn<QString>("expected"); // empty: no valid address

    // No stored host gives the built-in default address.
    QTest::newRow("default") << QVariant() << "https://aistudio.google.com/app/apikey";
    QTest::newRow("stored host") << QVariant("keys.example.org")
                                 << "https://keys.example.org/app/apikey";
    QTest::newRow("host and port")
        << QVariant(" keys.example.org:8443 ") << "https://keys.example.org:8443/app/apikey";
    QTest::newRow("empty") << QVariant("") << "";
    QTest::newRow("path smuggled in") << QVariant("evil.example/x?") << "";
    QTest::newRow("user info") << QVariant("user@evil.example") << "";
    QTest::newRow("blank inside") << QVariant("a b.example") << "";
}

void TestKeyPage::addressFollowsTheHostSetting() {
    QFETCH(QVariant, host);
    QFETCH(QString, expected);
    // A fresh data home for each row, so a host stored by one row never reaches the next.
    ScopedDataHome home;
    if (host.isValid())
        Defaults::standard().set(KeyPage::hostKey, host);
    const QUrl url = KeyPage::url();
    if (expected.isEmpty())
        QVERIFY2(!url.isValid(), qPrintable(url.toString()));
    else
        QCOMPARE(url, QUrl(expected));
}

QTEST_GUILESS_MAIN(TestKeyPage)
#include "tst_keypage.moc"
