#pragma once

#include "Models/CoachingFeedback.h"
#include "Models/FocusSession.h"

#include <QList>
#include <QString>

#include <optional>

// The texts of the feedback sheet: the prompt sent to the service, the reading of its
// answer, and the Markdown summary placed on the clipboard.
namespace FeedbackText {

// The goal texts joined with ", "; the session's raw goal text when `goals` is empty.
QString formatGoalsForPrompt(const FocusSession& session, const QList<SessionGoal>& goals);
// "<text> — <status>" per goal joined with ", " (status in lower case, "not evaluated"
// without one); "No specific goal statuses available" when `goals` is empty.
QString formatGoalStatusesForPrompt(const QList<SessionGoal>& goals);
// The whole prompt for a session and the goals the sheet shows for it.
QString buildFeedbackPrompt(const FocusSession& session, const QList<SessionGoal>& goals);

// Splits an answer at its sections' markers ("**Overall Assessment:**", "**Patterns
// Observed:**", "**Advice:**", "**Motivation:**"), joining each section's lines with blanks.
// An answer without any section text becomes the overall assessment, unchanged.
ParsedFeedback parseFeedbackText(const QString& text);

// "✅" completed, "🔶" partially completed, "❌" not completed or not evaluated.
QString summaryMark(const std::optional<GoalStatus>& status);
// The Markdown summary: title, goals with their marks, the reflection when not empty, and
// the feedback's non-empty sections when there is feedback.
QString createSessionSummary(const QList<SessionGoal>& goals, const QString& reflection,
                             const std::optional<ParsedFeedback>& feedback);

} // namespace FeedbackText
