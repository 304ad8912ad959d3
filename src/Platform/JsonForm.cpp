/*
 * Converts between the JSON of stored records and Qt values. Each reader gives nothing, never a
 * guess, when the value has the wrong type or shape. Dates pass through milliseconds since 1970,
 * with the 2001 reference epoch added or taken away.
 */
#include "Platform/JsonForm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTimeZone>

#include <cmath>

namespace {

// 2001-01-01T00:00:00Z in milliseconds since 1970.
constexpr qint64 referenceEpochMSecs = 978'307'200'000LL;
// Dates further out than this (about 31,700 years) are not taken as dates.
constexpr double maxDateSeconds = 1e12;

} // namespace

namespace JsonForm {

std::optional<QJsonValue> parse(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Malformed text gives nothing; a well-formed document that is neither an object nor an array
    // also gives nothing, further down.
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // Only the bare 36-character form is taken, so braced (38) or unhyphenated (32) texts are
    // refused before QUuid sees them.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString gives a null UUID both when it fails and for the all-zero text, so a null result
    // is kept only for that exact text.
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

double referenceSeconds(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceEpochMSecs) / 1000.0;
}

std::optional<QDateTime> dateFromReferenceSeconds(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const std::optional<qint64> msecs = msecsFromReferenceSeconds(value.toDouble());
    if (!msecs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*msecs, QTimeZone::utc());
}

std::optional<qint64> msecsFromReferenceSeconds(double seconds) {
    // The 1e12 s bound keeps seconds * 1000 far inside qint64; for example 1.5 gives 978307200000
    // + 1500 = 978307201500.
    if (!std::isfinite(seconds) || std::abs(seconds) > maxDateSeconds)
        return std::nullopt;
    return referenceEpochMSecs + qRound64(seconds * 1000.0);
}

double unixSeconds(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

std::optional<QStringList> stringList(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QStringList result;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        result.append(item.toString());
    }
    return result;
}

} // namespace JsonForm
