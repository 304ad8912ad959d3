// What an editor holds of a text, whatever the text: a stored text longer than an editor
// holds puts only its start there and keeps the rest, unchanged, after whatever the editor
// comes to hold; every way text goes in (paste, drop, input method, typing) stops at the
// editor's limit and says so; a hidden editor lays nothing out; Tab moves the focus on.
#include "Platform/Defaults.h"
#include "Styling/EditorText.h"
#include "Styling/TextPieces.h"
#include "ViewModels/SessionViewModel.h"
#include "Views/Timer/SessionReflectionController.h"
#include "Views/Timer/TimerScreenController.h"
#include "support/Patience.h"
#include "support/QuickSupport.h"
#include "support/ShellHarness.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLocale>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OrvanePlugin)

namespace {

constexpr int kLimit = EditorText::maximumLength;
const QString kMillion(1'000'000, QLatin1Char('w'));

// A stored text of 30,000 characters in sentences, of which an editor holds the start.
QString longProse() {
    QString prose;
    while (prose.size() < 30'000)
        prose += QStringLiteral("A steady morning of writing, then a slow afternoon. ");
    return prose;
}

// An editor between two buttons, bound as the sheets bind theirs to an owner's text.
struct Host {
    QmlWindow qml;
    QQuickWindow* window = nullptr;
    QQuickItem* area = nullptr;
    EditorText* bounded = nullptr;

    bool load() {
        if (!qml.loadData(
                "import QtQuick\nimport QtQuick.Controls.Basic\nimport Orvane\n"
                "Window { width: 500; height: 400; visible: true\n"
                "  property string owned\n"
                "  property bool shown: true\n"
                "  Column {\n"
                "    Button { objectName: 'before'; text: 'before' }\n"
                "    TextArea { id: area; objectName: 'area'; width: 480; height: 200\n"
                "      visible: shown; textFormat: TextEdit.PlainText\n"
                "      wrapMode: TextEdit.WrapAnywhere }\n"
                "    Button { objectName: 'after'; text: 'after' }\n"
                "    EditorNotice { objectName: 'notice'; width: 480; editorText: bounded } }\n"
                "  EditorText { id: bounded; objectName: 'bounded'; editor: area\n"
                "    text: owned; onEdited: edit => owned = edit } }"))
            return false;
        window = qml.window;
        area = qobject_cast<QQuickItem*>(findIn(window->contentItem(), "area"));
        bounded = qobject_cast<EditorText*>(findIn(qml.root(), "bounded"));
        if (!area || !bounded)
            return false;
        area->forceActiveFocus();
        return QTest::qWaitFor([&] { return area->hasActiveFocus(); }, ORVNE_TEST_PATIENCE_MS);
    }
    QQuickItem* item(const char* name) const {
        return qobject_cast<QQuickItem*>(findIn(window->contentItem(), name));
    }
    QString held() const { return area->property("text").toString(); }
    QString owned() const { return qml.root()->property("owned").toString(); }
    void own(const QString& text) { qml.root()->setProperty("owned", text); }
    void select(int start, int end) {
        QMetaObject::invokeMethod(area, "select", Q_ARG(int, start), Q_ARG(int, end));
    }
    void moveTo(int position) { area->setProperty("cursorPosition", position); }
};

} // namespace

class TestEditorText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fittingLengths_data();
    void fittingLengths();
    void longStoredTextKeepsWhatTheEditorCannotHold_data();
    void longStoredTextKeepsWhatTheEditorCannotHold();
    void anEditOfAllTheEditorShowsTakesTheKeptRest_data();
    void anEditOfAllTheEditorShowsTakesTheKeptRest();
    void theKeptRestIsToldAndCanBeRemoved();
    void aHiddenEditorLaysNothingOut();
    void insertionsStopAtTheLimit_data();
    void insertionsStopAtTheLimit();
    void typingIntoAFullEditorIsRefused();
    void tabMovesTheFocus();
    void historyEditorKeepsALongStoredReflectionWhole();
    // Only with ORVNE_SCREENSHOT_DIR set (the test command sets a scratch folder; under
    // xvfb-run the pictures show what the real display draws).
    void screenshots();
};

void TestEditorText::fittingLengths_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("fitting");
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA"); // four units, one character
    QTest::newRow("shorter") << "abc" << 10 << 3;
    QTest::newRow("no room") << "abc" << 0 << 0;
    QTest::newRow("cut between characters") << "abcdef" << 4 << 4;
    QTest::newRow("never inside a character") << "ab" + flag + "cd" << 4 << 2;
    QTest::newRow("not even one character fits") << flag << 3 << 0;
    QTest::newRow("never before a combining mark") << QStringLiteral("abe\u0301f") << 3 << 2;
}

void TestEditorText::fittingLengths() {
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(int, fitting);
    QCOMPARE(TextPieces::fittingLength(text, length), fitting);
}

void TestEditorText::longStoredTextKeepsWhatTheEditorCannotHold_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("held");
    QString prose;
    while (prose.size() < 3 * kLimit)
        prose += QStringLiteral("A steady morning of writing, then a slow afternoon. ");
    QTest::newRow("one word of a million characters") << kMillion << kLimit;
    // Cut after the last blank before the limit.
    QTest::newRow("prose") << prose << int(prose.lastIndexOf(QLatin1Char(' '), kLimit - 1) + 1);
    QTest::newRow("just fits") << QString(kLimit, QLatin1Char('x')) << kLimit;
}

void TestEditorText::longStoredTextKeepsWhatTheEditorCannotHold() {
    QFETCH(QString, stored);
    QFETCH(int, held);
    Host host;
    QVERIFY(host.load());
    host.own(stored);

    // The editor holds the start; the rest is kept aside, and the user is told.
    QCOMPARE(host.held(), stored.left(held));
    const qsizetype kept = stored.size() - held;
    QCOMPARE(host.bounded->keptLength(), kept);
    QCOMPARE(host.bounded->text(), stored);
    QCOMPARE(host.bounded->notice(), kept ? EditorText::keptNotice(kept) : QString());

    // An edit at the editor's end goes between its text and the kept rest; nothing is lost.
    host.moveTo(held);
    host.select(held - 1, held);
    QTest::keyClick(host.window, Qt::Key_Backspace);
    QTest::keyClick(host.window, Qt::Key_Z);
    const QString edited = stored.left(held - 1) + QLatin1Char('z') + stored.mid(held);
    QCOMPARE(host.owned(), edited);
    QCOMPARE(host.bounded->text(), edited);
    // Cleared, the editor is empty, the kept rest gone with what it showed; undone, both
    // are back.
    QTest::keyClick(host.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(host.window, Qt::Key_Delete);
    QCOMPARE(host.owned(), QString());
    QCOMPARE(host.bounded->keptLength(), 0);
    QCOMPARE(host.bounded->notice(), QString());
    QTest::keyClick(host.window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(host.held(), edited.left(held));
    QCOMPARE(host.owned(), edited);
    QCOMPARE(host.bounded->notice(), kept ? EditorText::keptNotice(kept) : QString());

    // Another text from the owner replaces both parts.
    host.own(QStringLiteral("short"));
    QCOMPARE(host.held(), QStringLiteral("short"));
    QCOMPARE(host.bounded->keptLength(), 0);
    QCOMPARE(host.bounded->notice(), QString());
}

void TestEditorText::anEditOfAllTheEditorShowsTakesTheKeptRest_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("left");  // what the editor shows after the edit
    QTest::addColumn<bool>("restGoes"); // whether the kept rest goes with it
    const QString typed = QStringLiteral("Write report");
    const QString stored = longProse();
    const QString shown = stored.left(TextPieces::firstPieceLength(stored, kLimit));
    QTest::newRow("all selected, Delete") << "Delete" << QString() << true;
    QTest::newRow("all selected, Backspace") << "Backspace" << QString() << true;
    QTest::newRow("all selected, Ctrl+X") << "Ctrl+X" << QString() << true;
    QTest::newRow("all selected, typed over") << "type" << typed << true;
    QTest::newRow("all selected, pasted over") << "paste" << typed << true;
    QTest::newRow("all selected, an input method's text over it")
        << "input method" << typed << true;
    QTest::newRow("all selected, a blank typed over") << "blank" << QStringLiteral(" ") << true;
    // What the editor comes to show begins as what it showed: still, all of it was replaced.
    QTest::newRow("all selected, its first character typed over")
        << "type" << QStringLiteral("A") << true;
    QTest::newRow("all selected, an input method's text that begins with all it showed")
        << "input method" << shown + QStringLiteral("calm") << true;
    QTest::newRow("all but the first character deleted") << "keep first"
                                                         << "A" << false;
    // An input method reports its text as a change of the whole paragraph, which here is
    // everything the editor shows; nothing of it is taken away.
    QTest::newRow("a character deleted, then one composed by an input method")
        << "compose" << QString() << false;
    // An input method's edit of part of the text, told as a change of the whole paragraph.
    QTest::newRow("one character selected, an input method's character over it")
        << "input method over one" << QString() << false;
    QTest::newRow("an input method replacing the character before the caret")
        << "input method before the caret" << QString() << false;
    // An input method's edit of all before the caret: with the caret at the end, that is all
    // the editor shows; with the caret before the last character, that character stands.
    QTest::newRow("an input method replacing all before the caret at the end")
        << "input method up to the caret" << QString() << true;
    QTest::newRow("an input method replacing all before the caret before the last character")
        << "input method up to the caret before the last" << QString() << false;
}

// The start of a 30,000-character stored text in the editor, the rest kept: an edit that
// takes away everything the editor shows leaves the editor and the text empty, or holding
// only what took its place; an edit that leaves something keeps the rest after it.
void TestEditorText::anEditOfAllTheEditorShowsTakesTheKeptRest() {
    QFETCH(QString, way);
    QFETCH(QString, left);
    QFETCH(bool, restGoes);
    const QString stored = longProse();
    Host host;
    QVERIFY(host.load());
    host.own(stored);
    const int held = int(host.held().size());
    QVERIFY(held < stored.size());
    const QString shown = stored.left(held);
    QCOMPARE(host.held(), shown);
    QTRY_VERIFY(host.item("notice")->isVisible());

    if (way == "compose") {
        host.moveTo(held);
        QTest::keyClick(host.window, Qt::Key_Backspace);
        left = shown.left(held - 1) + QStringLiteral("é");
        QInputMethodEvent composing(QStringLiteral("e"), {});
        QCoreApplication::sendEvent(host.window, &composing);
        QCOMPARE(host.bounded->keptLength(), stored.size() - held);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("é"));
        QCoreApplication::sendEvent(host.window, &commit);
    } else if (way.startsWith("input method ")) {
        // An X in place of the tenth character, or of all before the caret.
        QInputMethodEvent commit;
        if (way == "input method over one") {
            host.select(9, 10);
            commit.setCommitString(QStringLiteral("X"));
            left = shown.left(9) + QLatin1Char('X') + shown.mid(10);
        } else if (way == "input method before the caret") {
            host.moveTo(10);
            commit.setCommitString(QStringLiteral("X"), -1, 1);
            left = shown.left(9) + QLatin1Char('X') + shown.mid(10);
        } else {
            const int caret = way == "input method up to the caret" ? held : held - 1;
            host.moveTo(caret);
            commit.setCommitString(QStringLiteral("X"), -caret, caret);
            left = QLatin1Char('X') + shown.mid(caret);
        }
        QCoreApplication::sendEvent(host.window, &commit);
    } else {
        host.select(way == "keep first" ? 1 : 0, held);
    }
    if (way == "compose" || way.startsWith("input method ")) {
    } else if (way == "Delete" || way == "keep first") {
        QTest::keyClick(host.window, Qt::Key_Delete);
    } else if (way == "Backspace") {
        QTest::keyClick(host.window, Qt::Key_Backspace);
    } else if (way == "Ctrl+X") {
        QTest::keyClick(host.window, Qt::Key_X, Qt::ControlModifier);
    } else if (way == "paste") {
        QGuiApplication::clipboard()->setText(left);
        QTest::keyClick(host.window, Qt::Key_V, Qt::ControlModifier);
    } else if (way == "input method") {
        QInputMethodEvent commit;
        commit.setCommitString(left);
        QCoreApplication::sendEvent(host.window, &commit);
    } else {
        for (const QChar c : left)
            QTest::keyClick(host.window, c.toLatin1());
    }

    QCOMPARE(host.held(), left);
    const QString text = restGoes ? left : left + stored.mid(held);
    QCOMPARE(host.owned(), text);
    QCOMPARE(host.bounded->text(), text);
    QCOMPARE(host.bounded->keptLength(), restGoes ? 0 : stored.size() - held);
    QCOMPARE(host.item("notice")->isVisible(), !restGoes);
}

// What is kept is told (how much, and how it begins, in a line of bounded length), and
// "Remove the Rest", pressed from the keyboard, lets it go, leaves the editor as it was and
// the keyboard in it. Undo in the editor brings the rest back, in its turn among the edits.
void TestEditorText::theKeptRestIsToldAndCanBeRemoved() {
    QString stored(kLimit, QLatin1Char('s'));
    stored += QStringLiteral("Kept\nafter   it ") + kMillion;
    Host host;
    QVERIFY(host.load());
    host.own(stored);
    QTRY_VERIFY(host.item("notice")->isVisible());
    QCOMPARE(findIn(host.item("notice"), "editorKeptText")->property("text").toString(),
             EditorText::keptNotice(stored.size() - kLimit));
    const QString kept = stored.mid(kLimit);
    QCOMPARE(findIn(host.item("notice"), "editorKeptPreview")->property("text").toString(),
             QStringLiteral("It begins: \u201CKept after it %1\u2026\u201D")
                 .arg(kMillion.left(EditorText::previewLength - 16)));

    QQuickItem* remove = host.item("dropKeptButton");
    QVERIFY(remove && remove->isVisible());
    remove->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(host.window, Qt::Key_Space);
    QCOMPARE(host.owned(), stored.left(kLimit));
    QCOMPARE(host.held(), stored.left(kLimit));
    QCOMPARE(host.bounded->keptLength(), 0);
    QTRY_VERIFY(!host.item("notice")->isVisible());
    QTRY_VERIFY(host.area->hasActiveFocus());

    // An edit after it is undone first, then the removal; redone, the rest goes again.
    host.moveTo(kLimit);
    QTest::keyClick(host.window, Qt::Key_Backspace);
    QCOMPARE(host.owned(), stored.left(kLimit - 1));
    QTest::keyClick(host.window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(host.owned(), stored.left(kLimit));
    QCOMPARE(host.bounded->keptLength(), 0);
    QTest::keyClick(host.window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(host.owned(), stored);
    QCOMPARE(host.held(), stored.left(kLimit));
    QCOMPARE(host.bounded->keptLength(), stored.size() - kLimit);
    QTRY_VERIFY(host.item("notice")->isVisible());
    QTest::keyClick(host.window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(host.owned(), stored.left(kLimit));
    QCOMPARE(host.bounded->keptLength(), 0);
}

void TestEditorText::aHiddenEditorLaysNothingOut() {
    Host host;
    QVERIFY(host.load());
    host.own(QStringLiteral("before"));
    host.qml.root()->setProperty("shown", false);
    host.own(kMillion);
    // Nothing of the new text reaches the hidden editor.
    QCOMPARE(host.held(), QStringLiteral("before"));
    QCOMPARE(host.bounded->text(), kMillion);
    host.qml.root()->setProperty("shown", true);
    QCOMPARE(host.held(), kMillion.left(kLimit));
}

void TestEditorText::insertionsStopAtTheLimit_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("before");   // characters in the editor
    QTest::addColumn<int>("selected"); // of them selected, replaced by what goes in
    QTest::addColumn<int>("offered");
    for (const char* way : {"Ctrl+V", "Shift+Insert", "drop", "input method"}) {
        QTest::addRow("%s, a million into an empty editor", way) << way << 0 << 0 << 1'000'000;
        QTest::addRow("%s, into a partly filled editor", way) << way << 6000 << 0 << 5000;
        QTest::addRow("%s, a million into a full editor", way) << way << kLimit << 0 << 1'000'000;
        if (QByteArray(way) != "drop")
            QTest::addRow("%s, over a selection", way) << way << kLimit << 3000 << 5000;
        // A drop that fits is the editor's own business.
        if (QByteArray(way) != "drop") {
            QTest::addRow("%s, what fits", way) << way << 100 << 0 << 200;
            QTest::addRow("%s, exactly to the limit", way) << way << 6000 << 0 << 4000;
            QTest::addRow("%s, over a selection, exactly to the limit", way)
                << way << kLimit << 3000 << 3000;
        }
    }
}

void TestEditorText::insertionsStopAtTheLimit() {
    QFETCH(QString, way);
    QFETCH(int, before);
    QFETCH(int, selected);
    QFETCH(int, offered);
    Host host;
    QVERIFY(host.load());
    const QString existing(before, QLatin1Char('e'));
    host.own(existing);
    host.moveTo(before);
    host.select(before - selected, before);
    const QString text(offered, QLatin1Char('p'));
    const int fits = std::min(offered, kLimit - (before - selected));

    if (way == "Ctrl+V" || way == "Shift+Insert") {
        QGuiApplication::clipboard()->setText(text);
        if (way == "Ctrl+V")
            QTest::keyClick(host.window, Qt::Key_V, Qt::ControlModifier);
        else
            QTest::keyClick(host.window, Qt::Key_Insert, Qt::ShiftModifier);
    } else if (way == "drop") {
        QMimeData data;
        data.setText(text);
        const QPointF end = host.area->property("cursorRectangle").toRectF().center();
        QDropEvent drop(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(host.area, &drop);
    } else {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(host.window, &commit);
    }

    const QString expected = existing.left(before - selected) + text.left(fits);
    QCOMPARE(host.held().size(), expected.size());
    QCOMPARE(host.held(), expected);
    QCOMPARE(host.owned(), expected);
    QCOMPARE(host.bounded->notice(),
             fits < offered ? EditorText::cutNotice(fits, offered) : QString());
    // Nothing went in: the notice says so rather than counting none as the first.
    if (fits == 0)
        QCOMPARE(host.bounded->cutNotice(),
                 QStringLiteral("The editor holds at most %1 characters: none of the %2 pasted "
                                "went in.")
                     .arg(QLocale().toString(kLimit), QLocale().toString(offered)));
    if (fits < offered) {
        // The next edit that goes in whole takes the notice away.
        QTest::keyClick(host.window, Qt::Key_Backspace);
        QCOMPARE(host.bounded->notice(), QString());
    }
}

void TestEditorText::typingIntoAFullEditorIsRefused() {
    Host host;
    QVERIFY(host.load());
    const QString full(kLimit, QLatin1Char('f'));
    host.own(full);
    host.moveTo(kLimit);
    for (Qt::Key key : {Qt::Key_X, Qt::Key_Return, Qt::Key_Space}) {
        QTest::keyClick(host.window, key);
        QCOMPARE(host.held(), full);
    }
    QCOMPARE(host.bounded->notice(), EditorText::fullNotice());
    // Room made, typing goes in again.
    QTest::keyClick(host.window, Qt::Key_Backspace);
    QTest::keyClick(host.window, Qt::Key_X);
    QCOMPARE(host.owned(), full.left(kLimit - 1) + QLatin1Char('x'));
    QCOMPARE(host.bounded->notice(), QString());
}

void TestEditorText::tabMovesTheFocus() {
    Host host;
    QVERIFY(host.load());
    host.own(QStringLiteral("text"));
    QQuickItem* before = qobject_cast<QQuickItem*>(findIn(host.window->contentItem(), "before"));
    QQuickItem* after = qobject_cast<QQuickItem*>(findIn(host.window->contentItem(), "after"));
    QTest::keyClick(host.window, Qt::Key_Tab);
    QTRY_VERIFY(after->hasActiveFocus());
    host.area->forceActiveFocus();
    QTest::keyClick(host.window, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(before->hasActiveFocus());
    QCOMPARE(host.held(), QStringLiteral("text"));
    QCOMPARE(host.owned(), QStringLiteral("text"));
}

// History's reflection editor over a stored reflection of a million characters without a
// space: filled while the sheet is closed, the hidden editor takes none of it; open, it
// holds the start and says the rest is kept; what is typed reaches the presenter, and
// "Save" hands over the whole text with the edit in it.
void TestEditorText::historyEditorKeepsALongStoredReflectionWhole() {
    QmlWindow qml;
    QVERIFY(qml.loadData("import QtQuick\nimport Orvane\n"
                         "Window { id: presenter; width: 900; height: 600; visible: true\n"
                         "  property alias sheet: sheet\n"
                         "  property string text\n"
                         "  property string saved\n"
                         "  EditReflectionSheet { id: sheet; reflection: presenter.text\n"
                         "    onReflectionEdited: edit => presenter.text = edit\n"
                         "    onSaved: edit => presenter.saved = edit\n"
                         "    onDismissed: presented = false } }"));
    QObject* root = qml.root();
    auto* sheet = root->property("sheet").value<QObject*>();
    auto* editor = qobject_cast<QQuickItem*>(
        findIn(sheet->property("contentItem").value<QObject*>(), "reflectionEditor"));
    QVERIFY(editor);
    root->setProperty("text", kMillion);
    QCOMPARE(editor->property("text").toString(), QString());

    sheet->setProperty("presented", true);
    QTRY_VERIFY(sheet->property("opened").toBool());
    QTRY_VERIFY(editor->hasActiveFocus());
    QCOMPARE(editor->property("text").toString(), kMillion.left(kLimit));
    auto* notice = qobject_cast<QQuickItem*>(
        findIn(sheet->property("contentItem").value<QObject*>(), "historyReflectionNotice"));
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(findIn(notice, "editorKeptText")->property("text").toString(),
             EditorText::keptNotice(1'000'000 - kLimit));
    // The editor is full: typing goes in once there is room.
    QTest::keyClick(qml.window, Qt::Key_Backspace);
    QTest::keyClick(qml.window, Qt::Key_X);
    const QString edited = kMillion.left(kLimit - 1) + QLatin1Char('x') + kMillion.mid(kLimit);
    QCOMPARE(root->property("text").toString(), edited);
    QVERIFY(clickItem(qml.window,
                      qobject_cast<QQuickItem*>(
                          findIn(sheet->property("contentItem").value<QObject*>(), "saveButton"))));
    QCOMPARE(root->property("saved").toString(), edited);

    // Opened again over it, cleared and written anew: what is saved is the new text alone.
    QTRY_VERIFY(!sheet->property("visible").toBool());
    sheet->setProperty("presented", true);
    QTRY_VERIFY(sheet->property("opened").toBool());
    QTRY_VERIFY(editor->hasActiveFocus());
    QCOMPARE(editor->property("text").toString(), edited.left(kLimit));
    QTest::keyClick(qml.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(qml.window, Qt::Key_Delete);
    QCOMPARE(root->property("text").toString(), QString());
    QVERIFY(!notice->isVisible());
    for (const char c : QByteArrayLiteral("Calm"))
        QTest::keyClick(qml.window, c);
    QVERIFY(clickItem(qml.window,
                      qobject_cast<QQuickItem*>(
                          findIn(sheet->property("contentItem").value<QObject*>(), "saveButton"))));
    QCOMPARE(root->property("saved").toString(), QStringLiteral("Calm"));
}

void TestEditorText::screenshots() {
    const QString folder = qEnvironmentVariable("ORVNE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("set ORVNE_SCREENSHOT_DIR to take the screenshots");
    const auto shoot = [&](QQuickWindow* window, const QString& name) {
        QTest::qWait(800); // transitions settle
        return window->grabWindow().save(folder + QLatin1Char('/') + name);
    };
    const auto styled = [](ShellHarness& shell) {
        shell.app.appDelegate()->applicationDidFinishLaunching({shell.window});
        auto* content = shell.window->property("contentItem").value<QQuickItem*>();
        return QTest::qWaitFor([&] { return content->size() == QSizeF(1000, 700); },
                               ORVNE_TEST_PATIENCE_MS);
    };
    {
        // First start: the keyboard on "Next", then on the key field.
        ShellHarness first;
        QVERIFY(first.load());
        QVERIFY(styled(first));
        QTRY_VERIFY(first.item("forwardButton")->hasActiveFocus());
        QVERIFY(shoot(first.window, QStringLiteral("onboarding-1-welcome-first-focus.png")));
        QTest::keyClick(first.window, Qt::Key_Space);
        QTRY_VERIFY(first.item("apiKeyField") && first.item("apiKeyField")->hasActiveFocus());
        QVERIFY(shoot(first.window, QStringLiteral("onboarding-2-setup-first-focus.png")));
    }
    Defaults::resetStandard();
    {
        ShellHarness shell(true);
        QVERIFY(shell.load());
        QVERIFY(styled(shell));
        SessionViewModel* engine = shell.app.appDelegate()->sessionViewModel();
        TimerScreenController* timer = TimerScreenController::of(engine);
        const auto opened = [&](const char* sheet) {
            return QTest::qWaitFor([&] { return shell.find(sheet)->property("opened").toBool(); },
                                   ORVNE_TEST_PATIENCE_MS);
        };
        const auto inside = [&](const char* sheet, const char* name) {
            return qobject_cast<QQuickItem*>(findIn(shell.find(sheet), name));
        };
        QTest::qWait(1500); // the tab's entrance
        QVERIFY(clickItem(shell.window, shell.item("startSessionButton")));
        QVERIFY(opened("durationSelectionView"));
        QVERIFY(shoot(shell.window, QStringLiteral("duration-1-first-focus-25-chosen.png")));
        inside("durationSelectionView", "preset45")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(shell.window, Qt::Key_Space);
        QVERIFY(shoot(shell.window, QStringLiteral("duration-2-45-chosen-and-focused.png")));
        // A goal stored that long by an earlier version.
        QString prose;
        while (prose.size() < 30'000)
            prose += QStringLiteral("A steady morning of writing, then a slow afternoon. ");
        engine->saveGoal(prose);
        QVERIFY(clickItem(shell.window, inside("durationSelectionView", "continueButton")));
        QVERIFY(opened("sessionNotesView"));
        QQuickItem* goalEditor = inside("sessionNotesView", "goalEditor");
        QTRY_VERIFY(goalEditor->hasActiveFocus());
        QVERIFY(shoot(shell.window, QStringLiteral("goal-0-long-stored-kept.png")));
        QGuiApplication::clipboard()->setText(kMillion);
        QTest::keyClick(shell.window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(shell.window, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(shoot(shell.window, QStringLiteral("goal-1-million-pasted-cut.png")));
        QTest::keyClick(shell.window, Qt::Key_A, Qt::ControlModifier);
        for (const char key : QByteArrayLiteral("Draft, Review"))
            QTest::keyClick(shell.window, key);
        QVERIFY(clickItem(shell.window, inside("sessionNotesView", "goalStartButton")));
        QTRY_VERIFY(engine->hasCurrentSession());
        QTest::qWait(800);

        // A reflection stored that long by an earlier completion.
        engine->saveReflection(prose);
        QVERIFY(clickItem(shell.window, shell.item("stopButton")));
        QVERIFY(opened("sessionReflectionView"));
        QVERIFY(shoot(shell.window, QStringLiteral("reflection-1-first-focus.png")));
        QQuickItem* reflectionEditor = inside("sessionReflectionView", "reflectionTextArea");
        reflectionEditor->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(shoot(shell.window, QStringLiteral("reflection-2-long-stored-kept.png")));
        QTest::keyClick(shell.window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(shell.window, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(shoot(shell.window, QStringLiteral("reflection-3-million-pasted-cut.png")));

        engine->saveReflection(kMillion);
        SessionReflectionController* reflection = timer->sessionReflection();
        reflection->setReflection(kMillion);
        GoalEvaluationModel* goals = reflection->goals();
        for (int i = 0; i < goals->count(); ++i)
            reflection->chooseStatus(
                goals->data(goals->index(i), GoalEvaluationModel::GoalIdRole).toString(),
                i ? QStringLiteral("partially_completed") : QStringLiteral("completed"));
        QVERIFY(
            clickItem(shell.window, inside("sessionReflectionView", "completeReflectionButton")));
        QVERIFY(opened("sessionFeedbackView"));
        QVERIFY(shoot(shell.window, QStringLiteral("feedback-1-first-focus.png")));
        // The sheet starts on "Save & Share"; the reflection's "Edit", given the keyboard
        // focus as Tab gives it and pressed with Space, opens its editor.
        inside("sessionFeedbackView", "editReflectionButton")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(shell.window, Qt::Key_Space);
        QTRY_VERIFY(inside("sessionFeedbackView", "reflectionEditor"));
        QVERIFY(shoot(shell.window, QStringLiteral("feedback-2-editor-long-reflection-kept.png")));
    }
    {
        // History's reflection editor over a stored reflection that long.
        QmlWindow qml;
        QVERIFY(qml.loadData("import QtQuick\nimport Orvane\n"
                             "Window { id: presenter; width: 1000; height: 700; visible: true\n"
                             "  color: 'white'\n"
                             "  property alias sheet: sheet\n"
                             "  property string text\n"
                             "  EditReflectionSheet { id: sheet; reflection: presenter.text\n"
                             "    onReflectionEdited: edit => presenter.text = edit\n"
                             "    onDismissed: presented = false } }"));
        QObject* root = qml.root();
        auto* sheet = root->property("sheet").value<QObject*>();
        sheet->setProperty("sessionDate", QDateTime(QDate(2026, 3, 2), QTime(16, 45)));
        root->setProperty("text", kMillion);
        sheet->setProperty("presented", true);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QVERIFY(shoot(qml.window, QStringLiteral("history-editor-long-reflection-kept.png")));
    }
}

QTEST_MAIN(TestEditorText)
#include "tst_editor_text.moc"
