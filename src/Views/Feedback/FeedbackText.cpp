/*
 * Turns a session's goals, their outcomes and the reflection into a coaching prompt, reads the
 * structured reply back into sections, and renders a Markdown-style summary. The sections come
 * from CoachingSections::all(). Their answer markers both shape the prompt and split the reply,
 * and their member pointers route each parsed part into ParsedFeedback. The prompt, the parser and
 * the summary stay in step only through that shared list and its order. Status names in the prompt
 * stay in English, while the summary headings are translated.
 */
#include "Views/Feedback/FeedbackText.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>

namespace {

const QString kEmDash = QStringLiteral("\u2014");

// A goal's outcome as the prompt names it, in English whatever the user's language.
QString promptStatusName(const std::optional<GoalStatus>& status) {
    // A missing status falls through to not evaluated, because comparing an empty optional with a
    // value gives false.
    if (status == GoalStatus::completed)
        return QStringLiteral("completed");
    if (status == GoalStatus::partiallyCompleted)
        return QStringLiteral("partially completed");
    if (status == GoalStatus::notCompleted)
        return QStringLiteral("not completed");
    return QStringLiteral("not evaluated");
}

} // namespace

QString FeedbackText::formatGoalsForPrompt(const FocusSession& session,
                                           const QList<SessionGoal>& goals) {
    // Without parsed goals, the session's whole goal text is used unchanged.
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
        // For example, a goal "Draft intro" that is partially completed gives "Draft intro —
        // partially completed"; entries are joined with a comma and a space.
        entries.append(goal.text + QLatin1Char(' ') + kEmDash + QLatin1Char(' ') +
                       promptStatusName(goal.status));
    }
    return entries.join(QStringLiteral(", "));
}

QString FeedbackText::buildFeedbackPrompt(const FocusSession& session,
                                          const QList<SessionGoal>& goals) {
    const QString reflection =
        session.reflection.value_or(QStringLiteral("No reflection provided"));
    // The sections are used by index 0 to 3, the same order in which parseFeedbackText fills and
    // returns them.
    const auto& sections = CoachingSections::all();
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
        sections[0].answerMarker() +
            QStringLiteral(" [1\u20132 sentences that summarize performance with encouragement.]"),
        QString(),
        sections[1].answerMarker() +
            QStringLiteral(" [Point out trends like distraction, over-ambition, strong "
                           "execution, or consistent completion. Use the goal statuses + "
                           "reflection to support this.]"),
        QString(),
        sections[2].answerMarker() +
            QStringLiteral(" [Offer practical, orvane aligned suggestions: reduce distractions, "
                           "scope goals better, build consistency, or environment design.]"),
        QString(),
        sections[3].answerMarker() +
            QStringLiteral(" [End with an encouraging reminder about Orvane as a skill that "
                           "compounds with practice.]"),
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
    // One slot per coaching section, each holding that section's answer marker and the text
    // collected for it.
    std::array<Section, 4> sections;
    for (std::size_t i = 0; i < sections.size(); ++i)
        sections[i].marker = CoachingSections::all()[i].answerMarker();
    Section* current = nullptr;

    for (const QString& raw : text.split(newlines)) {
        const QString line = raw.trimmed();
        Section* marked = nullptr;
        for (Section& section : sections) {
            // A line belongs to the first section whose marker it contains anywhere, not only at
            // its start. The marker is removed and the rest of the line replaces any earlier text
            // for that section.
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
        // Blank lines, headings and lines starting with ** are dropped even inside a section.
        // Marker lines were already handled above, so a marker wrapped in ** is still recognised.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1String("**")))
            continue;
        // Text before the first marker is ignored.
        if (!current)
            continue;
        // Continuation lines are joined with one space, so a section spread over several lines
        // becomes one paragraph.
        if (!current->text.isEmpty())
            current->text += QLatin1Char(' ');
        current->text += line;
    }

    const bool allEmpty = std::all_of(std::begin(sections), std::end(sections),
                                      [](const Section& s) { return s.text.isEmpty(); });
    ParsedFeedback feedback;
    // When no marker matched at all, the whole reply goes unparsed into the first section, so a
    // free-form answer is still shown.
    if (allEmpty) {
        feedback.*CoachingSections::all().front().text = text;
        return feedback;
    }
    for (std::size_t i = 0; i < sections.size(); ++i)
        feedback.*CoachingSections::all()[i].text = sections[i].text;
    return feedback;
}

// Anything other than completed or partially completed, including no status at all, gets the cross
// mark.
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
    const auto text = [](const char* source) {
        return QCoreApplication::translate("FeedbackText", source);
    };
    QString summary = QStringLiteral("# ") +
                      text(QT_TRANSLATE_NOOP("FeedbackText", "Orvane Session Summary")) +
                      QStringLiteral("\n\n## ") + text(QT_TRANSLATE_NOOP("FeedbackText", "Goals")) +
                      QLatin1Char('\n');
    for (const SessionGoal& goal : goals)
        summary += QStringLiteral("- ") + summaryMark(goal.status) + QLatin1Char(' ') + goal.text +
                   QLatin1Char('\n');
    // An empty reflection leaves out its heading entirely.
    if (!reflection.isEmpty())
        summary += QStringLiteral("\n## ") + text(QT_TRANSLATE_NOOP("FeedbackText", "Reflection")) +
                   QLatin1Char('\n') + reflection + QLatin1Char('\n');
    if (feedback) {
        summary += QStringLiteral("\n## ") +
                   text(QT_TRANSLATE_NOOP("FeedbackText", "AI Feedback")) + QStringLiteral("\n\n");
        for (const CoachingSection& section : CoachingSections::all()) {
            const QString& content = (*feedback).*section.text;
            // Only non-empty sections are printed, each under its bold title followed by a blank
            // line.
            if (!content.isEmpty())
                summary += QStringLiteral("**") + section.title() + QStringLiteral(":** ") +
                           content + QStringLiteral("\n\n");
        }
    }
    return summary;
}
