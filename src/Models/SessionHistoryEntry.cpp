/*
 * Converts one finished-session entry to JSON and back, and merges a later save of the same
 * session into it. toJson writes each field, with the goals as a nested array built by
 * SessionGoal::toJson. fromJson starts from a default entry and runs the reader of each key in
 * kEntryKeys, in table order. Each reader fills one field and reports whether the stored value had
 * the right kind, and the first failure discards the whole entry. mergedWith copies this entry and
 * lays the later save's fields over it.
 */
#include "Models/SessionHistoryEntry.h"

#include "Platform/JsonForm.h"

#include <QJsonArray>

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

namespace {

// How each key of a stored entry is read. The keys of the first stored form are required: an
// entry without one of them cannot be read (it is kept aside). A key added since then is marked
// `later`: every entry stored before it lacks it, and such an entry reads with the field's
// default. A key present with a value of another kind makes the entry unreadable either way.
struct EntryKey {
    const char* name;
    bool later;
    // May write its field before failing; fromJson then drops the entry, so a partly filled entry
    // never leaves it.
    bool (*read)(const QJsonValue& value, SessionHistoryEntry& entry);
};

// Leaves the field untouched and returns false for anything but a string, including an empty or
// null value.
template <QString SessionHistoryEntry::*field>
bool readText(const QJsonValue& value, SessionHistoryEntry& entry) {
    if (!value.isString())
        return false;
    entry.*field = value.toString();
    return true;
}

const EntryKey kEntryKeys[] = {
    {"id", false,
     [](const QJsonValue& value, SessionHistoryEntry& entry) {
         // A failed parse leaves a null QUuid, but the false result makes fromJson discard the
         // entry, so it is never seen.
         const auto id = JsonForm::uuidFromText(value);
         entry.id = id.value_or(QUuid());
         return id.has_value();
     }},
    {"sessionDate", false,
     [](const QJsonValue& value, SessionHistoryEntry& entry) {
         const auto date = JsonForm::dateFromReferenceSeconds(value);
         entry.sessionDate = date.value_or(QDateTime());
         return date.has_value();
     }},
    {"goals", false,
     [](const QJsonValue& value, SessionHistoryEntry& entry) {
         // Goals are appended to the entry's initially empty list, and one unreadable goal makes
         // the whole entry unreadable.
         if (!value.isArray())
             return false;
         for (const QJsonValue& item : value.toArray()) {
             auto goal = SessionGoal::fromJson(item);
             if (!goal)
                 return false;
             entry.goals.append(*goal);
         }
         return true;
     }},
    {"duration", false,
     [](const QJsonValue& value, SessionHistoryEntry& entry) {
         // A non-number reads as 0 here, but the false result discards it. Every JSON number
         // passes isDouble, so a stored 90 reads as 90.0.
         entry.duration = value.toDouble();
         return value.isDouble();
     }},
    {"overallAssessment", false, readText<&SessionHistoryEntry::overallAssessment>},
    {"patternsObserved", false, readText<&SessionHistoryEntry::patternsObserved>},
    {"suggestions", false, readText<&SessionHistoryEntry::suggestions>},
    {"motivation", false, readText<&SessionHistoryEntry::motivation>},
    {"reflection", false, readText<&SessionHistoryEntry::reflection>},
};

} // namespace

std::optional<SessionHistoryEntry> SessionHistoryEntry::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    SessionHistoryEntry entry;
    for (const EntryKey& key : kEntryKeys) {
        const QJsonValue field = object.value(QLatin1String(key.name));
        // Only a missing key is skipped. An explicit null is not undefined, so it still goes to
        // the reader and fails.
        if (key.later && field.isUndefined())
            continue;
        if (!key.read(field, entry))
            return std::nullopt;
    }
    return entry;
}

// Goals and duration are always replaced, even by an empty list or zero. A text is replaced only
// when the later one is non-empty: a later reflection "" with a stored "Calm" keeps "Calm".
SessionHistoryEntry SessionHistoryEntry::mergedWith(const SessionHistoryEntry& later) const {
    const auto keep = [](const QString& given, const QString& existing) {
        return given.isEmpty() ? existing : given;
    };
    // Starting from a copy of this entry keeps its id and sessionDate.
    SessionHistoryEntry merged = *this;
    merged.goals = later.goals;
    merged.duration = later.duration;
    merged.overallAssessment = keep(later.overallAssessment, overallAssessment);
    merged.patternsObserved = keep(later.patternsObserved, patternsObserved);
    merged.suggestions = keep(later.suggestions, suggestions);
    merged.motivation = keep(later.motivation, motivation);
    merged.reflection = keep(later.reflection, reflection);
    return merged;
}
