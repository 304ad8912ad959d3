// Outside texts in bounded time: how a text is cut into pieces (joined they are the text,
// cuts fall at line breaks or blanks, never inside a character), and the style kit's
// LongText, which lays out one piece at a time: a 1,000,000-character word shows its first
// piece at once, "Show All" reveals the rest while the event loop keeps serving, and the
// pieces shown are the whole text.
#include "Styling/TextPieces.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

class TestLongText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void piecesJoinToTheText_data();
    void piecesJoinToTheText();
    void longWords_data();
    void longWords();
    void shortTextIsShownWhole();
    void longWordIsCutAndRevealedPieceByPiece();
};

void TestLongText::piecesJoinToTheText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("pieces");
    const QString flag =
        QStringLiteral("\U0001F1E9\U0001F1EA"); // two surrogate pairs, one character
    QTest::newRow("empty") << QString() << 10 << QStringList{QString()};
    QTest::newRow("shorter than a piece") << "two words" << 10 << QStringList{"two words"};
    QTest::newRow("exactly one piece") << "0123456789" << 10 << QStringList{"0123456789"};
    QTest::newRow("no blanks: cut at the length")
        << "abcdefghijklmnopqrstuvw" << 10 << QStringList{"abcdefghij", "klmnopqrst", "uvw"};
    QTest::newRow("after the last blank near the end")
        << "aaaaaaaa bbbbbbbbb" << 10 << QStringList{"aaaaaaaa ", "bbbbbbbbb"};
    QTest::newRow("a line break before a later blank")
        << "aaaaaaaaa\nb ccccc" << 12 << QStringList{"aaaaaaaaa\n", "b ccccc"};
    QTest::newRow("a blank too early is not used")
        << "a bbbbbbbbbbbbbbbbb" << 10 << QStringList{"a bbbbbbbb", "bbbbbbbbb"};
    QTest::newRow("never inside a character")
        << QStringLiteral("abcdefgh") + flag + QStringLiteral("ij") << 10
        << QStringList{"abcdefgh", flag + "ij"};
    QTest::newRow("never before a combining mark")
        << QStringLiteral("abcdefghie\u0301jk") << 10
        << QStringList{"abcdefghi", QStringLiteral("e\u0301jk")};
}

void TestLongText::piecesJoinToTheText() {
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(QStringList, pieces);
    const QStringList split = TextPieces::split(text, length);
    QCOMPARE(split, pieces);
    QCOMPARE(split.join(QString()), text);
}

void TestLongText::longWords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasLongWord");
    const QString word(TextPieces::longWordLength, QLatin1Char('x'));
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("words of every day") << "a b c" << false;
    QTest::newRow("a word just at the limit") << "a " + word + " b" << false;
    QTest::newRow("one more character") << "a " + word + "x b" << true;
    QTest::newRow("a line break ends a word") << word + "\n" + word << false;
}

void TestLongText::longWords() {
    QFETCH(QString, text);
    QFETCH(bool, hasLongWord);
    QCOMPARE(TextPieces::hasLongWord(text), hasLongWord);
}

namespace {

// A LongText alone in a window 400 wide.
struct Host {
    QmlWindow qml;
    QQuickWindow* window = nullptr;
    QQuickItem* text = nullptr;

    bool load(const QString& content) {
        if (!qml.loadData("import QtQuick\nimport Orvane\n"
                          "Window { width: 420; height: 600; visible: true\n"
                          "  LongText { objectName: \"text\"; width: 400; font.pixelSize: 14 } }"))
            return false;
        window = qml.window;
        text = qobject_cast<QQuickItem*>(findIn(window->contentItem(), "text"));
        if (!text)
            return false;
        text->setProperty("text", content);
        return true;
    }
    QQuickItem* toggle() const {
        return qobject_cast<QQuickItem*>(findIn(text, QStringLiteral("longTextToggle")));
    }
};

} // namespace

void TestLongText::shortTextIsShownWhole() {
    Host host;
    const QString words = QStringLiteral("A reflection of every day, with a line break\nand more.");
    QVERIFY(host.load(words));
    QCOMPARE(laidOutTexts(host.text), QStringList{words});
    QVERIFY(!host.text->property("isCut").toBool());
    QVERIFY(!host.toggle()); // not even made
}

void TestLongText::longWordIsCutAndRevealedPieceByPiece() {
    Host host;
    const QString word(1'000'000, QLatin1Char('w'));
    // Serves the event loop's timers all along; each turn notes how far the reveal got.
    QList<int> shownAtTick;
    QTimer beat;
    beat.setInterval(0);
    connect(&beat, &QTimer::timeout, this, [&] {
        if (host.text)
            shownAtTick.append(host.text->property("shownPieces").toInt());
    });
    beat.start();

    QVERIFY(host.load(word));
    // Cut: one piece laid out, and the way to read the rest.
    QVERIFY(host.text->property("isCut").toBool());
    const QString cut = word.left(TextPieces::pieceLength) + QStringLiteral("…");
    QCOMPARE(laidOutTexts(host.text), (QStringList{cut, QStringLiteral("Show All")}));
    QQuickItem* toggle = host.toggle();
    QVERIFY(toggle->isVisible());

    // "Show All": the rest arrives piece by piece, the loop serving timers in between.
    const int pieces = host.text->property("pieces").toStringList().size();
    QCOMPARE(pieces, (1'000'000 + TextPieces::pieceLength - 1) / TextPieces::pieceLength);
    toggle->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(host.window, Qt::Key_Return);
    QTRY_COMPARE(host.text->property("shownPieces").toInt(), pieces);
    QStringList shown = laidOutTexts(host.text);
    QCOMPARE(shown.takeLast(), QStringLiteral("Show Less"));
    QCOMPARE(shown.size(), pieces);
    QCOMPARE(shown.join(QString()), word);
    int distinctSteps = 0;
    for (int i = 1; i < shownAtTick.size(); ++i)
        if (shownAtTick.at(i) != shownAtTick.at(i - 1))
            ++distinctSteps;
    QVERIFY2(distinctSteps >= pieces / 2, qPrintable(QString::number(distinctSteps)));

    // "Show Less" cuts it again.
    QTest::keyClick(host.window, Qt::Key_Space);
    QTRY_COMPARE(host.text->property("shownPieces").toInt(), 1);
    QCOMPARE(laidOutTexts(host.text), (QStringList{cut, QStringLiteral("Show All")}));
}

QTEST_MAIN(TestLongText)
#include "tst_long_text.moc"
