#include "ViewModels/HistoryScreenModel.h"

#include "Models/UserPreferences.h"
#include "Platform/Clock.h"
#include "Platform/DelayScheduler.h"
#include "Platform/LocalCalendar.h"
#include "ViewModels/HistorySamples.h"

#include <algorithm>

HistoryScreenModel::HistoryScreenModel(QObject* parent)
    : QObject(parent), m_midnight(std::make_unique<CancellableStep>(delays())),
      m_minute(std::make_unique<CancellableStep>(delays())) {
    connect(&SessionNotifications::instance(), &SessionNotifications::sessionHistoryUpdated, this,
            &HistoryScreenModel::historySaved);
}

HistoryScreenModel::~HistoryScreenModel() = default;

void HistoryScreenModel::setHistoryStore(HistoryStore* store) {
    if (m_store != store) {
        if (m_store)
            disconnect(m_store, nullptr, this, nullptr);
        m_store = store;
        if (m_store)
            follow(*m_store);
    }
    Q_EMIT historyStoreChanged();
    Q_EMIT movingChanged();
    if (m_shown && m_store && !m_everShown)
        firstShown();
}

void HistoryScreenModel::follow(HistoryStore& store) {
    connect(&store, &HistoryStore::loaded, this, [this] {
        if (!m_waitingForLoad)
            return;
        m_waitingForLoad = false;
        reload();
    });
    // Entries found unreadable while read: rebuild without them.
    connect(&store, &HistoryStore::entriesLeftOut, this, &HistoryScreenModel::historySaved);
    // A damaged file replaced by a fresh store, or the store opened again after a failure:
    // the screen shows what that store holds.
    connect(&store, &HistoryStore::replaced, this, &HistoryScreenModel::historySaved);
    connect(&store, &HistoryStore::movingChanged, this, &HistoryScreenModel::movingChanged);
}

QString HistoryScreenModel::movingTitle() const {
    return tr("Updating your session history");
}

QString HistoryScreenModel::movingText() const {
    return tr("Your earlier sessions are being moved to the current format. This happens once; "
              "they appear here when it is done.");
}

void HistoryScreenModel::setShown(bool shown) {
    m_shown = shown;
    Q_EMIT shownChanged();
    if (!m_shown) {
        m_minute->cancel();
        m_midnight->cancel();
        return;
    }
    armMinute();
    armMidnight();
    if (!m_store)
        return;
    if (!m_everShown)
        firstShown();
    else
        reload();
}

void HistoryScreenModel::setClock(Clock* clock) {
    m_clock = clock;
}
// Steps waiting with the scheduler before are called off; those of a tab that is shown wait
// with the new one.
void HistoryScreenModel::setDelayScheduler(DelayScheduler* delays) {
    m_delays = delays;
    m_midnight = std::make_unique<CancellableStep>(this->delays());
    m_minute = std::make_unique<CancellableStep>(this->delays());
    if (m_shown) {
        armMinute();
        armMidnight();
    }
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

DelayScheduler& HistoryScreenModel::delays() const {
    return m_delays ? *m_delays : DelayScheduler::system();
}

QTimeZone HistoryScreenModel::timeZone() const {
    return m_zone ? *m_zone : QTimeZone::systemTimeZone();
}

QLocale HistoryScreenModel::locale() const {
    return m_locale ? *m_locale : QLocale();
}

// The first look at the history: seed a history that never existed, read.
void HistoryScreenModel::firstShown() {
    m_everShown = true;
    // A store that refuses them shows the history it holds; the store's failure reaches the
    // window as any failed write does, and the samples are offered again at the next start.
    if (m_store->claimSeeding()) {
        const QDateTime now = clock().now();
        HistorySamples::store(*m_store, createSampleHistoryEntries(now), now);
    }
    reload();
}

void HistoryScreenModel::reload() {
    if (!m_store)
        return;
    if (!m_store->isLoaded()) {
        // Read on a worker; the rebuild follows when the date index is in memory.
        m_waitingForLoad = true;
        m_store->load();
        return;
    }
    // The date and zone this rebuild is for, taken before it: a midnight passing during the
    // rebuild then brings one more.
    const QTimeZone zone = timeZone();
    m_builtForDate = clock().now().toTimeZone(zone).date();
    m_builtForZone = zone.id();
    ++m_rebuilds;
    rebuild(*m_store);
    if (m_shown)
        armMidnight();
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

void HistoryScreenModel::checkDate() {
    if (!m_shown)
        return;
    const QTimeZone zone = timeZone();
    if (m_ready &&
        (clock().now().toTimeZone(zone).date() != m_builtForDate || zone.id() != m_builtForZone))
        reload();
    else
        armMidnight();
}

void HistoryScreenModel::armMidnight() {
    const QTimeZone zone = timeZone();
    const QDateTime now = clock().now();
    const QDate tomorrow = now.toTimeZone(zone).date().addDays(1);
    const qint64 wait = now.msecsTo(LocalCalendar::startOfDay(tomorrow, zone));
    // A little after the day begins; never longer than a day (the minute check covers
    // clocks that jump).
    m_midnight->schedule(double(std::clamp<qint64>(wait + 50, 50, 86'400'000)) / 1000.0,
                         [this] { checkDate(); });
}

void HistoryScreenModel::armMinute() {
    m_minute->schedule(60.0, [this] {
        armMinute();
        checkDate();
    });
}
