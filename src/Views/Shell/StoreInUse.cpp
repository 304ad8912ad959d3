/*
 * Builds the store-in-use alert's texts from the path given at construction, which is its only
 * state, and turns the alert's quit into quitRequested().
 */
#include "Views/Shell/StoreInUse.h"

StoreInUse::StoreInUse(const QString& storePath, QObject* parent)
    : QObject(parent), m_storePath(storePath) {}

QString StoreInUse::titleText() const {
    return tr("ORVNE Is Already Open");
}

QString StoreInUse::messageText() const {
    // The file on a line of its own, where a long path breaks least.
    return tr("Another copy of ORVNE, in another login or on another computer, is using this "
              "data store:\n%1\n\nOnly one copy can use it at a time. Quit ORVNE there, then "
              "open it here again.")
        .arg(m_storePath);
}

QString StoreInUse::logLine() const {
    // Not passed through tr(), so the diagnostics line stays in one language whatever the user's
    // language.
    return QStringLiteral("❌ The data store at %1 is in use by another copy of ORVNE (in another "
                          "login or on another computer); this copy quits without opening it")
        .arg(m_storePath);
}

void StoreInUse::quit() {
    Q_EMIT quitRequested();
}
