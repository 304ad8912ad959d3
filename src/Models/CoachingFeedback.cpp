/*
 * Gives the coaching sections their translated titles and answer markers, and holds the single
 * ordered table tying each ParsedFeedback field to its icon, title and answer name.
 */
#include "Models/CoachingFeedback.h"

#include <QCoreApplication>

QString CoachingSection::title() const {
    return QCoreApplication::translate("CoachingSection", titleSource);
}

QString CoachingSection::answerMarker() const {
    return QStringLiteral("**") + QLatin1String(answerName) + QStringLiteral(":**");
}

const std::array<CoachingSection, 4>& CoachingSections::all() {
    // Built on first call; QT_TRANSLATE_NOOP only marks titles for extraction, so title() must
    // translate them under the same context.
    static const std::array<CoachingSection, 4> sections{{
        {&ParsedFeedback::overallAssessment, "chart.bar.fill",
         QT_TRANSLATE_NOOP("CoachingSection", "Overall Assessment"), "Overall Assessment"},
        {&ParsedFeedback::patternsObserved, "magnifyingglass",
         QT_TRANSLATE_NOOP("CoachingSection", "Patterns Observed"), "Patterns Observed"},
        {&ParsedFeedback::advice, "lightbulb.fill",
         QT_TRANSLATE_NOOP("CoachingSection", "Suggestions"), "Advice"},
        {&ParsedFeedback::motivation, "heart.fill",
         QT_TRANSLATE_NOOP("CoachingSection", "Motivation"), "Motivation"},
    }};
    return sections;
}
