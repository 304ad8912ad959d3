#pragma once

#include <QString>

// The desktop's clipboard, as far as the screens use it: replacing its contents with plain
// text. Tests put their own in place to read what was copied.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Clears the clipboard and puts `text` on it as plain text.
    virtual void setText(const QString& text) = 0;

    // The clipboard the screens use: the system one unless a test set another.
    static Clipboard& current();
    // Replaces current(); null restores the system clipboard.
    static void setCurrent(Clipboard* clipboard);
};

// Keeps what was put on it.
class RecordingClipboard : public Clipboard {
public:
    void setText(const QString& text) override {
        m_text = text;
        ++m_writes;
    }
    QString text() const { return m_text; }
    int writes() const { return m_writes; }

private:
    QString m_text;
    int m_writes = 0;
};
