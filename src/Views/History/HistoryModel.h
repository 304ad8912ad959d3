#pragma once

#include "ViewModels/HistoryScreenModel.h"
#include "Views/History/HistoryFormatting.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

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

    void reset(HistoryDays days, HistoryStore* store, const QTimeZone& zone, const QLocale& locale);
    const HistoryDays& days() const { return m_days; }
    // The label of a row's day, and its entries, the latest first.
    QString label(int row) const;
    QList<SessionHistoryEntry> entries(int row) const;

    // What a card shows of an entry: {id, timeText, tallyText, tallySymbol, tallyColor,
    // goals: [{id, text, symbol, color}], sections: [{icon, title, content}], reflection,
    // durationText}.
    static QVariantMap card(const SessionHistoryEntry& entry, const QTimeZone& zone,
                            const QLocale& locale);

private:
    HistoryDays m_days;
    QPointer<HistoryStore> m_store;
    QTimeZone m_zone;
    QLocale m_locale;
    mutable std::vector<std::optional<QString>> m_labels;
};

// The History tab: every stored entry, grouped by day from the history's date index.
// Regrouped each time the tab is shown, on the refresh action, and after history saves
// while it is shown; the entries themselves are read as their days come into the list.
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
    HistorySectionsModel m_sections;
    int m_entryCount = 0;
};
