#include "ExtensionDefaults.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace {

QVariant readColumn(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qlonglong>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return QVariant::fromValue<double>(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return QVariant::fromValue(
            QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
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

ExtensionDefaults::ExtensionDefaults(const QString& filePath) : m_path(filePath) {}

ExtensionDefaults::~ExtensionDefaults() {
    close();
}

QString ExtensionDefaults::standardPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/orvne/defaults.sqlite3");
}

ExtensionDefaults& ExtensionDefaults::standard() {
    static ExtensionDefaults instance(standardPath());
    return instance;
}

bool ExtensionDefaults::open() {
    if (m_db)
        return true;
    const QByteArray path = QFile::encodeName(m_path);
    // Read-only and without SQLITE_OPEN_CREATE: a missing file stays missing.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // The application may be in the middle of a write; wait for it rather than fail.
    sqlite3_busy_timeout(db, 2000);
    m_db = db;
    return true;
}

void ExtensionDefaults::close() {
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_statementKeys.clear();
    sqlite3_close(m_db);
    m_db = nullptr;
}

QHash<QString, QVariant> ExtensionDefaults::values(const QStringList& keys) {
    QMutexLocker lock(&m_mutex);
    QHash<QString, QVariant> result;
    if (keys.isEmpty() || !open())
        return result;

    sqlite3_stmt* statement = prepare(keys);
    if (!statement) {
        // Not a store (yet): no table, or not a database at all. Look again next time.
        close();
        return result;
    }
    int status;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const QVariant value = readColumn(statement, 1);
        if (value.isValid())
            result.insert(QString::fromUtf8(key, sqlite3_column_bytes(statement, 0)), value);
    }
    // Ends the read transaction; the next read sees the latest committed state.
    sqlite3_reset(statement);
    if (status != SQLITE_DONE) {
        // A failed read gives no half answer: every key reads as absent.
        result.clear();
        close();
    }
    return result;
}

sqlite3_stmt* ExtensionDefaults::prepare(const QStringList& keys) {
    if (m_statement && m_statementKeys == keys)
        return m_statement;
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_statementKeys.clear();

    QByteArray sql = "SELECT key, value FROM defaults WHERE key IN (?";
    for (qsizetype i = 1; i < keys.size(); ++i)
        sql += ",?";
    sql += ')';
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QByteArray key = keys.at(i).toUtf8();
        sqlite3_bind_text(statement, static_cast<int>(i + 1), key.constData(),
                          static_cast<int>(key.size()), SQLITE_TRANSIENT);
    }
    m_statement = statement;
    m_statementKeys = keys;
    return statement;
}

bool ExtensionDefaults::boolean(const std::optional<QVariant>& stored) {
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

double ExtensionDefaults::doubleValue(const std::optional<QVariant>& stored) {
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

std::optional<QString> ExtensionDefaults::string(const std::optional<QVariant>& stored) {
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
