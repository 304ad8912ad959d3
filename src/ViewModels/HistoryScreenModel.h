#pragma once

#include "Models/HistoryStore.h"

#include <QDate>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class CancellableStep;
class Clock;
class DelayScheduler;

// What the History and Insights screens share: they read the history only once their tab
// is first shown, store their sample entries into a history that never existed (at most
// once), and rebuild from the history store's date index and the rows they show when shown
// and, while shown, after history saves, when entries turn out unreadable, and when the
// local date or the time zone changes (their texts say "Today" and count days). Saves are
// taken up through a queued call that gathers every save made before it runs, so a burst
// of saves costs one rebuild and no save is answered from inside itself.
class HistoryScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(HistoryStore* historyStore READ historyStore WRITE setHistoryStore NOTIFY
                   historyStoreChanged)
    // Whether the screen's tab is the one shown.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // False until the first rebuild, while the history is still being read.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // The history's older form is being moved into rows: the screen says so until it shows them.
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)
    Q_PROPERTY(QString movingTitle READ movingTitle CONSTANT)
    Q_PROPERTY(QString movingText READ movingText CONSTANT)

public:
    explicit HistoryScreenModel(QObject* parent = nullptr);
    ~HistoryScreenModel() override;

    HistoryStore* historyStore() const { return m_store; }
    void setHistoryStore(HistoryStore* store);
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool ready() const { return m_ready; }
    bool moving() const { return m_store && m_store->isMoving(); }
    QString movingTitle() const;
    QString movingText() const;

    // The clock, zone and locale the screen works in, and the scheduler of its checks of the
    // date: by default the system's, the zone and locale read anew at each rebuild. Tests
    // set their own.
    void setClock(Clock* clock);
    void setDelayScheduler(DelayScheduler* delays);
    void setTimeZone(const QTimeZone& zone);
    void setLocale(const QLocale& locale);
    Clock& clock() const;
    QTimeZone timeZone() const;
    QLocale locale() const;

    // Rebuilds now from the store (once its date index is in memory).
    Q_INVOKABLE void reload();
    int rebuildCount() const { return m_rebuilds; }

    // Rebuilds when the local date or the zone differs from the last rebuild's. The
    // model's delayed steps call it a little after each local midnight and once a minute (a
    // new zone, or a clock set by hand) while the tab is shown.
    Q_INVOKABLE void checkDate();

Q_SIGNALS:
    void historyStoreChanged();
    void shownChanged();
    void readyChanged();
    void movingChanged();

protected:
    virtual QList<SessionHistoryEntry> createSampleHistoryEntries(const QDateTime& now) const = 0;
    virtual void rebuild(HistoryStore& store) = 0;
    // The history changed: rebuilt soon while shown, once for a burst of changes.
    void historySaved();

private:
    void follow(HistoryStore& store);
    void firstShown();
    void armMidnight();
    void armMinute();
    DelayScheduler& delays() const;

    QPointer<HistoryStore> m_store;
    Clock* m_clock = nullptr;
    DelayScheduler* m_delays = nullptr;
    std::optional<QTimeZone> m_zone;
    std::optional<QLocale> m_locale;
    bool m_shown = false;
    bool m_everShown = false;
    bool m_ready = false;
    bool m_waitingForLoad = false;
    bool m_savePending = false;
    int m_rebuilds = 0;
    // The local date and zone of the last rebuild, and the steps that look for a new one.
    QDate m_builtForDate;
    QByteArray m_builtForZone;
    std::unique_ptr<CancellableStep> m_midnight;
    std::unique_ptr<CancellableStep> m_minute;
};
