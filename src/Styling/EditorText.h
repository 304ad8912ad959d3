#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QInputMethodEvent;
class QTextDocument;

// What an editor (a TextArea) holds of a text from the user or the store. An editor lays
// out its whole text at every change, in time that grows faster than the text, so it never
// holds more than `maximumLength` characters; whatever the owner's text or a paste, the
// window keeps answering.
// - The owner's text goes into the editor while the editor is visible, never before: a
//   hidden editor lays nothing out. A text longer than the editor holds puts its first part
//   there and keeps the rest aside, unchanged, after whatever the editor comes to hold:
//   `text` is always the editor's text followed by that rest, so nothing stored is lost.
// - The rest goes only by the user's own edit: an edit that removes or replaces the whole
//   text the editor shows, or leaves it showing nothing, takes the rest with it (an editor
//   that shows empty is empty), and undoing that edit brings the rest back; dropKept()
//   lets it go at the user's word, as a step of the editor's own undo and redo.
// - What is pasted, dropped or typed goes in as far as there is room; the rest is left out.
// - `keptNotice` says how much is kept aside and `keptPreview` how it begins; `cutNotice`
//   says when part of a paste was left out; `notice` is both. A cut told while the cut
//   notice already shows is told again: cutToldAgain().
// - Tab and Shift+Tab move the keyboard focus on instead of typing a tab.
// The owner binds `text` to its own text and takes each edit back:
//     EditorText { editor: area; text: owner.text; onEdited: edit => owner.text = edit }
class EditorText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* editor READ editor WRITE setEditor NOTIFY editorChanged)
    // The whole text: the editor's, then the part kept aside.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // How many characters of the text are kept aside, after the editor's.
    Q_PROPERTY(int keptLength READ keptLength NOTIFY noticeChanged)
    // What the user is told about the editor's limit; empty when nothing needs saying.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // Of it, what is said of the part kept aside, and that part's start in a line.
    Q_PROPERTY(QString keptNotice READ keptNotice NOTIFY noticeChanged)
    Q_PROPERTY(QString keptPreview READ keptPreview NOTIFY noticeChanged)
    // Of it, what is said of the part of a paste (or of typing) that was left out.
    Q_PROPERTY(QString cutNotice READ cutNotice NOTIFY noticeChanged)

public:
    // The most an editor holds: room for pages of writing, laid out in a few milliseconds.
    static constexpr int maximumLength = 10'000;

    explicit EditorText(QObject* parent = nullptr);
    ~EditorText() override;

    QQuickItem* editor() const { return m_editor; }
    void setEditor(QQuickItem* editor);
    QString text() const { return m_text; }
    // The owner's text. The text this object last reported through edited() changes nothing;
    // any other goes into the editor anew.
    void setText(const QString& text);
    int keptLength() const { return int(m_kept.size()); }
    QString notice() const;
    QString keptNotice() const;
    QString keptPreview() const;
    QString cutNotice() const { return m_cutMessage; }
    // Lets the part kept aside go: `text` is then what the editor shows. The editor's undo
    // brings it back, its redo lets it go again.
    Q_INVOKABLE void dropKept();

    // The notices, for the texts of a given length.
    static QString keptNotice(qsizetype kept);
    static QString cutNotice(qsizetype added, qsizetype offered);
    static QString fullNotice();
    // How much of the kept part its preview shows.
    static constexpr int previewLength = 120;

Q_SIGNALS:
    void editorChanged();
    void textChanged();
    void noticeChanged();
    // The user changed the text in the editor; `text` is the whole text.
    void edited(const QString& text);
    // The cut notice, already showing, has news: another paste (or drop, or input) was cut
    // short, in the same words or others, or typing was refused after a cut.
    void cutToldAgain();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void editorTextChanged();

private:
    class KeptUndo;

    void load();
    // Notes whether an edit of the editor's document takes away all it showed.
    void documentChanged(int position, int removed);
    // Whether the editor, carrying out `input`, takes away every character it shows.
    bool inputMethodTakesAll(const QInputMethodEvent& input) const;
    void setKept(const QString& kept);
    // Lets the rest go, or brings `kept` back after what the editor shows.
    void restoreKept(const QString& kept);
    void editorVisibleChanged();
    // Characters that can still go in when the editor's selection (and `replaced` more
    // characters) give way to new ones.
    qsizetype room(qsizetype replaced = 0) const;
    int editorInt(const char* property) const;
    QTextDocument* document() const;
    // Puts as much of `offered` in place of [start, end) as fits; true when something was
    // left out.
    bool insertFitting(const QString& offered, int start, int end);
    int positionAt(const QPointF& point) const;
    void moveFocus(bool forward);
    // Sets what the cut notice says. A notice already showing is told again when its words
    // change, or, with `anew` (an insertion just cut short), even in the same words; a key
    // refused again and again is told once.
    void setCutMessage(const QString& message, bool anew = false);

    QPointer<QQuickItem> m_editor;
    QString m_text;
    QString m_kept;
    // The editor's text when it was last reported.
    qsizetype m_shownLength = 0;
    // Set by a change of the editor's document that removed all the editor showed, until
    // the editor reports its new text.
    bool m_wholeRemoved = false;
    // While the editor carries out an input method's event: the document then tells the
    // change of the whole paragraph it composes in, whatever the event took away.
    bool m_inputMethodEdit = false;
    // What a user's edit took away with all the editor showed: that text and the rest kept
    // after it, brought back when the editor comes to show that text again (an undo).
    QString m_droppedShown;
    QString m_droppedKept;
    QString m_cutMessage;
    bool m_pending = false;
    bool m_loading = false;
    bool m_inserting = false;
    bool m_forwarding = false;
    QMetaObject::Connection m_textConnection;
    QMetaObject::Connection m_visibleConnection;
    QMetaObject::Connection m_documentConnection;
};
