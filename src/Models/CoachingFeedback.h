#pragma once

#include <QString>

#include <array>

// The coaching feedback as four texts. `advice` is shown and stored as the suggestions.
struct ParsedFeedback {
    QString overallAssessment;
    QString patternsObserved;
    QString advice;
    QString motivation;
};

// One of the four sections of coaching feedback.
struct CoachingSection {
    // Where a feedback keeps the section's text.
    QString ParsedFeedback::*text;
    // The symbol of its card.
    const char* icon;
    // Its title on screen and its label in the shared summary, untranslated: title() gives
    // the text to show.
    const char* titleSource;
    // The name under which the prompt asks for it and the answer marks it ("Advice" for
    // the section titled "Suggestions").
    const char* answerName;

    QString title() const;
    // "**<answer name>:**", the marker that opens the section in an answer.
    QString answerMarker() const;
};

namespace CoachingSections {
// Overall Assessment, Patterns Observed, Suggestions, Motivation: the order in which they
// are asked for, shown, shared and stored.
const std::array<CoachingSection, 4>& all();
} // namespace CoachingSections
