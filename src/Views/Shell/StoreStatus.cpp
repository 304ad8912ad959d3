#include "Views/Shell/StoreStatus.h"

#include "Models/HistoryStore.h"
#include "Models/UserPreferences.h"
#include "Platform/Defaults.h"

#include <QQuickWindow>

StoreStatus::StoreStatus(QObject* parent) : QObject(parent) {
    // The notice counts the finished sessions kept until they can be saved; those of the last
    // run are announced once saved, as are those it kept that could not be read.
    connect(&SessionNotifications::instance(), &SessionNotifications::keptSessionsChanged, this,
            [this] {
                updateEarlierRunText();
                Q_EMIT statusChanged();
            });
    evaluate();
    updateEarlierRunText();
}

QString StoreStatus::problemTitle() const {
    return tr("ORVNE cannot use its data store");
}

QString StoreStatus::problemHint() const {
    // A full disk is no question of whom the file belongs to.
    if (Defaults::standard().failure() == Defaults::fullDiskReason())
        return tr("Nothing in it has been changed.") + QLatin1Char(' ') + fullDiskHint();
    return tr("Nothing in it has been changed. Make sure the file and its folder belong to you "
              "and can be written, then choose Try Again.");
}

QString StoreStatus::fullDiskHint() const {
    return tr("Once the cause is fixed (for example, with room on the disk again), choose Try "
              "Again.");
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
    disconnect(m_reopenedConnection);
    disconnect(m_amendedConnection);
    m_failureConnection = connect(&store, &Defaults::failed, this, &StoreStatus::storeFailed);
    m_replacedConnection = connect(&store, &Defaults::replaced, this, &StoreStatus::storeReplaced);
    m_reopenedConnection = connect(&store, &Defaults::reopened, this, &StoreStatus::storeReopened);
    m_amendedConnection =
        connect(&store, &Defaults::failureAmended, this, &StoreStatus::storeFailureAmended);
    // A store on a full disk is read, and cannot save: as one that failed while in use.
    m_usable = store.isOpen() || store.readsOnly();
    m_problemText =
        m_usable
            ? QString()
            : tr("The data store at %1 cannot be used: %2.").arg(store.filePath(), store.failure());
    m_replacedText = replacedNotice();
    m_failureText.clear();
    m_failing = false;
    m_retryFailed = false;
    if (store.readsOnly())
        storeFailed();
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

// A failure while in use: the alert once, then the notice for as long as it lasts.
void StoreStatus::storeFailed() {
    Defaults& store = Defaults::standard();
    if (!m_usable || store.failure().isEmpty() || m_failing)
        return;
    m_failing = true;
    m_failureText = failureAlertText();
    Q_EMIT statusChanged();
}

// The failure says more (how much room the history's older form needs, once it has been read):
// so do the alert, while it shows, and the notice.
void StoreStatus::storeFailureAmended() {
    if (!m_failing)
        return;
    if (!m_failureText.isEmpty())
        m_failureText = failureAlertText();
    Q_EMIT statusChanged();
}

QString StoreStatus::failureAlertText() const {
    const Defaults& store = Defaults::standard();
    return tr("The data store at %1 failed: %2. So that nothing in it is lost, ORVNE saves "
              "nothing more until it can: choose Try Again once the cause is fixed.")
        .arg(store.filePath(), store.failure());
}

// Opened again (also when a retry had to wait for the history's move to end).
void StoreStatus::storeReopened() {
    if (m_retrying || !m_failing || !Defaults::standard().isOpen())
        return;
    m_failing = false;
    m_retryFailed = false;
    m_failureText.clear();
    m_replacedText = replacedNotice();
    Q_EMIT statusChanged();
}

QString StoreStatus::noticeTitle() const {
    return m_retryFailed ? tr("ORVNE Still Cannot Save") : tr("ORVNE Is Not Saving");
}

QString StoreStatus::noticeText() const {
    if (!m_failing)
        return {};
    const Defaults& store = Defaults::standard();
    QString text = tr("The data store at %1 failed: %2.").arg(store.filePath(), store.failure());
    const auto history = HistoryStore::existing(store.filePath());
    if (const int kept = history ? history->heldSessions() : 0)
        text += QLatin1Char(' ') + keptText(kept, history->heldOnlyInMemory());
    return text + QLatin1Char(' ') + fullDiskHint();
}

// What becomes of the finished sessions kept, `inMemory` of them only in memory, if ORVNE quits
// before they are saved.
QString StoreStatus::keptText(int kept, int inMemory) {
    if (inMemory == 0)
        return kept == 1 ? tr("1 finished session is kept until it can be saved; if ORVNE quits "
                              "first, it is saved at the next start.")
                         : tr("%1 finished sessions are kept until they can be saved; if ORVNE "
                              "quits first, they are saved at the next start.")
                               .arg(kept);
    if (inMemory == kept)
        return kept == 1 ? tr("1 finished session is kept until it can be saved; it could not be "
                              "kept beside the data store, so it is lost if ORVNE quits first.")
                         : tr("%1 finished sessions are kept until they can be saved; they could "
                              "not be kept beside the data store, so they are lost if ORVNE quits "
                              "first.")
                               .arg(kept);
    return inMemory == 1
               ? tr("%1 finished sessions are kept until they can be saved. If ORVNE quits first, "
                    "one of them, which could not be kept beside the data store, is lost; the "
                    "others are saved at the next start.")
                     .arg(kept)
               : tr("%1 finished sessions are kept until they can be saved. If ORVNE quits first, "
                    "%2 of them, which could not be kept beside the data store, are lost; the "
                    "others are saved at the next start.")
                     .arg(kept)
                     .arg(inMemory);
}

QString StoreStatus::earlierRunTitle() const {
    return tr("Sessions From the Last Run");
}

// Said once, and again when there is more to say.
void StoreStatus::updateEarlierRunText() {
    const auto history = HistoryStore::existing(Defaults::standardPath());
    QStringList parts;
    if (history) {
        const HistoryStore::EarlierRun& run = history->earlierRun();
        const int saved = int(run.saved.size());
        if (saved == 1)
            parts.append(tr("ORVNE saved 1 finished session that it had kept when it last quit."));
        else if (saved > 1)
            parts.append(tr("ORVNE saved %1 finished sessions that it had kept when it last quit.")
                             .arg(saved));
        const KeptSessions::Taken& taken = run.taken;
        if (taken.unreadableWhole)
            parts.append(tr("The sessions it had kept could not be read from %1.").arg(taken.path));
        else if (taken.unreadable == 1)
            parts.append(tr("1 session it had kept could not be read from %1.").arg(taken.path));
        else if (taken.unreadable > 1)
            parts.append(tr("%1 sessions it had kept could not be read from %2.")
                             .arg(taken.unreadable)
                             .arg(taken.path));
        if (taken.lostSome())
            parts.append(taken.setAside.isEmpty()
                             ? tr("That file is left as it is.")
                             : tr("What stood there is kept as %1.").arg(taken.setAside));
    }
    const QString text = parts.join(QLatin1Char(' '));
    if (text == m_earlierRunSaid)
        return;
    m_earlierRunSaid = text;
    m_earlierRunText = text;
}

void StoreStatus::retry() {
    if (m_retrying)
        return;
    if (m_failing) {
        // Opening it again tells the history and the session engine, which write what they
        // kept at once; any of it failing makes the store fail again, and the notice stays.
        // Whether it can be written is tried on a worker first: the window says it is trying
        // meanwhile.
        Defaults& store = Defaults::standard();
        m_retrying = true;
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(&store, &Defaults::retried, this, [this, once] {
            disconnect(*once);
            retried();
        });
        Q_EMIT statusChanged();
        store.retryInBackground();
        return;
    }
    Defaults::resetStandard();
    evaluate();
}

void StoreStatus::retried() {
    m_retrying = false;
    Defaults& store = Defaults::standard();
    if (store.isOpen()) {
        m_failing = false;
        m_retryFailed = false;
        m_failureText.clear();
        m_replacedText = replacedNotice();
    } else if (!store.reopenPending()) {
        m_retryFailed = true;
    }
    Q_EMIT statusChanged();
}

void StoreStatus::dismissReplacedNotice() {
    m_replacedText.clear();
    Q_EMIT statusChanged();
}

void StoreStatus::dismissEarlierRunNotice() {
    m_earlierRunText.clear();
    Q_EMIT statusChanged();
}

void StoreStatus::dismissFailureAlert() {
    m_failureText.clear();
    Q_EMIT statusChanged();
}
