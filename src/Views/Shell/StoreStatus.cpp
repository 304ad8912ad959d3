#include "Views/Shell/StoreStatus.h"

#include "Platform/Defaults.h"

#include <QQuickWindow>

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
    disconnect(m_replacedConnection);
    m_failureConnection = connect(&store, &Defaults::failed, this, &StoreStatus::storeFailed);
    m_replacedConnection = connect(&store, &Defaults::replaced, this, &StoreStatus::storeReplaced);
    m_usable = store.isOpen();
    m_problemText =
        m_usable
            ? QString()
            : tr("The data store at %1 cannot be used: %2.").arg(store.filePath(), store.failure());
    m_replacedText = replacedNotice();
    m_failureText.clear();
    Q_EMIT statusChanged();
    // A store opened once the window is up is checked at once.
    if (m_frameShown && m_usable)
        store.checkInBackground();
}

QString StoreStatus::replacedNotice() const {
    const Defaults& store = Defaults::standard();
    if (store.keptDamagedPath().isEmpty())
        return {};
    return tr("The data store at %1 was damaged and could not be read. It is kept as %2, and "
              "ORVNE has started a new, empty store.")
        .arg(store.filePath(), store.keptDamagedPath());
}

void StoreStatus::checkAfterFirstFrame(QQuickWindow* window) {
    if (!window)
        return;
    // Queued: the first frame may be swapped on the render thread.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, once] {
            disconnect(*once);
            if (m_frameShown)
                return;
            m_frameShown = true;
            if (m_usable)
                Defaults::standard().checkInBackground();
        },
        Qt::QueuedConnection);
}

// Damage found once the store was in use: the same notice as at start, once.
void StoreStatus::storeReplaced() {
    if (!m_usable || !Defaults::standard().isOpen())
        return;
    m_replacedText = replacedNotice();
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
