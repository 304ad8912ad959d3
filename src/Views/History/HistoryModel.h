#pragma once

#include "ViewModels/HistoryScreenModel.h"
#include "Views/History/HistoryFormatting.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <span>

// The day groups of the History tab, one row per day, the latest first. A row's label and
// cards are made when the list first asks for them, its entries read from the history store
// then: the list reaches every entry while only the days it shows are read.
class HistorySectionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { DateRole = Qt::UserRole + 1, CountTextRole, EntriesRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Every row anew.
    void reset(HistoryDays days, HistoryStore* store, const QTimeZone& zone, const QLocale& locale);
    // Brings the rows to `days`, grouped from the same store in the same zone and locale.
    // While the days are the same ones, only a row whose entries differ or hold a
    // `rewritten` position changes; every other row, and the cards a list made for it, stays
    // as it is. A day that came or went, or a new local date, makes every row anew.
    void update(HistoryDays days, const QSet<qint64>& rewritten);
    // Whether the rows were grouped from `store` in `zone` and `locale` on the local date
    // `today`.
    bool groupedFrom(const HistoryStore& store, const QTimeZone& zone, const QLocale& locale,
                     const QDate& today) const;
    // The label of a row's day, and its entries, the latest first.
    QString label(int row) const;
    QList<SessionHistoryEntry> entries(int row) const;

    // What a card shows of an entry: {id, timeText, tallyText, tallySymbol, tallyColor,
    // goals: [{id, text, symbol, color}], sections: [{icon, title, content}], reflection,
    // durationText}.
    static QVariantMap card(const SessionHistoryEntry& entry, const QTimeZone& zone,
                            const QLocale& locale);

private:
    // A day and its entries' positions: a part of the positions of the grouping that last
    // placed it.
    struct Row {
        QDate day;
        std::shared_ptr<const std::vector<qint64>> positions;
        qsizetype first = 0;
        qsizetype count = 0;
        mutable std::optional<QString> label;
        std::span<const qint64> slice() const {
            return std::span(*positions).subspan(size_t(first), size_t(count));
        }
    };
    static std::vector<Row> rowsOf(HistoryDays& days);

    std::vector<Row> m_rows;
    QDate m_today;
    QPointer<HistoryStore> m_store;
    QTimeZone m_zone;
    QLocale m_locale;
};

// The History tab: every stored entry, grouped by day from the history's date index.
// Regrouped each time the tab is shown, on the refresh action, and after history saves
// while it is shown; the entries themselves are read as their days come into the list.
// A regrouping over the same days changes only the rows whose entries changed, and one over
// a history unchanged since the last changes nothing, so a list keeps the cards it made.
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
    // The store's revision at the last grouping (none before the first, or once the store
    // was replaced), and the positions written since.
    std::optional<quint64> m_groupedRevision;
    QSet<qint64> m_rewritten;
};
