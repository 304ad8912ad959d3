#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

// What an editor (a TextArea) holds of a text from the user or the store. An editor lays
// out its whole text at every change, in time that grows faster than the text, so it never
// holds more than `maximumLength` characters; whatever the owner's text or a paste, the
// window keeps answering.
// - The owner's text goes into the editor while the editor is visible, never before: a
//   hidden editor lays nothing out. A text longer than the editor holds puts its first part
//   there and keeps the rest aside, unchanged, after whatever the editor comes to hold:
//   `text` is always the editor's text followed by that rest, so nothing stored is lost.
// - What is pasted, dropped or typed goes in as far as there is room; the rest is left out.
// - `notice` says in plain words when a text is longer than the editor holds and when part
//   of a paste was left out.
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

    // The notices, for the texts of a given length.
    static QString keptNotice(qsizetype kept);
    static QString cutNotice(qsizetype added, qsizetype offered);
    static QString fullNotice();

Q_SIGNALS:
    void editorChanged();
    void textChanged();
    void noticeChanged();
    // The user changed the text in the editor; `text` is the whole text.
    void edited(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void editorTextChanged();

private:
    void load();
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
    void setCutMessage(const QString& message);

    QPointer<QQuickItem> m_editor;
    QString m_text;
    QString m_kept;
    QString m_cutMessage;
    bool m_pending = false;
    bool m_loading = false;
    bool m_inserting = false;
    bool m_forwarding = false;
    QMetaObject::Connection m_textConnection;
    QMetaObject::Connection m_visibleConnection;
};
