#include "ViewModels/HistoryScreenModel.h"

#include "Models/UserPreferences.h"
#include "Platform/Clock.h"
#include "ViewModels/HistorySamples.h"
#include "ViewModels/SessionViewModel.h"

HistoryScreenModel::HistoryScreenModel(QObject* parent) : QObject(parent) {
    connect(&SessionNotifications::instance(), &SessionNotifications::sessionHistoryUpdated, this,
            &HistoryScreenModel::historySaved);
}

SessionViewModel* HistoryScreenModel::sessionViewModel() const {
    return m_engine;
}

void HistoryScreenModel::setSessionViewModel(SessionViewModel* engine) {
    m_engine = engine;
    Q_EMIT sessionViewModelChanged();
    if (m_shown && m_engine && !m_everShown)
        firstShown();
}

void HistoryScreenModel::setShown(bool shown) {
    m_shown = shown;
    Q_EMIT shownChanged();
    if (!m_shown || !m_engine)
        return;
    if (!m_everShown)
        firstShown();
    else
        reload();
}

void HistoryScreenModel::setClock(Clock* clock) {
    m_clock = clock;
}
void HistoryScreenModel::setTimeZone(const QTimeZone& zone) {
    m_zone = zone;
}
void HistoryScreenModel::setLocale(const QLocale& locale) {
    m_locale = locale;
}

Clock& HistoryScreenModel::clock() const {
    return m_clock ? *m_clock : Clock::system();
}

QTimeZone HistoryScreenModel::timeZone() const {
    return m_zone ? *m_zone : QTimeZone::systemTimeZone();
}

QLocale HistoryScreenModel::locale() const {
    return m_locale ? *m_locale : QLocale();
}

// The first look at the history: open the store, seed a history that never existed, read.
void HistoryScreenModel::firstShown() {
    m_everShown = true;
    m_store = &m_engine->historyStore();
    connect(m_store, &HistoryStore::loaded, this, [this] {
        if (!m_waitingForLoad)
            return;
        m_waitingForLoad = false;
        reload();
    });
    // A damaged file replaced by a fresh store: the screen shows what that store holds.
    connect(m_store, &HistoryStore::replaced, this, &HistoryScreenModel::historySaved);
    // A store that refuses them shows the history it holds; the store's failure reaches the
    // window as any failed write does, and the samples are offered again at the next start.
    if (m_store->claimSeeding())
        HistorySamples::store(*m_engine, createSampleHistoryEntries(clock().now()));
    reload();
}

void HistoryScreenModel::reload() {
    if (!m_store)
        return;
    if (!m_store->isLoaded()) {
        // Read on a worker; the rebuild follows when the entries are in memory.
        m_waitingForLoad = true;
        m_store->load();
        return;
    }
    ++m_rebuilds;
    rebuild(m_store->entries());
    if (!m_ready) {
        m_ready = true;
        Q_EMIT readyChanged();
    }
}

void HistoryScreenModel::historySaved() {
    if (m_savePending || !m_store)
        return;
    m_savePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_savePending = false;
            if (m_shown)
                reload();
        },
        Qt::QueuedConnection);
}
