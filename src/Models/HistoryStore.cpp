#include "Models/HistoryStore.h"

#include "Platform/Clock.h"
#include "Platform/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <sqlite3.h>

std::atomic<quint64> HistoryStore::s_decoded{0};

namespace {

// Goal texts as the merge compares them: canonical composition, sorted.
QStringList sortedGoalTexts(const QList<SessionGoal>& goals) {
    QStringList result;
    result.reserve(goals.size());
    for (const SessionGoal& goal : goals)
        result.append(goal.text.normalized(QString::NormalizationForm_C));
    std::sort(result.begin(), result.end());
    return result;
}

QByteArray columnBytes(sqlite3_stmt* statement, int column) {
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL)
        return {};
    if (type == SQLITE_BLOB) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return QByteArray(bytes, sqlite3_column_bytes(statement, column));
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QByteArray(text, sqlite3_column_bytes(statement, column));
}

void bindText(sqlite3_stmt* statement, int index, const QByteArray& bytes) {
    sqlite3_bind_text(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

QByteArray entryText(const SessionHistoryEntry& entry) {
    return QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact);
}

std::optional<SessionHistoryEntry> decodeEntry(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return SessionHistoryEntry::fromJson(document.object());
}

// A date and an id the row can carry: the JSON form must read back.
bool storable(const SessionHistoryEntry& entry) {
    return std::isfinite(entry.duration) &&
           JsonForm::dateFromReferenceSeconds(JsonForm::referenceSeconds(entry.sessionDate));
}

QString utcStamp() {
    return Clock::system().now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
}

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS history ("
    " position INTEGER PRIMARY KEY AUTOINCREMENT,"
    " id TEXT, session_date REAL, entry TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS history_by_date ON history (session_date)",
    "CREATE INDEX IF NOT EXISTS history_by_id ON history (id)",
    "CREATE TABLE IF NOT EXISTS history_unreadable ("
    " position INTEGER, value NOT NULL, kept_at TEXT NOT NULL)",
};

} // namespace

// ---- SessionHistoryEntry ----

QJsonObject SessionHistoryEntry::toJson() const {
    QJsonArray goalArray;
    for (const SessionGoal& goal : goals)
        goalArray.append(goal.toJson());
    return {
        {QStringLiteral("id"), JsonForm::uuidText(id)},
        {QStringLiteral("sessionDate"), JsonForm::referenceSeconds(sessionDate)},
        {QStringLiteral("goals"), goalArray},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("overallAssessment"), overallAssessment},
        {QStringLiteral("patternsObserved"), patternsObserved},
        {QStringLiteral("suggestions"), suggestions},
        {QStringLiteral("motivation"), motivation},
        {QStringLiteral("reflection"), reflection},
    };
}

std::optional<SessionHistoryEntry> SessionHistoryEntry::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = JsonForm::uuidFromText(object.value(QStringLiteral("id")));
    const auto date =
        JsonForm::dateFromReferenceSeconds(object.value(QStringLiteral("sessionDate")));
    const QJsonValue goals = object.value(QStringLiteral("goals"));
    const QJsonValue duration = object.value(QStringLiteral("duration"));
    if (!id || !date || !goals.isArray() || !duration.isDouble())
        return std::nullopt;
    SessionHistoryEntry entry;
    entry.id = *id;
    entry.sessionDate = *date;
    entry.duration = duration.toDouble();
    for (const QJsonValue& item : goals.toArray()) {
        auto goal = SessionGoal::fromJson(item);
        if (!goal)
            return std::nullopt;
        entry.goals.append(*goal);
    }
    const std::pair<const char*, QString*> texts[] = {
        {"overallAssessment", &entry.overallAssessment},
        {"patternsObserved", &entry.patternsObserved},
        {"suggestions", &entry.suggestions},
        {"motivation", &entry.motivation},
        {"reflection", &entry.reflection},
    };
    for (const auto& [key, field] : texts) {
        const QJsonValue text = object.value(QLatin1String(key));
        if (!text.isString())
            return std::nullopt;
        *field = text.toString();
    }
    return entry;
}

// ---- Opening ----

std::shared_ptr<HistoryStore> HistoryStore::shared(const QString& filePath) {
    static QHash<QString, std::weak_ptr<HistoryStore>> stores;
    if (auto existing = stores.value(filePath).lock())
        return existing;
    stores.removeIf([](const auto& entry) { return entry.value().expired(); });
    auto store = std::make_shared<HistoryStore>(filePath);
    stores.insert(filePath, store);
    return store;
}

HistoryStore::HistoryStore(const QString& filePath, QObject* parent)
    : QObject(parent), m_path(filePath) {
    const QByteArray path = QFile::encodeName(filePath);
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.constData(), &db, flags, nullptr) != SQLITE_OK) {
        Log::line(QStringLiteral("❌ Cannot open the history at %1: %2")
                      .arg(filePath, QString::fromUtf8(sqlite3_errmsg(db))));
        sqlite3_close(db);
        return;
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    bool ok = exec("BEGIN IMMEDIATE");
    for (const char* statement : kSchema)
        ok = ok && exec(statement);
    ok = ok && exec("COMMIT");
    if (!ok || !prepare()) {
        Log::line(QStringLiteral("❌ Cannot prepare the history at %1: %2")
                      .arg(filePath, QString::fromUtf8(sqlite3_errmsg(m_db))));
        exec("ROLLBACK");
        sqlite3_finalize(m_window);
        sqlite3_finalize(m_insert);
        sqlite3_finalize(m_update);
        sqlite3_finalize(m_byId);
        m_window = m_insert = m_update = m_byId = nullptr;
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    migrate();
}

HistoryStore::~HistoryStore() {
    *m_alive = false;
    sqlite3_finalize(m_window);
    sqlite3_finalize(m_insert);
    sqlite3_finalize(m_update);
    sqlite3_finalize(m_byId);
    sqlite3_close(m_db);
}

bool HistoryStore::exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool HistoryStore::prepare() {
    return sqlite3_prepare_v2(m_db,
                              "SELECT position, entry FROM history "
                              "WHERE session_date > ?1 AND session_date < ?2 ORDER BY position",
                              -1, &m_window, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(m_db,
                              "INSERT INTO history (id, session_date, entry) VALUES (?1, ?2, ?3)",
                              -1, &m_insert, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(m_db,
                              "UPDATE history SET id = ?1, session_date = ?2, entry = ?3 "
                              "WHERE position = ?4",
                              -1, &m_update, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(m_db,
                              "SELECT position, entry FROM history WHERE id = ?1 ORDER BY position",
                              -1, &m_byId, nullptr) == SQLITE_OK;
}

// The older form, the whole history as one JSON array under "SessionHistory" in the
// defaults table, becomes rows; the value itself is kept under a new key.
void HistoryStore::migrate() {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT value FROM defaults WHERE key = ?1", -1, &select,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(select); // no defaults table yet: nothing to move
        return;
    }
    if (!exec("BEGIN IMMEDIATE")) {
        sqlite3_finalize(select);
        return;
    }
    bindText(select, 1, QByteArray(legacyKey));
    std::optional<QByteArray> stored;
    int storedType = SQLITE_NULL;
    if (sqlite3_step(select) == SQLITE_ROW) {
        storedType = sqlite3_column_type(select, 0);
        stored = columnBytes(select, 0);
    }
    sqlite3_finalize(select);
    if (!stored) {
        exec("ROLLBACK");
        return;
    }

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &error);
    const bool isArray = error.error == QJsonParseError::NoError && document.isArray();
    const QString stamp = utcStamp();
    bool ok = true;
    QStringList keptAside;
    sqlite3_stmt* aside = nullptr;
    ok = sqlite3_prepare_v2(m_db,
                            "INSERT INTO history_unreadable (position, value, kept_at) "
                            "VALUES (?1, ?2, ?3)",
                            -1, &aside, nullptr) == SQLITE_OK;
    const auto keep = [&](std::optional<qint64> position, const QByteArray& value) {
        sqlite3_reset(aside);
        if (position)
            sqlite3_bind_int64(aside, 1, *position);
        else
            sqlite3_bind_null(aside, 1);
        sqlite3_bind_blob(aside, 2, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        bindText(aside, 3, stamp.toUtf8());
        return sqlite3_step(aside) == SQLITE_DONE;
    };
    int moved = 0;
    if (ok && isArray) {
        const QJsonArray array = document.array();
        for (qsizetype i = 0; ok && i < array.size(); ++i) {
            ++s_decoded;
            const auto entry = SessionHistoryEntry::fromJson(array.at(i));
            if (entry && storable(*entry)) {
                ok = insertRow(*entry, nullptr);
                ++moved;
            } else {
                ok = keep(i + 1, QJsonDocument(QJsonArray{array.at(i)})
                                     .toJson(QJsonDocument::Compact)
                                     .sliced(1)
                                     .chopped(1));
                keptAside.append(QString::number(i + 1));
            }
        }
    } else if (ok) {
        ok = keep(std::nullopt, *stored);
        keptAside.append(QStringLiteral("the whole value"));
    }
    sqlite3_finalize(aside);

    // The value itself stays, under a new key.
    QString newKey = QString::fromLatin1(legacyKey) + QStringLiteral(".migrated-") + stamp;
    sqlite3_stmt* rename = nullptr;
    if (ok)
        ok = sqlite3_prepare_v2(m_db,
                                "INSERT INTO defaults (key, value) VALUES (?1, ?2) "
                                "ON CONFLICT(key) DO NOTHING",
                                -1, &rename, nullptr) == SQLITE_OK;
    if (ok) {
        bindText(rename, 1, newKey.toUtf8());
        if (storedType == SQLITE_BLOB)
            sqlite3_bind_blob(rename, 2, stored->constData(), int(stored->size()),
                              SQLITE_TRANSIENT);
        else
            bindText(rename, 2, *stored);
        ok = sqlite3_step(rename) == SQLITE_DONE && sqlite3_changes(m_db) == 1;
    }
    sqlite3_finalize(rename);
    sqlite3_stmt* remove = nullptr;
    if (ok)
        ok = sqlite3_prepare_v2(m_db, "DELETE FROM defaults WHERE key = ?1", -1, &remove,
                                nullptr) == SQLITE_OK;
    if (ok) {
        bindText(remove, 1, QByteArray(legacyKey));
        ok = sqlite3_step(remove) == SQLITE_DONE;
    }
    sqlite3_finalize(remove);

    if (!ok || !exec("COMMIT")) {
        exec("ROLLBACK");
        Log::line(QStringLiteral("❌ Could not move the stored history into rows: ") +
                  QString::fromUtf8(sqlite3_errmsg(m_db)));
        return;
    }
    Log::line(QStringLiteral("📱 Moved %1 history entries into rows; the old value is kept as %2")
                  .arg(moved)
                  .arg(newKey));
    for (const QString& which : keptAside)
        Log::line(
            QStringLiteral("⚠️ Stored history entry %1 could not be read; it is kept aside")
                .arg(which));
}

// ---- Reading ----

bool HistoryStore::hasStoredHistory() const {
    if (!m_db)
        return false;
    sqlite3_stmt* statement = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(m_db,
                           "SELECT EXISTS (SELECT 1 FROM history) OR "
                           "EXISTS (SELECT 1 FROM history_unreadable)",
                           -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        found = sqlite3_column_int(statement, 0) != 0;
    else
        found = true; // cannot tell: never treat it as a history that never existed
    sqlite3_finalize(statement);
    return found;
}

int HistoryStore::unreadableCount() const {
    if (!m_db)
        return 0;
    sqlite3_stmt* statement = nullptr;
    int count = 0;
    if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM history_unreadable", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return count;
}

HistoryStore::Loaded HistoryStore::readAll(sqlite3* db) {
    Loaded result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT position, entry FROM history ORDER BY position", -1,
                           &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return result;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const qint64 position = sqlite3_column_int64(statement, 0);
        ++s_decoded;
        auto entry = decodeEntry(columnBytes(statement, 1));
        if (!entry) {
            result.unreadable.append(position);
            continue;
        }
        result.entries.append(std::move(*entry));
        result.positions.push_back(position);
    }
    sqlite3_finalize(statement);
    return result;
}

QList<SessionHistoryEntry> HistoryStore::entries() {
    if (!m_loaded && m_db)
        adopt(readAll(m_db));
    m_loaded = true;
    return m_entries;
}

void HistoryStore::load() {
    if (m_loaded || !m_db) {
        m_loaded = true;
        QMetaObject::invokeMethod(this, &HistoryStore::loaded, Qt::QueuedConnection);
        return;
    }
    if (m_loading)
        return;
    m_loading = true;
    m_writtenWhileLoading.clear();
    QPointer<HistoryStore> self(this);
    const QString path = m_path;
    QThreadPool::globalInstance()->start([self, path] {
        Loaded result;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            result = readAll(db);
        }
        sqlite3_close(db);
        auto shared = std::make_shared<Loaded>(std::move(result));
        QMetaObject::invokeMethod(
            qApp, // lives on the main thread, where the store is used
            [self, shared] {
                if (!self)
                    return;
                self->m_loading = false;
                if (self->m_loaded) {
                    self->m_writtenWhileLoading.clear();
                } else {
                    Loaded loaded = std::move(*shared);
                    // Rows written since the worker began may or may not be in its result.
                    for (const auto& [position, entry] : self->m_writtenWhileLoading) {
                        auto at = std::lower_bound(loaded.positions.begin(), loaded.positions.end(),
                                                   position);
                        const auto index = at - loaded.positions.begin();
                        if (at != loaded.positions.end() && *at == position) {
                            loaded.entries[index] = entry;
                        } else {
                            loaded.positions.insert(at, position);
                            loaded.entries.insert(index, entry);
                        }
                    }
                    self->m_writtenWhileLoading.clear();
                    self->adopt(std::move(loaded));
                    self->m_loaded = true;
                }
                Q_EMIT self->loaded();
            },
            Qt::QueuedConnection);
    });
}

void HistoryStore::adopt(Loaded loaded) {
    m_entries = std::move(loaded.entries);
    m_positions = std::move(loaded.positions);
    m_writtenWhileLoading.clear();
    if (!loaded.unreadable.isEmpty())
        keepAside(loaded.unreadable);
}

// Rows that cannot be decoded go, untouched, to history_unreadable.
void HistoryStore::keepAside(const QList<qint64>& positions) {
    bool ok = exec("BEGIN IMMEDIATE");
    sqlite3_stmt* copy = nullptr;
    sqlite3_stmt* remove = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(m_db,
                            "INSERT INTO history_unreadable (position, value, kept_at) "
                            "SELECT position, entry, ?2 FROM history WHERE position = ?1",
                            -1, &copy, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(m_db, "DELETE FROM history WHERE position = ?1", -1, &remove,
                            nullptr) == SQLITE_OK;
    const QByteArray stamp = utcStamp().toUtf8();
    for (qint64 position : positions) {
        if (!ok)
            break;
        sqlite3_reset(copy);
        sqlite3_bind_int64(copy, 1, position);
        bindText(copy, 2, stamp);
        sqlite3_reset(remove);
        sqlite3_bind_int64(remove, 1, position);
        ok = sqlite3_step(copy) == SQLITE_DONE && sqlite3_step(remove) == SQLITE_DONE;
    }
    sqlite3_finalize(copy);
    sqlite3_finalize(remove);
    if (!ok || !exec("COMMIT")) {
        exec("ROLLBACK");
        for (qint64 position : positions)
            Log::line(QStringLiteral("⚠️ Stored history entry %1 could not be read; it is "
                                     "skipped and left as it is")
                          .arg(position));
        return;
    }
    for (qint64 position : positions)
        Log::line(
            QStringLiteral("⚠️ Stored history entry %1 could not be read; it is kept aside")
                .arg(position));
}

// ---- Writing ----

bool HistoryStore::insertRow(const SessionHistoryEntry& entry, qint64* position) {
    sqlite3_reset(m_insert);
    bindText(m_insert, 1, JsonForm::uuidText(entry.id).toUtf8());
    sqlite3_bind_double(m_insert, 2, JsonForm::referenceSeconds(entry.sessionDate));
    bindText(m_insert, 3, entryText(entry));
    const bool ok = sqlite3_step(m_insert) == SQLITE_DONE;
    sqlite3_reset(m_insert);
    if (ok && position)
        *position = sqlite3_last_insert_rowid(m_db);
    return ok;
}

void HistoryStore::remember(qint64 position, const SessionHistoryEntry& entry) {
    if (m_loading)
        m_writtenWhileLoading.append({position, entry});
    if (!m_loaded)
        return;
    auto at = std::lower_bound(m_positions.begin(), m_positions.end(), position);
    const auto index = at - m_positions.begin();
    if (at != m_positions.end() && *at == position) {
        m_entries[index] = entry;
    } else {
        m_positions.insert(at, position);
        m_entries.insert(index, entry);
    }
}

HistoryStore::SaveResult HistoryStore::save(const QList<SessionGoal>& goals, double duration,
                                            const QString& overallAssessment,
                                            const QString& patternsObserved,
                                            const QString& suggestions, const QString& motivation,
                                            const QString& reflection,
                                            const QDateTime& sessionDate) {
    SaveResult result;
    m_lastWriteSucceeded = false;
    if (!m_db || !exec("BEGIN IMMEDIATE"))
        return result;

    // Candidates: rows dated within the window (a second wider, for rounding), in stored
    // order; the exact rule is applied to the decoded dates.
    const double date = JsonForm::referenceSeconds(sessionDate);
    const QStringList goalTexts = sortedGoalTexts(goals);
    sqlite3_reset(m_window);
    sqlite3_bind_double(m_window, 1, date - mergeWindow - 1.0);
    sqlite3_bind_double(m_window, 2, date + mergeWindow + 1.0);
    std::optional<qint64> matchPosition;
    SessionHistoryEntry match;
    while (sqlite3_step(m_window) == SQLITE_ROW) {
        ++s_decoded;
        const auto candidate = decodeEntry(columnBytes(m_window, 1));
        if (!candidate) // an unreadable row is never overwritten
            continue;
        const double apart = std::abs(double(candidate->sessionDate.msecsTo(sessionDate)) / 1000.0);
        if (apart < mergeWindow && sortedGoalTexts(candidate->goals) == goalTexts) {
            matchPosition = sqlite3_column_int64(m_window, 0);
            match = *candidate;
            break;
        }
    }
    sqlite3_reset(m_window);

    qint64 position = 0;
    bool ok = false;
    if (matchPosition) {
        result.merged = true;
        SessionHistoryEntry merged = match;
        merged.goals = goals;
        merged.duration = duration;
        const auto keep = [](const QString& given, const QString& existing) {
            return given.isEmpty() ? existing : given;
        };
        merged.overallAssessment = keep(overallAssessment, match.overallAssessment);
        merged.patternsObserved = keep(patternsObserved, match.patternsObserved);
        merged.suggestions = keep(suggestions, match.suggestions);
        merged.motivation = keep(motivation, match.motivation);
        merged.reflection = keep(reflection, match.reflection);
        result.entry = merged;
        position = *matchPosition;
        if (storable(merged)) {
            sqlite3_reset(m_update);
            bindText(m_update, 1, JsonForm::uuidText(merged.id).toUtf8());
            sqlite3_bind_double(m_update, 2, JsonForm::referenceSeconds(merged.sessionDate));
            bindText(m_update, 3, entryText(merged));
            sqlite3_bind_int64(m_update, 4, position);
            ok = sqlite3_step(m_update) == SQLITE_DONE;
            sqlite3_reset(m_update);
        }
    } else {
        SessionHistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.sessionDate = sessionDate;
        entry.goals = goals;
        entry.duration = duration;
        entry.overallAssessment = overallAssessment;
        entry.patternsObserved = patternsObserved;
        entry.suggestions = suggestions;
        entry.motivation = motivation;
        entry.reflection = reflection;
        result.entry = entry;
        ok = storable(entry) && insertRow(entry, &position);
    }

    if (!ok || !exec("COMMIT")) {
        exec("ROLLBACK");
        return result;
    }
    result.written = true;
    m_lastWriteSucceeded = true;
    remember(position, result.entry);
    return result;
}

bool HistoryStore::updateReflection(const QUuid& id, const QString& reflection) {
    m_lastWriteSucceeded = false;
    if (!m_db || !exec("BEGIN IMMEDIATE"))
        return false;
    sqlite3_reset(m_byId);
    bindText(m_byId, 1, JsonForm::uuidText(id).toUtf8());
    std::optional<qint64> position;
    std::optional<SessionHistoryEntry> entry;
    while (!entry && sqlite3_step(m_byId) == SQLITE_ROW) {
        ++s_decoded;
        entry = decodeEntry(columnBytes(m_byId, 1));
        if (entry && entry->id == id)
            position = sqlite3_column_int64(m_byId, 0);
        else
            entry.reset();
    }
    sqlite3_reset(m_byId);
    if (!entry) {
        exec("ROLLBACK");
        return false;
    }
    entry->reflection = reflection;
    sqlite3_reset(m_update);
    bindText(m_update, 1, JsonForm::uuidText(entry->id).toUtf8());
    sqlite3_bind_double(m_update, 2, JsonForm::referenceSeconds(entry->sessionDate));
    bindText(m_update, 3, entryText(*entry));
    sqlite3_bind_int64(m_update, 4, *position);
    const bool ok = sqlite3_step(m_update) == SQLITE_DONE;
    sqlite3_reset(m_update);
    if (!ok || !exec("COMMIT")) {
        exec("ROLLBACK");
        return false;
    }
    m_lastWriteSucceeded = true;
    remember(*position, *entry);
    return true;
}

bool HistoryStore::append(const QList<SessionHistoryEntry>& entries) {
    m_lastWriteSucceeded = false;
    if (!m_db || !exec("BEGIN IMMEDIATE"))
        return false;
    std::vector<qint64> positions;
    positions.reserve(entries.size());
    bool ok = true;
    for (const SessionHistoryEntry& entry : entries) {
        qint64 position = 0;
        ok = storable(entry) && insertRow(entry, &position);
        if (!ok)
            break;
        positions.push_back(position);
    }
    if (!ok || !exec("COMMIT")) {
        exec("ROLLBACK");
        return false;
    }
    m_lastWriteSucceeded = true;
    for (qsizetype i = 0; i < entries.size(); ++i)
        remember(positions[size_t(i)], entries[i]);
    return true;
}

bool HistoryStore::claimSeeding() {
    if (m_seedingClaimed || hasStoredHistory())
        return false;
    m_seedingClaimed = true;
    return true;
}
