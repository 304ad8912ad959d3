#pragma once

#include "ViewModels/HistoryScreenModel.h"
#include "Views/History/HistoryFormatting.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

// The rows of the History list: for each day, the latest first, a row with its label and its
// number of entries, then a row per entry, the latest first. A card's entry is read from the
// history store when the list first asks for its row, so the list reads, and makes cards for,
// only the entries it shows.
class HistorySectionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    // kind: "day" for a day's row, "card" for an entry's. A day's row has its date (the
    // label) and countText; an entry's row has its entry, as card() makes it.
    enum Role { KindRole = Qt::UserRole + 1, DateRole, CountTextRole, EntryRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Every row anew.
    void reset(const HistoryDays& days, HistoryStore* store, const QTimeZone& zone,
               const QLocale& locale);
    // Brings the rows to `days`, grouped from the same store in the same zone and locale. A
    // row that stays keeps what a list made for it: only the rows of entries that came or
    // went are inserted or removed, a card whose entry holds a `rewritten` position is told
    // its entry changed, a day whose count changed is told so, and a new local date relabels
    // the days.
    void update(const HistoryDays& days, const QSet<qint64>& rewritten);
    // Whether the rows were grouped from `store` in `zone` and `locale`.
    bool groupedFrom(const HistoryStore& store, const QTimeZone& zone, const QLocale& locale) const;
    // The label of the day that `row` belongs to.
    QString label(int row) const;

    // What a card shows of an entry: {id, timeText, tallyText, tallySymbol, tallyColor,
    // goals: [{id, text, symbol, color}], sections: [{icon, title, content}], reflection,
    // durationText}.
    static QVariantMap card(const SessionHistoryEntry& entry, const QTimeZone& zone,
                            const QLocale& locale);

private:
    // A day's row (position -1; value: its number of entries) or an entry's (its position in
    // the store; value: its date in milliseconds since 1970 UTC).
    struct Row {
        QDate day;
        qint64 position = -1;
        qint64 value = 0;
        bool isDay() const { return position < 0; }
    };
    static std::vector<Row> rowsOf(const HistoryDays& days);
    // Whether `a` stands above `b` in the list; rows of the same day or entry stand alike.
    static bool above(const Row& a, const Row& b);
    static bool sameRow(const Row& a, const Row& b);

    std::vector<Row> m_rows;
    QDate m_today;
    QPointer<HistoryStore> m_store;
    QTimeZone m_zone;
    QLocale m_locale;
    // Day labels made so far, by day, for m_today.
    mutable QHash<qint64, QString> m_labels;
};

// The History tab: every stored entry, grouped by day from the history's date index.
// Regrouped each time the tab is shown, on the refresh action, and after every write to the
// history (a save, an edited reflection) while it is shown; the entries themselves are read
// as their cards come into the list. A regrouping changes only the rows of the entries that
// came, went or changed, and one over a history unchanged since the last changes nothing, so
// a list keeps the cards it made.
class HistoryModel : public HistoryScreenModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HistorySectionsModel* sections READ sections CONSTANT)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY entriesChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY entriesChanged)
    // "Load More" stands below the last group from 10 entries on.
    Q_PROPERTY(bool showsLoadMore READ showsLoadMore NOTIFY entriesChanged)

public:
    explicit HistoryModel(QObject* parent = nullptr);

    HistorySectionsModel* sections() { return &m_sections; }
    int entryCount() const { return m_entryCount; }
    bool isEmpty() const { return m_entryCount == 0; }
    bool showsLoadMore() const { return m_entryCount >= 10; }

    // The three History samples: now, 1 and 2 days before now at its clock time.
    static QList<SessionHistoryEntry> createSampleHistoryEntries(const QDateTime& now,
                                                                 const QTimeZone& zone);

Q_SIGNALS:
    void entriesChanged();

protected:
    QList<SessionHistoryEntry> createSampleHistoryEntries(const QDateTime& now) const override;
    void rebuild(HistoryStore& store) override;

private:
    void followWrites();
    void noteWritten(qint64 position);
    void noteReplaced();

    HistorySectionsModel m_sections;
    int m_entryCount = 0;
    // The store's revision and the local date at the last grouping (no revision before the
    // first, or once the store was replaced), and the positions written since.
    std::optional<quint64> m_groupedRevision;
    QDate m_groupedDate;
    QSet<qint64> m_rewritten;
};
