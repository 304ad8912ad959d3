#include "Views/Shell/StoreStatus.h"

#include "Platform/Defaults.h"

StoreStatus::StoreStatus(QObject* parent) : QObject(parent) {
    evaluate();
}

QString StoreStatus::problemTitle() const {
    return tr("ORVNE cannot use its data store");
}

QString StoreStatus::problemHint() const {
    return tr("Nothing in it has been changed. Make sure the file and its folder belong to you "
              "and can be written, then choose Try Again.");
}

QString StoreStatus::replacedTitle() const {
    return tr("Data Store Replaced");
}

QString StoreStatus::failureTitle() const {
    return tr("ORVNE Stopped Saving");
}

void StoreStatus::evaluate() {
    Defaults& store = Defaults::standard();
    disconnect(m_failureConnection);
    m_failureConnection = connect(&store, &Defaults::failed, this, &StoreStatus::storeFailed);
    m_usable = store.isOpen();
    m_problemText =
        m_usable
            ? QString()
            : tr("The data store at %1 cannot be used: %2.").arg(store.filePath(), store.failure());
    m_replacedText =
        store.keptDamagedPath().isEmpty()
            ? QString()
            : tr("The data store at %1 was damaged and could not be read. It is kept as %2, and "
                 "ORVNE has started a new, empty store.")
                  .arg(store.filePath(), store.keptDamagedPath());
    m_failureText.clear();
    Q_EMIT statusChanged();
}

void StoreStatus::storeFailed() {
    Defaults& store = Defaults::standard();
    if (!m_usable || store.failure().isEmpty())
        return;
    m_failureText = tr("The data store at %1 failed: %2. So that nothing in it is lost, ORVNE "
                       "saves nothing more until it is started again.")
                        .arg(store.filePath(), store.failure());
    Q_EMIT statusChanged();
}

void StoreStatus::retry() {
    Defaults::resetStandard();
    evaluate();
}

void StoreStatus::dismissReplacedNotice() {
    m_replacedText.clear();
    Q_EMIT statusChanged();
}

void StoreStatus::dismissFailureAlert() {
    m_failureText.clear();
    Q_EMIT statusChanged();
}
