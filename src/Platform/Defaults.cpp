#include "Platform/Defaults.h"

#include "Platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>
#include <sqlite3.h>

namespace {

std::unique_ptr<Defaults>& standardInstance() {
    static std::unique_ptr<Defaults> instance;
    return instance;
}

QMutex& standardMutex() {
    static QMutex mutex;
    return mutex;
}

QVariant readColumn(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qlonglong>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return QVariant::fromValue<double>(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return QVariant::fromValue(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return QVariant::fromValue(QByteArray(bytes, sqlite3_column_bytes(statement, column)));
    }
    default:
        return {};
    }
}

} // namespace

Defaults::Defaults(const QString& filePath) : m_path(filePath) {
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    const QByteArray path = QFile::encodeName(filePath);
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.constData(), &db, flags, nullptr) != SQLITE_OK) {
        Log::line(QStringLiteral("❌ Cannot open the defaults store at %1: %2")
                      .arg(filePath, QString::fromUtf8(sqlite3_errmsg(db))));
        sqlite3_close(db);
        return;
    }
    m_db = db;
    sqlite3_busy_timeout(m_db, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    if (!exec("CREATE TABLE IF NOT EXISTS defaults (key TEXT PRIMARY KEY NOT NULL, value)") ||
        sqlite3_prepare_v2(m_db, "SELECT value FROM defaults WHERE key = ?1", -1, &m_select,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO defaults (key, value) VALUES (?1, ?2) "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                           -1, &m_upsert, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_db, "DELETE FROM defaults WHERE key = ?1", -1, &m_delete,
                           nullptr) != SQLITE_OK) {
        Log::line(QStringLiteral("❌ Cannot prepare the defaults store at %1: %2")
                      .arg(filePath, QString::fromUtf8(sqlite3_errmsg(m_db))));
        sqlite3_finalize(m_select);
        sqlite3_finalize(m_upsert);
        sqlite3_finalize(m_delete);
        m_select = m_upsert = m_delete = nullptr;
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

Defaults::~Defaults() {
    sqlite3_finalize(m_select);
    sqlite3_finalize(m_upsert);
    sqlite3_finalize(m_delete);
    sqlite3_close(m_db);
}

QString Defaults::standardPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/orvne/defaults.sqlite3");
}

Defaults& Defaults::standard() {
    QMutexLocker lock(&standardMutex());
    auto& instance = standardInstance();
    if (!instance)
        instance = std::make_unique<Defaults>(standardPath());
    return *instance;
}

void Defaults::resetStandard() {
    QMutexLocker lock(&standardMutex());
    standardInstance().reset();
}

bool Defaults::exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::optional<QVariant> Defaults::value(const QString& key) const {
    QMutexLocker lock(&m_mutex);
    if (!m_db)
        return std::nullopt;
    const QByteArray keyBytes = key.toUtf8();
    sqlite3_reset(m_select);
    sqlite3_bind_text(m_select, 1, keyBytes.constData(), static_cast<int>(keyBytes.size()),
                      SQLITE_TRANSIENT);
    std::optional<QVariant> result;
    if (sqlite3_step(m_select) == SQLITE_ROW)
        result = readColumn(m_select, 0);
    sqlite3_reset(m_select);
    if (result && !result->isValid())
        return std::nullopt;
    return result;
}

qint64 Defaults::integer(const QString& key) const {
    const auto stored = value(key);
    if (!stored)
        return 0;
    switch (stored->typeId()) {
    case QMetaType::LongLong:
        return stored->toLongLong();
    case QMetaType::Double:
        return static_cast<qint64>(stored->toDouble());
    case QMetaType::QString:
        return static_cast<qint64>(stored->toString().trimmed().toDouble());
    default:
        return 0;
    }
}

double Defaults::doubleValue(const QString& key) const {
    const auto stored = value(key);
    if (!stored)
        return 0.0;
    switch (stored->typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Double:
        return stored->toDouble();
    case QMetaType::QString:
        return stored->toString().trimmed().toDouble();
    default:
        return 0.0;
    }
}

bool Defaults::boolean(const QString& key) const {
    const auto stored = value(key);
    if (!stored)
        return false;
    switch (stored->typeId()) {
    case QMetaType::LongLong:
        return stored->toLongLong() != 0;
    case QMetaType::Double:
        return stored->toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = stored->toString().trimmed().toLower();
        return text == QLatin1String("yes") || text == QLatin1String("true") ||
               text.toDouble() != 0.0;
    }
    default:
        return false;
    }
}

std::optional<QString> Defaults::string(const QString& key) const {
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    switch (stored->typeId()) {
    case QMetaType::QString:
        return stored->toString();
    case QMetaType::LongLong:
        return QString::number(stored->toLongLong());
    case QMetaType::Double:
        return QString::number(stored->toDouble(), 'g', 17);
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> Defaults::data(const QString& key) const {
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (stored->typeId() == QMetaType::QByteArray)
        return stored->toByteArray();
    if (stored->typeId() == QMetaType::QString)
        return stored->toString().toUtf8();
    return std::nullopt;
}

bool Defaults::writeOne(const QString& key, const QVariant& value) {
    const QByteArray keyBytes = key.toUtf8();
    if (!value.isValid()) {
        sqlite3_reset(m_delete);
        sqlite3_bind_text(m_delete, 1, keyBytes.constData(), static_cast<int>(keyBytes.size()),
                          SQLITE_TRANSIENT);
        const bool ok = sqlite3_step(m_delete) == SQLITE_DONE;
        sqlite3_reset(m_delete);
        return ok;
    }
    sqlite3_reset(m_upsert);
    sqlite3_bind_text(m_upsert, 1, keyBytes.constData(), static_cast<int>(keyBytes.size()),
                      SQLITE_TRANSIENT);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        sqlite3_bind_int64(m_upsert, 2, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_upsert, 2, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(m_upsert, 2, bytes.constData(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(m_upsert, 2, text.constData(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        break;
    }
    }
    const bool ok = sqlite3_step(m_upsert) == SQLITE_DONE;
    sqlite3_reset(m_upsert);
    return ok;
}

bool Defaults::set(const QString& key, const QVariant& value) {
    QMutexLocker lock(&m_mutex);
    if (!m_db)
        return false;
    return writeOne(key, value);
}

bool Defaults::remove(const QString& key) { return set(key, QVariant()); }

bool Defaults::write(const QList<QPair<QString, QVariant>>& entries) {
    QMutexLocker lock(&m_mutex);
    if (!m_db)
        return false;
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    for (const auto& [key, value] : entries) {
        if (!writeOne(key, value)) {
            exec("ROLLBACK");
            return false;
        }
    }
    if (!exec("COMMIT")) {
        exec("ROLLBACK");
        return false;
    }
    return true;
}

QStringList Defaults::keys() const {
    QMutexLocker lock(&m_mutex);
    QStringList result;
    if (!m_db)
        return result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT key FROM defaults ORDER BY key", -1, &statement,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            result.append(QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    }
    sqlite3_finalize(statement);
    return result;
}
