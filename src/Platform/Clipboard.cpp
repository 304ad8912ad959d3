/*
 * Routes clipboard writes to the application's QClipboard through current(), or to whatever
 * replacement setCurrent() has installed instead.
 */
#include "Platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// QClipboard of the running application.
class SystemClipboard : public Clipboard {
public:
    void setText(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    }
};

// Not deleted here; null selects the system clipboard.
Clipboard* replacement = nullptr;

} // namespace

Clipboard& Clipboard::current() {
    static SystemClipboard system;
    return replacement ? *replacement : system;
}

void Clipboard::setCurrent(Clipboard* clipboard) {
    replacement = clipboard;
}
