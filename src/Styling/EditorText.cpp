#include "Styling/EditorText.h"

#include "Styling/TextPieces.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <utility>

namespace {

// What a key press types into an editor: a line break for Return and Enter, the key's
// text when it is printable, else nothing. With Control or Meta held it is a command
// (select all, undo, ...), which types nothing.
QString typedBy(const QKeyEvent* key) {
    if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return QString();
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        return QStringLiteral("\n");
    const QString text = key->text();
    return !text.isEmpty() && text.at(0).isPrint() ? text : QString();
}

QString number(qsizetype n) {
    return QLocale().toString(qlonglong(n));
}

} // namespace

// "Remove the Rest" as a step of the editor's undo stack, in its turn among the edits:
// undone, the rest comes back after what the editor shows; redone, it goes again.
class EditorText::KeptUndo : public QAbstractUndoItem {
public:
    KeptUndo(EditorText* owner, QTextDocument* document, QString kept)
        : m_owner(owner), m_document(document), m_kept(std::move(kept)) {}
    void undo() override { act(m_kept); }
    void redo() override { act(QString()); }

private:
    void act(const QString& kept) {
        // Only for the editor and text it was taken from: another text loaded anew clears
        // the stack.
        if (m_owner && m_owner->document() == m_document)
            m_owner->restoreKept(kept);
    }
    QPointer<EditorText> m_owner;
    QPointer<QTextDocument> m_document;
    QString m_kept;
};

EditorText::EditorText(QObject* parent) : QObject(parent) {}

EditorText::~EditorText() {
    if (m_editor)
        m_editor->removeEventFilter(this);
}

void EditorText::setEditor(QQuickItem* editor) {
    if (editor == m_editor)
        return;
    if (m_editor) {
        m_editor->removeEventFilter(this);
        disconnect(m_textConnection);
        disconnect(m_visibleConnection);
        disconnect(m_documentConnection);
    }
    m_editor = editor;
    if (m_editor) {
        m_editor->installEventFilter(this);
        m_textConnection =
            connect(m_editor, SIGNAL(textChanged()), this, SLOT(editorTextChanged()));
        m_visibleConnection =
            connect(m_editor, &QQuickItem::visibleChanged, this, &EditorText::editorVisibleChanged);
        // The document tells what an edit removed before the editor tells its new text.
        if (QTextDocument* doc = document())
            m_documentConnection = connect(
                doc, &QTextDocument::contentsChange, this,
                [this](int position, int removed, int) { documentChanged(position, removed); });
        m_pending = true;
        editorVisibleChanged();
    }
    Q_EMIT editorChanged();
}

void EditorText::setText(const QString& text) {
    if (text == m_text && !m_pending)
        return;
    m_text = text;
    m_pending = true;
    Q_EMIT textChanged();
    editorVisibleChanged();
}

void EditorText::editorVisibleChanged() {
    if (m_pending && m_editor && m_editor->isVisible())
        load();
}

void EditorText::load() {
    m_pending = false;
    const qsizetype held = m_text.size() > maximumLength
                               ? TextPieces::firstPieceLength(m_text, maximumLength)
                               : m_text.size();
    m_kept = m_text.mid(held);
    m_shownLength = held;
    m_wholeRemoved = false;
    m_droppedShown.clear();
    m_droppedKept.clear();
    m_cutMessage.clear();
    m_loading = true;
    m_editor->setProperty("text", m_text.left(held));
    m_loading = false;
    Q_EMIT noticeChanged();
}

void EditorText::documentChanged(int position, int removed) {
    // An input method's edit is told as a change of the whole paragraph it composes in;
    // what it takes away is worked out from its event instead (see eventFilter).
    if (!m_loading && !m_inputMethodEdit)
        m_wholeRemoved = position == 0 && removed > 0 && removed >= m_shownLength;
}

bool EditorText::inputMethodTakesAll(const QInputMethodEvent& input) const {
    const qsizetype length = editorInt("length");
    if (length == 0)
        return false;
    // As the editor carries the event out: an event that brings text, a change of what is
    // being composed or a replacement first takes the selection away, the caret then at its
    // start; then `replacementLength` characters from `replacementStart` after the caret give
    // way to the committed text.
    const bool committing = !input.commitString().isEmpty() || input.replacementLength() > 0;
    qsizetype caret = editorInt("cursorPosition");
    qsizetype taken = 0;
    if (committing || input.preeditString() != m_editor->property("preeditText").toString()) {
        const qsizetype start = editorInt("selectionStart");
        taken = editorInt("selectionEnd") - start;
        if (taken > 0)
            caret = start;
    }
    if (committing) {
        const qsizetype left = length - taken;
        const qsizetype from = std::clamp<qsizetype>(caret + input.replacementStart(), 0, left);
        taken += std::clamp<qsizetype>(input.replacementLength(), 0, left - from);
    }
    return taken >= length;
}

void EditorText::editorTextChanged() {
    if (m_loading || !m_editor)
        return;
    QString held = m_editor->property("text").toString();
    const bool wholeRemoved = std::exchange(m_wholeRemoved, false);
    if (held.size() > maximumLength) {
        // A way in that the key, drop and input-method paths do not see: the editor keeps
        // what fits, and says so.
        const qsizetype offered = held.size();
        held.truncate(TextPieces::fittingLength(held, maximumLength));
        m_loading = true;
        m_editor->setProperty("text", held);
        m_loading = false;
        setCutMessage(cutNotice(held.size(), offered), true);
    } else if (!m_inserting) {
        setCutMessage(QString());
    }
    if (!m_kept.isEmpty() && (wholeRemoved || held.trimmed().isEmpty())) {
        // The user took away all the editor showed: the rest goes with it, until undone.
        m_droppedShown = m_text.left(m_shownLength);
        m_droppedKept = m_kept;
        setKept(QString());
    } else if (!m_droppedKept.isEmpty() && held == m_droppedShown) {
        setKept(std::exchange(m_droppedKept, QString()));
        m_droppedShown.clear();
    }
    m_shownLength = held.size();
    m_text = held + m_kept;
    Q_EMIT textChanged();
    Q_EMIT edited(m_text);
}

void EditorText::setKept(const QString& kept) {
    m_kept = kept;
    Q_EMIT noticeChanged();
}

void EditorText::dropKept() {
    if (m_kept.isEmpty())
        return;
    const QString kept = m_kept;
    restoreKept(QString());
    if (QTextDocument* doc = document())
        doc->appendUndoItem(new KeptUndo(this, doc, kept));
}

void EditorText::restoreKept(const QString& kept) {
    // An owner's text waiting for the editor replaces both parts anyway.
    if (m_pending || kept == m_kept)
        return;
    setKept(kept);
    m_droppedShown.clear();
    m_droppedKept.clear();
    m_text = m_text.left(m_shownLength) + kept;
    Q_EMIT textChanged();
    Q_EMIT edited(m_text);
}

QString EditorText::notice() const {
    QStringList lines;
    if (!m_kept.isEmpty())
        lines.append(keptNotice(m_kept.size()));
    if (!m_cutMessage.isEmpty())
        lines.append(m_cutMessage);
    return lines.join(QLatin1Char('\n'));
}

QString EditorText::keptNotice() const {
    return m_kept.isEmpty() ? QString() : keptNotice(m_kept.size());
}

QString EditorText::keptPreview() const {
    if (m_kept.isEmpty())
        return QString();
    const qsizetype shown = TextPieces::fittingLength(m_kept, previewLength);
    // One line: the start of the kept part, its line breaks and tabs as spaces.
    QString start = m_kept.left(shown).simplified();
    if (shown < m_kept.size())
        start += QChar(0x2026);
    return tr("It begins: “%1”").arg(start);
}

QString EditorText::keptNotice(qsizetype kept) {
    return tr("Only the start of this text fits in the editor. The other %1 characters are "
              "kept unchanged after it.")
        .arg(number(kept));
}

QString EditorText::cutNotice(qsizetype added, qsizetype offered) {
    if (added == 0)
        return tr("The editor holds at most %1 characters: none of the %2 pasted went in.")
            .arg(number(maximumLength), number(offered));
    return tr("The editor holds at most %1 characters: only the first %2 of the %3 pasted "
              "went in.")
        .arg(number(maximumLength), number(added), number(offered));
}

QString EditorText::fullNotice() {
    return tr("The editor holds at most %1 characters.").arg(number(maximumLength));
}

void EditorText::setCutMessage(const QString& message, bool anew) {
    const bool showing = !m_cutMessage.isEmpty();
    if (message != m_cutMessage) {
        m_cutMessage = message;
        Q_EMIT noticeChanged();
    } else if (!anew) {
        return;
    }
    if (showing && !message.isEmpty())
        Q_EMIT cutToldAgain();
}

int EditorText::editorInt(const char* property) const {
    return m_editor ? m_editor->property(property).toInt() : 0;
}

qsizetype EditorText::room(qsizetype replaced) const {
    const qsizetype selected = editorInt("selectionEnd") - editorInt("selectionStart");
    return std::max<qsizetype>(0, maximumLength - (editorInt("length") - selected - replaced));
}

QTextDocument* EditorText::document() const {
    auto* quickDocument =
        m_editor ? m_editor->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    return quickDocument ? quickDocument->textDocument() : nullptr;
}

bool EditorText::insertFitting(const QString& offered, int start, int end) {
    QTextDocument* doc = document();
    if (!doc)
        return false;
    const qsizetype space = std::max<qsizetype>(
        0, maximumLength - (editorInt("length") - qsizetype(std::abs(end - start))));
    const qsizetype fitting = TextPieces::fittingLength(offered, space);
    m_inserting = true;
    // One step for undo: the selection goes and what fits takes its place.
    QTextCursor cursor(doc);
    cursor.setPosition(std::min(start, end));
    cursor.setPosition(std::max(start, end), QTextCursor::KeepAnchor);
    cursor.insertText(offered.left(fitting));
    m_editor->setProperty("cursorPosition", cursor.position());
    m_inserting = false;
    const bool cut = fitting < offered.size();
    setCutMessage(cut ? cutNotice(fitting, offered.size()) : QString(), cut);
    return cut;
}

int EditorText::positionAt(const QPointF& point) const {
    int position = editorInt("cursorPosition");
    QMetaObject::invokeMethod(m_editor, "positionAt", Q_RETURN_ARG(int, position),
                              Q_ARG(qreal, point.x()), Q_ARG(qreal, point.y()));
    return position;
}

void EditorText::moveFocus(bool forward) {
    QQuickItem* next = m_editor->nextItemInFocusChain(forward);
    if (next && next != m_editor)
        next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool EditorText::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_editor || m_forwarding || m_editor->property("readOnly").toBool())
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers others =
            key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !others) {
            moveFocus(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        if (key->matches(QKeySequence::Paste)) {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
            if (data && data->hasText())
                insertFitting(data->text(), editorInt("selectionStart"), editorInt("selectionEnd"));
            return true;
        }
        const QString typed = typedBy(key);
        if (!typed.isEmpty() && room() < typed.size()) {
            setCutMessage(fullNotice());
            return true;
        }
        return false;
    }
    case QEvent::InputMethod: {
        // The editor carries the event out here, with as much of its text as fits, so that
        // what it takes away is known.
        auto* input = static_cast<QInputMethodEvent*>(event);
        const QString commit = input->commitString();
        const qsizetype space = room(input->replacementLength());
        const bool cut = commit.size() > space;
        const qsizetype fitting = cut ? TextPieces::fittingLength(commit, space) : commit.size();
        QInputMethodEvent fitted(input->preeditString(), input->attributes());
        fitted.setCommitString(commit.left(fitting), input->replacementStart(),
                               input->replacementLength());
        m_wholeRemoved = inputMethodTakesAll(fitted);
        m_forwarding = true;
        m_inputMethodEdit = true;
        m_inserting = cut;
        QCoreApplication::sendEvent(m_editor, &fitted);
        m_inserting = false;
        m_inputMethodEdit = false;
        m_forwarding = false;
        m_wholeRemoved = false;
        input->setAccepted(fitted.isAccepted());
        if (cut)
            setCutMessage(cutNotice(fitting, commit.size()), true);
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* data = drop->mimeData();
        // A move within the editor adds nothing.
        if (!data || !data->hasText() || drop->source() == m_editor ||
            data->text().size() <= room())
            return false;
        const int at = positionAt(drop->position());
        insertFitting(data->text(), at, at);
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // The middle button pastes the selection on desktops that have one.
        auto* mouse = static_cast<QMouseEvent*>(event);
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (mouse->button() != Qt::MiddleButton || !clipboard->supportsSelection())
            return false;
        const QString selection = clipboard->text(QClipboard::Selection);
        if (selection.size() <= room())
            return false;
        const int at = positionAt(mouse->position());
        insertFitting(selection, at, at);
        mouse->accept();
        return true;
    }
    default:
        return false;
    }
}
