#pragma once

// The user-defaults store as both deliverables see it: where its file is, how a row's value is
// read, the typed reads' coercions, and the names of the keys that the application publishes
// the running session under for the browser extension's host. Header-only, on Qt Core and
// SQLite alone: the host includes it and links nothing of the application.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QVariant>

#include <optional>
#include <sqlite3.h>

namespace StoreFormat {

// $XDG_DATA_HOME/orvne/defaults.sqlite3 (by default ~/.local/share/orvne/).
inline QString standardPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/orvne/defaults.sqlite3");
}

// A value column as qlonglong, double, QString or QByteArray; invalid for NULL.
inline QVariant columnValue(sqlite3_stmt* statement, int column) {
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

// The typed reads of a stored value (nothing = absent), with the usual coercions and
// defaults (0, 0.0, false).
inline qint64 integer(const std::optional<QVariant>& stored) {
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

inline double doubleValue(const std::optional<QVariant>& stored) {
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

inline bool boolean(const std::optional<QVariant>& stored) {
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

// Text for a text value, or a number written as text; nothing otherwise.
inline std::optional<QString> string(const std::optional<QVariant>& stored) {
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

// The bytes of a blob or text value; nothing otherwise.
inline std::optional<QByteArray> data(const std::optional<QVariant>& stored) {
    if (!stored)
        return std::nullopt;
    if (stored->typeId() == QMetaType::QByteArray)
        return stored->toByteArray();
    if (stored->typeId() == QMetaType::QString)
        return stored->toString().toUtf8();
    return std::nullopt;
}

} // namespace StoreFormat

// The snapshot of the running countdown that the application publishes and the extension's
// host reads.
namespace SharedSessionKeys {

inline constexpr const char* sessionActive = "SessionActive";     // integer 1 or 0
inline constexpr const char* sessionGoals = "SessionGoals";       // text
inline constexpr const char* sessionId = "SessionId";             // text, upper-case UUID
inline constexpr const char* timeRemaining = "TimeRemaining";     // real, seconds
inline constexpr const char* sessionDuration = "SessionDuration"; // real, seconds
inline constexpr const char* sessionProgress = "SessionProgress"; // real, fraction remaining
inline constexpr const char* lastUpdate = "LastUpdate";           // real, seconds since 1970

} // namespace SharedSessionKeys
