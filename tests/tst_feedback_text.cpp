// The feedback sheet's texts and the Gemini client's pure parts: the prompt, the reading
// of an answer into four sections, the Markdown summary, the service's address from the
// settings and what a reply means.
#include "Platform/Defaults.h"
#include "Services/GeminiClient.h"
#include "Views/Feedback/FeedbackText.h"
#include "Views/Feedback/SessionFeedbackModel.h"
#include "support/TestSupport.h"

#include <QtTest>

#include <optional>

using OptionalStatus = std::optional<GoalStatus>;
using OptionalText = std::optional<QString>;
// QTest::addColumn and QFETCH only accept types the meta-type system knows, so each optional and
// list type used as a data column below is declared here before any test row uses it.
Q_DECLARE_METATYPE(OptionalStatus)
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(QList<OptionalStatus>)
Q_DECLARE_METATYPE(std::optional<ParsedFeedback>)

namespace {

// Builds a goal from only its text and status; every other field keeps its default. Leaving the
// status out means the goal has not been rated, which the prompt prints as "not evaluated" and the
// summary marks like a missed goal.
SessionGoal goal(const QString& text, OptionalStatus status = std::nullopt) {
    SessionGoal g;
    g.text = text;
    g.status = status;
    return g;
}

// Sets the session's goal text and goal list independently, so a row can pass an empty list with a
// non-empty goal text and make the code under test fall back to parsing that text.
FocusSession session(const QString& goalText, const QList<SessionGoal>& goals,
                     OptionalText reflection) {
    FocusSession s;
    s.goal = goalText;
    s.goals = goals;
    s.reflection = reflection;
    return s;
}

// The prompt's first line, on its own. promptInputLines compares against it so that its rows spell
// out only the goal, status and reflection lines in the middle.
const QString kHead =
    QStringLiteral("You are an expert productivity coach trained in Quorrin's philosophy of "
                   "Orvane. Your role is to analyze a user's Orvane session and provide concise, "
                   "structured feedback. Input includes:");

} // namespace

// A Qt Test class. QTest runs each private slot as a test, and runs a slot that has a matching
// _data slot once for every row that slot adds, fetching the row's columns by name.
class TestFeedbackText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void promptIsExact();
    void promptInputLines_data();
    void promptInputLines();
    void parsingAnAnswer_data();
    void parsingAnAnswer();
    void summary_data();
    void summary();
    void replyInterpretation_data();
    void replyInterpretation();
    void endpointFromSettings_data();
    void endpointFromSettings();
    void requestBodyFields();
    void goalStatusPresentation();
    void progressTones_data();
    void progressTones();
};

// Pins the whole prompt character for character. Goal statuses are joined to their goal with
// U+2014 surrounded by spaces, and a goal with no status reads "not evaluated". The U+2013 literal
// is split off from "2" because a hex escape in C++ keeps reading hex digits: without the split,
// "\x93" followed by "2" would be read as one escape.
void TestFeedbackText::promptIsExact() {
    const FocusSession s = session(QStringLiteral("Write report, Review"),
                                   {goal(QStringLiteral("Write report"), GoalStatus::completed),
                                    goal(QStringLiteral("Review"))},
                                   QStringLiteral("Got distracted by mail."));
    const QString expected = QString::fromUtf8(
        "You are an expert productivity coach trained in Quorrin's philosophy of Orvane. Your "
        "role is to analyze a user's Orvane session and provide concise, structured feedback. "
        "Input includes:\n"
        "\n"
        "- Goals: Write report, Review\n"
        "- Status: Write report \xE2\x80\x94 completed, Review \xE2\x80\x94 not evaluated\n"
        "- Reflection: Got distracted by mail.\n"
        "\n"
        "Output the feedback in the following exact structure:\n"
        "\n"
        "### Session Feedback\n"
        "\n"
        "**Overall Assessment:** [1\xE2\x80\x93"
        "2 sentences that summarize performance with encouragement.]\n"
        "\n"
        "**Patterns Observed:** [Point out trends like distraction, over-ambition, strong "
        "execution, or consistent completion. Use the goal statuses + reflection to support "
        "this.]\n"
        "\n"
        "**Advice:** [Offer practical, orvane aligned suggestions: reduce distractions, scope "
        "goals better, build consistency, or environment design.]\n"
        "\n"
        "**Motivation:** [End with an encouraging reminder about Orvane as a skill that "
        "compounds with practice.]\n"
        "\n"
        "Keep feedback concise, actionable, and in a calm, reflective tone \xE2\x80\x94 like "
        "Quorrin writing directly to the user. Do not repeat the user's goals verbatim. Focus "
        "on insight, not summary.");
    // Passes s.goals directly. promptInputLines passes goalsOrParsed() instead, so the goal-text
    // fallback is exercised only there.
    const QString prompt = FeedbackText::buildFeedbackPrompt(s, s.goals);
    QCOMPARE(prompt, expected);
    // These checks confirm that fromUtf8 turned each multi-byte escape into a single dash
    // character and did not leave stray bytes that would still compare equal only by chance.
    QVERIFY(prompt.contains(QChar(0x2013)));
    QVERIFY(prompt.contains(QChar(0x2014)));
    // The prompt ends right after its last sentence; a trailing newline would also add a line to
    // the split in promptInputLines.
    QVERIFY(!prompt.endsWith(QLatin1Char('\n')));
}

// Each row gives the goal text, the goal list as parallel texts and statuses, and the reflection.
// An absent reflection and an empty one are different cases: absent prints "No reflection
// provided", while empty prints nothing after the colon.
void TestFeedbackText::promptInputLines_data() {
    QTest::addColumn<QString>("goalText");
    QTest::addColumn<QStringList>("goalTexts");
    QTest::addColumn<QList<OptionalStatus>>("statuses");
    QTest::addColumn<OptionalText>("reflection");
    QTest::addColumn<QStringList>("inputLines"); // lines 3 to 5 and whatever a break adds

    const QString dash = QString(QChar(0x2014));
    QTest::newRow("completed and not evaluated")
        << "Write report, Review" << QStringList{"Write report", "Review"}
        << QList<OptionalStatus>{GoalStatus::completed, std::nullopt}
        << OptionalText(QStringLiteral("Fine."))
        << QStringList{"- Goals: Write report, Review",
                       "- Status: Write report " + dash + " completed, Review " + dash +
                           " not evaluated",
                       "- Reflection: Fine."};
    QTest::newRow("partially and not completed")
        << "Review, Plan" << QStringList{"Review", "Plan"}
        << QList<OptionalStatus>{GoalStatus::partiallyCompleted, GoalStatus::notCompleted}
        << OptionalText(QStringLiteral("x"))
        << QStringList{"- Goals: Review, Plan",
                       "- Status: Review " + dash + " partially completed, Plan " + dash +
                           " not completed",
                       "- Reflection: x"};
    // With no goals and an empty goal text, the Goals line ends right after its colon and the
    // Status line falls back to a fixed sentence.
    QTest::newRow("no goals, empty goal text")
        << "" << QStringList{} << QList<OptionalStatus>{} << OptionalText()
        << QStringList{"- Goals: ", "- Status: No specific goal statuses available",
                       "- Reflection: No reflection provided"};
    // The goal text is split on commas, each piece is trimmed and empty pieces are dropped, so " a
    // ,b,, " gives the goals a and b, each "not evaluated". The Goals line then shows them joined
    // by ", " rather than the raw text.
    QTest::newRow("goals parsed from the goal text")
        << " a ,b,, " << QStringList{} << QList<OptionalStatus>{} << OptionalText(QString())
        << QStringList{"- Goals: a, b",
                       "- Status: a " + dash + " not evaluated, b " + dash + " not evaluated",
                       "- Reflection: "};
    // When splitting leaves no goal, the Goals line carries the raw text, including its spaces,
    // and the Status line uses the no-statuses sentence.
    QTest::newRow("goal text with nothing to parse is sent raw")
        << " , ," << QStringList{} << QList<OptionalStatus>{} << OptionalText()
        << QStringList{"- Goals:  , ,", "- Status: No specific goal statuses available",
                       "- Reflection: No reflection provided"};
    // The reflection is inserted as it is, so an embedded newline adds a line to the input block;
    // promptInputLines counts on this.
    QTest::newRow("line breaks in the reflection add lines")
        << "A" << QStringList{"A"} << QList<OptionalStatus>{GoalStatus::completed}
        << OptionalText(QStringLiteral("first\nsecond"))
        << QStringList{"- Goals: A", "- Status: A " + dash + " completed", "- Reflection: first",
                       "second"};
}

// Pairs goalTexts with statuses by index, so each row must list at least as many statuses as goal
// texts. After splitting, the prompt has the head line and a blank line before the input block,
// and 14 fixed lines after it, beginning with a blank line. Three input lines therefore give 16 +
// 3 = 19 lines.
void TestFeedbackText::promptInputLines() {
    QFETCH(QString, goalText);
    QFETCH(QStringList, goalTexts);
    QFETCH(QList<OptionalStatus>, statuses);
    QFETCH(OptionalText, reflection);
    QFETCH(QStringList, inputLines);

    QList<SessionGoal> goals;
    for (qsizetype i = 0; i < goalTexts.size(); ++i)
        goals.append(goal(goalTexts.at(i), statuses.at(i)));
    const FocusSession s = session(goalText, goals, reflection);
    // goalsOrParsed() supplies the parsed goals when the list is empty, which the "goals parsed
    // from the goal text" row relies on.
    const QStringList lines = FeedbackText::buildFeedbackPrompt(s, s.goalsOrParsed()).split(u'\n');
    QCOMPARE(lines.first(), kHead);
    QCOMPARE(lines.at(1), QString());
    QCOMPARE(lines.mid(2, inputLines.size()), inputLines);
    QCOMPARE(lines.at(2 + inputLines.size()), QString());
    QCOMPARE(lines.size(), 16 + inputLines.size());
}

// A marker line starts its section. The lines that follow are trimmed and joined to it with one
// space, and blank lines and the "### " heading are skipped. A marker with nothing after it, such
// as "**Advice:**", lets the next line start the section text without a leading space.
void TestFeedbackText::parsingAnAnswer_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("sections"); // overall, patterns, advice, motivation

    const QStringList sampleLines = {"### Session Feedback",
                                     "",
                                     "**Overall Assessment:** Good focus.",
                                     "You finished early.",
                                     "",
                                     "**Patterns Observed:** Strong execution.",
                                     "**Advice:**",
                                     "- Take short breaks",
                                     "**Motivation:** Keep going."};
    const QStringList sampleSections = {"Good focus. You finished early.", "Strong execution.",
                                        "- Take short breaks", "Keep going."};
    QTest::newRow("sample answer") << sampleLines.join('\n') << sampleSections;
    // CR LF, U+2028 and U+2029 must each be treated as a line break, giving the same four sections
    // as plain newlines.
    QTest::newRow("CR LF separators") << sampleLines.join("\r\n") << sampleSections;
    QTest::newRow("line separators U+2028") << sampleLines.join(QChar(0x2028)) << sampleSections;
    QTest::newRow("paragraph separators U+2029")
        << sampleLines.join(QChar(0x2029)) << sampleSections;

    // Without any marker, the overall assessment takes the whole answer exactly as given,
    // including its leading spaces and trailing newline. The other three sections stay empty.
    QTest::newRow("no markers: the whole answer, untrimmed")
        << "  Nice work.\nKeep it up.\n"
        << QStringList{"  Nice work.\nKeep it up.\n", "", "", ""};
    QTest::newRow("empty answer") << "" << QStringList{"", "", "", ""};
    // Only "Label:" written inside the bold counts as a marker. The first line is therefore text
    // before any marker and is dropped.
    QTest::newRow("colon outside the bold is no marker")
        << "**Overall Assessment**: Fine\n**Advice:** Rest" << QStringList{"", "", "Rest", ""};
    // A second marker for the same section discards what that section held, so "One more" is lost
    // and "Two then" remains.
    QTest::newRow("duplicate marker: the later one replaces, lines after it append")
        << "**Advice:** One\nmore\n**Advice:** Two\nthen" << QStringList{"", "", "Two then", ""};
    QTest::newRow("lines before the first marker are dropped")
        << "Here is your feedback.\n**Motivation:** Go." << QStringList{"", "", "", "Go."};
    // The marker is cut out where it stands and the rest of the line is kept. The space before the
    // marker and the space after it both remain, which gives the double space.
    QTest::newRow("text before the marker stays")
        << "- **Advice:** Take breaks" << QStringList{"", "", "-  Take breaks", ""};
    // Advice comes before Motivation in the section order, so Advice takes the line. The later
    // marker stays in its text verbatim.
    QTest::newRow("two markers on a line: the earlier in order wins")
        << "**Advice:** Rest. **Motivation:** Go."
        << QStringList{"", "", "Rest. **Motivation:** Go.", ""};
    // "## Heading" is skipped once its leading spaces are trimmed, and so is the bold-only
    // "**Note**" line. "  and calm  " is trimmed and appended with a single space.
    QTest::newRow("headings, bold lines and blanks are skipped; lines trimmed")
        << "**Patterns Observed:**   Steady  \n  ## Heading\n**Note**\n   \n  and calm  "
        << QStringList{"", "Steady and calm", "", ""};
}

// Compares the four parsed fields in the column's order: overall, patterns, advice, motivation.
void TestFeedbackText::parsingAnAnswer() {
    QFETCH(QString, answer);
    QFETCH(QStringList, sections);
    const ParsedFeedback parsed = FeedbackText::parseFeedbackText(answer);
    QCOMPARE((QStringList{parsed.overallAssessment, parsed.patternsObserved, parsed.advice,
                          parsed.motivation}),
             sections);
}

// The summary always opens with the title and the Goals heading and has one "- mark text" line per
// goal. A Reflection section follows for any non-empty reflection, then an AI Feedback heading
// with one labelled block per non-empty section. The advice block is labelled "Suggestions".
void TestFeedbackText::summary_data() {
    QTest::addColumn<QList<SessionGoal>>("goals");
    QTest::addColumn<QString>("reflection");
    QTest::addColumn<std::optional<ParsedFeedback>>("feedback");
    QTest::addColumn<QString>("expected");

    // With no goals, no reflection and no feedback, only the title, a blank line and the Goals
    // heading remain, each ending in "\n".
    QTest::newRow("nothing: three lines")
        << QList<SessionGoal>{} << "" << std::optional<ParsedFeedback>()
        << "# Orvane Session Summary\n\n## Goals\n";
    // Each status gets its own mark, and a goal with no status gets the same mark as a missed one.
    QTest::newRow("the three marks")
        << QList<SessionGoal>{goal("Done", GoalStatus::completed),
                              goal("Half", GoalStatus::partiallyCompleted),
                              goal("Missed", GoalStatus::notCompleted), goal("Unrated")}
        << "" << std::optional<ParsedFeedback>()
        << QString::fromUtf8("# Orvane Session Summary\n\n## Goals\n"
                             "- \xE2\x9C\x85 Done\n- \xF0\x9F\x94\xB6 Half\n"
                             "- \xE2\x9D\x8C Missed\n- \xE2\x9D\x8C Unrated\n");
    // Whitespace counts as a reflection here, and its text is copied unchanged after a blank line
    // and the heading.
    QTest::newRow("reflection of blanks has its section")
        << QList<SessionGoal>{} << "  " << std::optional<ParsedFeedback>()
        << "# Orvane Session Summary\n\n## Goals\n\n## Reflection\n  \n";
    QTest::newRow("feedback with every section")
        << QList<SessionGoal>{goal("A", GoalStatus::completed)} << "Went well.\nMostly."
        << std::optional<ParsedFeedback>(ParsedFeedback{"Good.", "Steady.", "Rest.", "Go on."})
        << QString::fromUtf8("# Orvane Session Summary\n\n## Goals\n- \xE2\x9C\x85 A\n\n"
                             "## Reflection\nWent well.\nMostly.\n\n## AI Feedback\n\n"
                             "**Overall Assessment:** Good.\n\n**Patterns Observed:** Steady.\n\n"
                             "**Suggestions:** Rest.\n\n**Motivation:** Go on.\n\n");
    // The heading is written whenever feedback is present; only the section with text, here the
    // advice block, follows it.
    QTest::newRow("empty sections are left out")
        << QList<SessionGoal>{} << ""
        << std::optional<ParsedFeedback>(ParsedFeedback{"", "", "x", ""})
        << "# Orvane Session Summary\n\n## Goals\n\n## AI Feedback\n\n**Suggestions:** x\n\n";
    QTest::newRow("all sections empty: heading only")
        << QList<SessionGoal>{} << "" << std::optional<ParsedFeedback>(ParsedFeedback{})
        << "# Orvane Session Summary\n\n## Goals\n\n## AI Feedback\n\n";
    // The fallback parse puts the whole answer into the overall assessment, so its inner newline
    // reaches the summary unchanged.
    QTest::newRow("fallback answer with its line breaks")
        << QList<SessionGoal>{} << ""
        << std::optional<ParsedFeedback>(FeedbackText::parseFeedbackText("Nice.\nMore."))
        << "# Orvane Session Summary\n\n## Goals\n\n## AI Feedback\n\n"
           "**Overall Assessment:** Nice.\nMore.\n\n";
}

// Besides matching the expected text, the summary may contain no carriage return.
void TestFeedbackText::summary() {
    QFETCH(QList<SessionGoal>, goals);
    QFETCH(QString, reflection);
    QFETCH(std::optional<ParsedFeedback>, feedback);
    QFETCH(QString, expected);
    const QString text = FeedbackText::createSessionSummary(goals, reflection, feedback);
    QCOMPARE(text, expected);
    QVERIFY(!text.contains(QLatin1Char('\r')));
}

// A status of 0 stands for a reply with no HTTP status at all, and then the transport error is
// reported. Otherwise, a string text in the first part of the first candidate wins over any
// status. Next comes a string error.message. Failing that, the error describes the HTTP status,
// the JSON shape, or the parse failure.
void TestFeedbackText::replyInterpretation_data() {
    QTest::addColumn<int>("status"); // 0: no answer at all
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("transportError");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text"); // the answer or the error

    const QByteArray answer =
        R"({"candidates":[{"content":{"parts":[{"text":"  Hello\nthere "}]}}]})";
    QTest::newRow("success, text unchanged") << 200 << answer << "" << true << "  Hello\nthere ";
    QTest::newRow("first candidate and first part only")
        << 200
        << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"one"},{"text":"two"}]}},)"
                      R"({"content":{"parts":[{"text":"three"}]}}]})")
        << "" << true << "one";
    // A 500 status does not hide a well-formed answer, because the answer text is checked before
    // the status.
    QTest::newRow("answer text with a 500 is an answer")
        << 500 << answer << "" << true << "  Hello\nthere ";
    QTest::newRow("error message with a 400")
        << 400
        << QByteArray(R"({"error":{"code":400,"message":"API key not valid. Please pass a valid )"
                      R"(API key.","status":"INVALID_ARGUMENT"}})")
        << "" << false << "API key not valid. Please pass a valid API key.";
    QTest::newRow("error message with a 200")
        << 200 << QByteArray(R"({"error":{"message":"Quota"}})") << "" << false << "Quota";
    // A non-string text does not count as an answer. With no error message present either, the
    // generic no-text message is used.
    QTest::newRow("text of the wrong type, no error")
        << 200 << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":42}]}}]})") << ""
        << false << "The Gemini service sent no feedback text.";
    QTest::newRow("wrong text type falls to the error message")
        << 200
        << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":null}]}}],)"
                      R"("error":{"message":"Blocked"}})")
        << "" << false << "Blocked";
    QTest::newRow("candidates not an array")
        << 200 << QByteArray(R"({"candidates":{"content":{}}})") << "" << false
        << "Invalid response format";
    // A first candidate without content but with a finish reason made of plain name characters
    // yields the withheld message with that reason quoted in parentheses.
    QTest::newRow("first candidate without content")
        << 200 << QByteArray(R"({"candidates":[{"finishReason":"SAFETY"}]})") << "" << false
        << "The Gemini service withheld the feedback for safety reasons (SAFETY).";
    // A finish reason containing markup is not quoted, so the generic message is used instead.
    QTest::newRow("a finish reason that is no name is not shown")
        << 200 << QByteArray(R"({"candidates":[{"finishReason":"<b>Stop</b>"}]})") << "" << false
        << "The Gemini service sent no feedback text.";
    // A non-string error message is ignored, and the error falls back to the status code and its
    // reason phrase.
    QTest::newRow("error message of the wrong type")
        << 403 << QByteArray(R"({"error":{"message":7}})") << "" << false
        << "The Gemini service answered with HTTP 403 Forbidden.";
    // For a code without a known reason phrase, only the number is shown.
    QTest::newRow("an unknown status with no message")
        << 599 << QByteArray(R"({})") << "" << false
        << "The Gemini service answered with HTTP 599.";
    // A body that parses as JSON but is not an object is reported as an invalid format.
    QTest::newRow("top level array")
        << 200 << QByteArray("[1,2]") << "" << false << "Invalid response format";
    // When the body is not JSON and the status is an error, the status text is reported rather
    // than the parser's complaint.
    QTest::newRow("not JSON, an error status")
        << 502 << QByteArray("<html>Bad gateway</html>") << "" << false
        << "The Gemini service answered with HTTP 502 Bad Gateway.";
    // When the body is not JSON and the status is 200, the JSON parser's own error string is what
    // the user sees. An empty body is treated the same way.
    QTest::newRow("not JSON, a success status")
        << 200 << QByteArray("<html>Hello</html>") << "" << false << "illegal value";
    QTest::newRow("empty body") << 200 << QByteArray() << "" << false << "illegal value";
    QTest::newRow("no answer: the transport's text")
        << 0 << QByteArray() << "Connection refused" << false << "Connection refused";
}

// Maps status 0 to std::nullopt. On success the answer text is compared. On failure, the text
// comes from SessionFeedbackModel::errorText, because the result itself holds a failure that has
// not yet been rendered.
void TestFeedbackText::replyInterpretation() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, transportError);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    const GeminiClient::Result result = GeminiClient::interpretReply(
        status ? std::optional<int>(status) : std::nullopt, body, transportError);
    QCOMPARE(result.ok, ok);
    QCOMPARE(ok ? result.text : SessionFeedbackModel::errorText(result), text);
}

void TestFeedbackText::endpointFromSettings_data() {
    QTest::addColumn<QVariant>("baseURL"); // invalid: not set
    QTest::addColumn<QVariant>("model");
    QTest::addColumn<QString>("expected"); // empty: refused

    const QVariant unset;
    QTest::newRow("defaults") << unset << unset
                              << "https://generativelanguage.googleapis.com/v1beta/models/"
                                 "gemini-flash-latest:generateContent";
    QTest::newRow("model setting") << unset << QVariant("gemini-2.5-pro")
                                   << "https://generativelanguage.googleapis.com/v1beta/models/"
                                      "gemini-2.5-pro:generateContent";
    QTest::newRow("blank settings use the defaults")
        << QVariant("  ") << QVariant("")
        << "https://generativelanguage.googleapis.com/v1beta/models/"
           "gemini-flash-latest:generateContent";
    QTest::newRow("path prefix and trailing slash")
        << QVariant("https://proxy.example.org/gemini/") << unset
        << "https://proxy.example.org/gemini/v1beta/models/gemini-flash-latest:generateContent";
    QTest::newRow("http on 127.0.0.1") << QVariant("http://127.0.0.1:8123") << QVariant("m")
                                       << "http://127.0.0.1:8123/v1beta/models/m:generateContent";
    QTest::newRow("http on localhost") << QVariant("http://localhost:9") << QVariant("m")
                                       << "http://localhost:9/v1beta/models/m:generateContent";
    QTest::newRow("http on ::1") << QVariant("http://[::1]:9") << QVariant("m")
                                 << "http://[::1]:9/v1beta/models/m:generateContent";
    // Everything refused below fails on the base address: a non-loopback http host, another
    // scheme, user info, a query, or a missing host.
    QTest::newRow("http elsewhere") << QVariant("http://example.org") << unset << "";
    QTest::newRow("another scheme") << QVariant("ftp://example.org") << unset << "";
    QTest::newRow("user info") << QVariant("https://me:pw@example.org") << unset << "";
    QTest::newRow("query") << QVariant("https://example.org/?key=1") << unset << "";
    QTest::newRow("no host") << QVariant("https:///v1") << unset << "";
    // The model must stay a single path segment, so values containing "/", ".." or "?" are
    // refused.
    QTest::newRow("model leaving its segment") << unset << QVariant("../files") << "";
    QTest::newRow("model with a slash") << unset << QVariant("a/b") << "";
    QTest::newRow("model with a query") << unset << QVariant("m?alt=sse") << "";
}

// A setting is written only when the row's QVariant is valid; an invalid QVariant means the key
// stays unset.
void TestFeedbackText::endpointFromSettings() {
    QFETCH(QVariant, baseURL);
    QFETCH(QVariant, model);
    QFETCH(QString, expected);
    ScopedDataHome home;
    if (baseURL.isValid())
        Defaults::standard().set(GeminiClient::baseURLKey, baseURL);
    if (model.isValid())
        Defaults::standard().set(GeminiClient::modelKey, model);
    GeminiClient::Failure failure = GeminiClient::Failure::none;
    // endpoint() reports why it refused through the out-parameter, and returns an invalid QUrl in
    // that case.
    const QUrl url = GeminiClient::endpoint(&failure);
    if (expected.isEmpty()) {
        QVERIFY(!url.isValid());
        // The refused rows set either the address or the model, never both.
        const bool address = baseURL.isValid();
        QVERIFY(failure == (address ? GeminiClient::Failure::invalidAddress
                                    : GeminiClient::Failure::invalidModel));
        // Result::failed wraps the failure kind so that errorText can name the setting key the
        // user has to change.
        QCOMPARE(SessionFeedbackModel::errorText(GeminiClient::Result::failed(failure)),
                 QString::fromLatin1(
                     address
                         ? "The Gemini service address (GeminiBaseURL) must be an https address."
                         : "The Gemini model setting (GeminiModel) is not a valid model name."));
    } else {
        QCOMPARE(url.toString(), expected);
        QVERIFY(failure == GeminiClient::Failure::none);
    }
}

// The prompt holds a newline, double quotes, U+2014 and a non-ASCII symbol, so the test checks
// both escaping and round-tripping. The compact JSON body escapes the newline, which is why no raw
// '\n' may appear.
void TestFeedbackText::requestBodyFields() {
    const QString prompt = QStringLiteral("Line one\nline \"two\" \u2014 ✅");
    const QByteArray body = GeminiClient::requestBody(prompt);
    QVERIFY(!body.contains('\n'));
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    // QJsonObject keeps its keys sorted, so this checks that the body has exactly these two
    // top-level keys.
    QCOMPARE(object.keys(), (QStringList{"contents", "generationConfig"}));
    const QJsonArray contents = object.value("contents").toArray();
    QCOMPARE(contents.size(), 1);
    QCOMPARE(contents.first().toObject().keys(), QStringList{"parts"});
    const QJsonArray parts = contents.first().toObject().value("parts").toArray();
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts.first().toObject(), (QJsonObject{{"text", prompt}}));
    // JSON numbers come back as doubles, so topK and maxOutputTokens are compared as 40.0 and
    // 8192.0.
    QCOMPARE(
        object.value("generationConfig").toObject(),
        (QJsonObject{
            {"temperature", 0.7}, {"topK", 40.0}, {"topP", 0.95}, {"maxOutputTokens", 8192.0}}));
}

// Every status, plus the unrated case, must map to a matching symbol, tone and display text. The
// three functions are checked together so the three cannot drift apart.
void TestFeedbackText::goalStatusPresentation() {
    struct Row {
        OptionalStatus status;
        const char* icon;
        const char* tone;
        const char* text;
    };
    const Row rows[] = {
        {GoalStatus::completed, "checkmark.circle.fill", "green", "Completed"},
        {GoalStatus::partiallyCompleted, "minus.circle.fill", "orange", "Partially Completed"},
        {GoalStatus::notCompleted, "xmark.circle.fill", "red", "Not Completed"},
        {std::nullopt, "circle", "gray", "Not Evaluated"},
    };
    for (const Row& row : rows) {
        QCOMPARE(goalStatusSymbol(row.status), QLatin1String(row.icon));
        QCOMPARE(goalStatusTone(row.status), QLatin1String(row.tone));
        QCOMPARE(SessionFeedbackModel::statusText(row.status), QLatin1String(row.text));
    }
}

// The rows pin green at 4/5 and 1, orange at 2/3 and 1/2, and red at 1/3 and 0. Values between
// these points are not pinned here.
void TestFeedbackText::progressTones_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("tone");
    QTest::newRow("4 of 5") << 4.0 / 5.0 << "green";
    QTest::newRow("all") << 1.0 << "green";
    QTest::newRow("2 of 3") << 2.0 / 3.0 << "orange";
    QTest::newRow("1 of 2") << 1.0 / 2.0 << "orange";
    QTest::newRow("1 of 3") << 1.0 / 3.0 << "red";
    QTest::newRow("none") << 0.0 << "red";
}

void TestFeedbackText::progressTones() {
    QFETCH(double, value);
    QFETCH(QString, tone);
    QCOMPARE(SessionFeedbackModel::progressToneFor(value), tone);
}

// Runs the tests under a QCoreApplication with no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFeedbackText)
#include "tst_feedback_text.moc"
