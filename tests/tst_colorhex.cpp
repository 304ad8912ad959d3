/*
 * Drives Color::fromHex through a table of texts, each with the red, green, blue and alpha it must
 * give, and always an RGB spec.
 */
#include "Styling/ColorHex.h"

#include <QtTest>

class TestColorHex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsHexTexts_data();
    void readsHexTexts();
};

void TestColorHex::readsHexTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("alpha");

    // Six digits are RRGGBB with full alpha: 1C, 1C and 1E give 28, 28 and 30.
    QTest::newRow("six digits") << "1C1C1E" << 28 << 28 << 30 << 255;
    QTest::newRow("number sign") << "#1C1C1E" << 28 << 28 << 30 << 255;
    QTest::newRow("blanks around") << " FF9500 " << 255 << 149 << 0 << 255;
    // Blanks and characters that are not letters or digits are trimmed from both ends before the
    // digits are counted.
    QTest::newRow("line breaks and signs around") << "\n#FF9500;\t" << 255 << 149 << 0 << 255;
    // Three digits are each doubled: a, b, c become AA, BB, CC, that is 170, 187, 204.
    QTest::newRow("three digits") << "abc" << 170 << 187 << 204 << 255;
    QTest::newRow("three F") << "FFF" << 255 << 255 << 255 << 255;
    // Eight digits are AARRGGBB, so 80 gives alpha 128.
    QTest::newRow("alpha first") << "80FF0000" << 255 << 0 << 0 << 128;
    QTest::newRow("opaque blue") << "FF0000FF" << 0 << 0 << 255 << 255;
    // Any length other than three, six or eight after trimming gives the same fixed color.
    QTest::newRow("five digits") << "12345" << 1 << 1 << 0 << 1;
    QTest::newRow("empty") << "" << 1 << 1 << 0 << 1;
    QTest::newRow("lone sign") << "#" << 1 << 1 << 0 << 1;
    QTest::newRow("nine digits") << "123456789" << 1 << 1 << 0 << 1;
    QTest::newRow("no hex digits") << "GGGGGG" << 0 << 0 << 0 << 255;
    // The length picks the form, but reading stops at the first non-digit: only 12 is read, and as
    // RRGGBB that value lands in blue as 18.
    QTest::newRow("stops at non-digit") << "12G456" << 0 << 0 << 18 << 255;
    // Eight characters select AARRGGBB; only FF is read, so blue is 255 and alpha 0.
    QTest::newRow("inner blanks stay") << "FF 00 00" << 0 << 0 << 255 << 0;
    // The prefix is read as part of the number, giving 0x1234: green 0x12 (18), blue 0x34 (52).
    QTest::newRow("0x prefix") << "0x1234" << 0 << 18 << 52 << 255;
    QTest::newRow("trailing letters trimmed only if not alphanumeric")
        << "#abc!" << 170 << 187 << 204 << 255;
    // Letters of any script count as characters: three characters, no digit read.
    QTest::newRow("other script") << QString::fromUtf8("äöü") << 0 << 0 << 0 << 255;
    // A combining mark is part of its character: "a" + U+0301, "b", "c" are 3 characters.
    QTest::newRow("combining mark") << QString::fromUtf8("a\u0301bc") << 0 << 0 << 170 << 255;
}

void TestColorHex::readsHexTexts() {
    QFETCH(QString, text);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    QFETCH(int, alpha);
    const QColor color = Color::fromHex(text);
    QCOMPARE(color.spec(), QColor::Rgb);
    QCOMPARE(color.red(), red);
    QCOMPARE(color.green(), green);
    QCOMPARE(color.blue(), blue);
    QCOMPARE(color.alpha(), alpha);
}

QTEST_GUILESS_MAIN(TestColorHex)
#include "tst_colorhex.moc"
