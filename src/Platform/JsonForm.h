#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The JSON form of stored records: dates as seconds since 1 January 2001, UUIDs as
// upper-case hyphenated text, lists of strings as arrays.
namespace JsonForm {
// The object or array that UTF-8 JSON text holds, or nothing when it holds no JSON document.
std::optional<QJsonValue> parse(const QByteArray& bytes);
// Upper-case hyphenated UUID text (36 characters).
QString uuidText(const QUuid& id);
// The UUID of a 36-character hyphenated text (either case), or nothing.
std::optional<QUuid> uuidFromText(const QJsonValue& value);
// Seconds since 1 January 2001 00:00:00 UTC.
double referenceSeconds(const QDateTime& date);
// The date of a JSON number of seconds since 1 January 2001, or nothing.
std::optional<QDateTime> dateFromReferenceSeconds(const QJsonValue& value);
// The same date as milliseconds since 1970 UTC, from the number itself.
std::optional<qint64> msecsFromReferenceSeconds(double seconds);
// Seconds since 1 January 1970.
double unixSeconds(const QDateTime& date);
// A JSON array of strings, or nothing when it is not one.
std::optional<QStringList> stringList(const QJsonValue& value);
} // namespace JsonForm
