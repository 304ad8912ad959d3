#include "Views/Feedback/FeedbackText.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

const QString kEmDash = QStringLiteral("\u2014");

} // namespace

QList<SessionGoal> FeedbackText::parsedGoals(const std::optional<FocusSession>& session) {
    if (!session)
        return {};
    if (!session->goals.isEmpty())
        return session->goals;
    return FocusSession::parseGoals(session->goal);
}

QString FeedbackText::formatGoalsForPrompt(const FocusSession& session,
                                           const QList<SessionGoal>& goals) {
    if (goals.isEmpty())
        return session.goal;
    QStringList texts;
    for (const SessionGoal& goal : goals)
        texts.append(goal.text);
    return texts.join(QStringLiteral(", "));
}

QString FeedbackText::formatGoalStatusesForPrompt(const QList<SessionGoal>& goals) {
    if (goals.isEmpty())
        return QStringLiteral("No specific goal statuses available");
    QStringList entries;
    for (const SessionGoal& goal : goals) {
        const QString status = goal.status ? goalStatusDisplayName(*goal.status).toLower()
                                           : QStringLiteral("not evaluated");
        entries.append(goal.text + QLatin1Char(' ') + kEmDash + QLatin1Char(' ') + status);
    }
    return entries.join(QStringLiteral(", "));
}

QString FeedbackText::buildFeedbackPrompt(const FocusSession& session,
                                          const QList<SessionGoal>& goals) {
    const QString reflection =
        session.reflection.value_or(QStringLiteral("No reflection provided"));
    const QStringList lines = {
        QStringLiteral("You are an expert productivity coach trained in Quorrin's philosophy of "
                       "Orvane. Your role is to analyze a user's Orvane session and provide "
                       "concise, structured feedback. Input includes:"),
        QString(),
        QStringLiteral("- Goals: ") + formatGoalsForPrompt(session, goals),
        QStringLiteral("- Status: ") + formatGoalStatusesForPrompt(goals),
        QStringLiteral("- Reflection: ") + reflection,
        QString(),
        QStringLiteral("Output the feedback in the following exact structure:"),
        QString(),
        QStringLiteral("### Session Feedback"),
        QString(),
        QStringLiteral("**Overall Assessment:** [1\u20132 sentences that summarize performance "
                       "with encouragement.]"),
        QString(),
        QStringLiteral("**Patterns Observed:** [Point out trends like distraction, "
                       "over-ambition, strong execution, or consistent completion. Use the goal "
                       "statuses + reflection to support this.]"),
        QString(),
        QStringLiteral("**Advice:** [Offer practical, orvane aligned suggestions: reduce "
                       "distractions, scope goals better, build consistency, or environment "
                       "design.]"),
        QString(),
        QStringLiteral("**Motivation:** [End with an encouraging reminder about Orvane as a "
                       "skill that compounds with practice.]"),
        QString(),
        QStringLiteral("Keep feedback concise, actionable, and in a calm, reflective tone "
                       "\u2014 like Quorrin writing directly to the user. Do not repeat the "
                       "user's goals verbatim. Focus on insight, not summary."),
    };
    return lines.join(QLatin1Char('\n'));
}

ParsedFeedback FeedbackText::parseFeedbackText(const QString& text) {
    // Line feed, vertical tab, form feed, carriage return, next line, line and paragraph
    // separators.
    static const QRegularExpression newlines(QStringLiteral("[\\n\\x{000B}\\x{000C}\\r"
                                                            "\\x{0085}\\x{2028}\\x{2029}]"));
    struct Section {
        QString marker;
        QString text;
    };
    Section sections[] = {
        {QStringLiteral("**Overall Assessment:**"), {}},
        {QStringLiteral("**Patterns Observed:**"), {}},
        {QStringLiteral("**Advice:**"), {}},
        {QStringLiteral("**Motivation:**"), {}},
    };
    Section* current = nullptr;

    for (const QString& raw : text.split(newlines)) {
        const QString line = raw.trimmed();
        Section* marked = nullptr;
        for (Section& section : sections) {
            if (line.contains(section.marker)) {
                marked = &section;
                break;
            }
        }
        if (marked) {
            current = marked;
            QString rest = line;
            current->text = rest.remove(marked->marker).trimmed();
            continue;
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1String("**")))
            continue;
        if (!current)
            continue;
        if (!current->text.isEmpty())
            current->text += QLatin1Char(' ');
        current->text += line;
    }

    const bool allEmpty = std::all_of(std::begin(sections), std::end(sections),
                                      [](const Section& s) { return s.text.isEmpty(); });
    if (allEmpty)
        return ParsedFeedback{text, {}, {}, {}};
    return ParsedFeedback{sections[0].text, sections[1].text, sections[2].text, sections[3].text};
}

QString FeedbackText::summaryMark(const std::optional<GoalStatus>& status) {
    if (status == GoalStatus::completed)
        return QStringLiteral("\u2705");
    if (status == GoalStatus::partiallyCompleted)
        return QStringLiteral("\U0001F536");
    return QStringLiteral("\u274C");
}

QString FeedbackText::createSessionSummary(const QList<SessionGoal>& goals,
                                           const QString& reflection,
                                           const std::optional<ParsedFeedback>& feedback) {
    QString summary = QStringLiteral("# Orvane Session Summary\n\n## Goals\n");
    for (const SessionGoal& goal : goals)
        summary += QStringLiteral("- ") + summaryMark(goal.status) + QLatin1Char(' ') + goal.text +
                   QLatin1Char('\n');
    if (!reflection.isEmpty())
        summary += QStringLiteral("\n## Reflection\n") + reflection + QLatin1Char('\n');
    if (feedback) {
        summary += QStringLiteral("\n## AI Feedback\n\n");
        const std::pair<const char*, const QString*> sections[] = {
            {"**Overall Assessment:** ", &feedback->overallAssessment},
            {"**Patterns Observed:** ", &feedback->patternsObserved},
            {"**Suggestions:** ", &feedback->advice},
            {"**Motivation:** ", &feedback->motivation},
        };
        for (const auto& [label, content] : sections)
            if (!content->isEmpty())
                summary += QLatin1String(label) + *content + QStringLiteral("\n\n");
    }
    return summary;
}
