/*
 * Drives the feedback sheet. It reads the current session's goals through the engine, fetches the
 * API key from the keychain, sends one coaching request per appear(), and turns the answer or
 * failure into the loading, error and feedback state the view binds to. A generation counter ties
 * each callback to the presentation that started it. giveUpRequest bumps the counter and cancels
 * the reply, so appear, dismiss, finishSession and the destructor all make late answers change
 * nothing. Changed feedback, a changed reflection or a new current session clears summaryCopied,
 * and finishSession writes the reflection and the feedback received so far into the history.
 */
#include "Views/Feedback/SessionFeedbackModel.h"

#include "Platform/Clipboard.h"
#include "Platform/Log.h"
#include "Services/GeminiClient.h"
#include "Services/KeychainManager.h"
#include "ViewModels/SessionViewModel.h"

#include <QNetworkReply>

SessionFeedbackModel::SessionFeedbackModel(QObject* parent) : QObject(parent) {}

// Cancels a pending reply and advances the generation, so no keychain or network callback still in
// flight touches this object's state.
SessionFeedbackModel::~SessionFeedbackModel() {
    giveUpRequest();
}

SessionViewModel* SessionFeedbackModel::engine() const {
    return m_engine;
}

void SessionFeedbackModel::setEngine(SessionViewModel* engine) {
    // Drops every connection from the previous engine to this model, so its currentSessionChanged
    // no longer reaches here.
    if (m_engine)
        disconnect(m_engine, nullptr, this, nullptr);
    m_engine = engine;
    if (m_engine)
        connect(m_engine, &SessionViewModel::currentSessionChanged, this, [this] {
            setSummaryCopied(false);
            Q_EMIT goalsChanged();
        });
    Q_EMIT engineChanged();
    Q_EMIT goalsChanged();
}

// ---- Feedback state ----

void SessionFeedbackModel::setFeedbackState(bool loading, const std::optional<QString>& error,
                                            const std::optional<ParsedFeedback>& feedback) {
    // Every change of the feedback area passes through here and so clears summaryCopied, since the
    // copied summary contains the feedback sections.
    m_isLoadingFeedback = loading;
    m_feedbackError = error;
    m_parsedFeedback = feedback;
    Q_EMIT feedbackStateChanged();
    setSummaryCopied(false);
}

QVariantList SessionFeedbackModel::feedbackSections() const {
    if (!m_parsedFeedback)
        return {};
    QVariantList sections;
    // One map per section, in the order of CoachingSections::all(); section.text is a member
    // pointer into ParsedFeedback, and `.*` picks that section's string.
    for (const CoachingSection& section : CoachingSections::all())
        sections.append(
            QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(section.icon)},
                        {QStringLiteral("title"), section.title()},
                        {QStringLiteral("content"), (*m_parsedFeedback).*section.text}});
    return sections;
}

void SessionFeedbackModel::setReflection(const QString& reflection) {
    // reflectionChanged is emitted even for the same text, but only an actual change invalidates
    // the copied summary.
    const bool changed = reflection != m_reflection;
    m_reflection = reflection;
    Q_EMIT reflectionChanged();
    if (changed)
        setSummaryCopied(false);
}

void SessionFeedbackModel::setSummaryCopied(bool copied) {
    // Emits only on a real change, so the repeated resets from setFeedbackState send no extra
    // signals.
    if (copied == m_summaryCopied)
        return;
    m_summaryCopied = copied;
    Q_EMIT summaryCopiedChanged();
}

void SessionFeedbackModel::setIsEditingReflection(bool editing) {
    m_isEditingReflection = editing;
    Q_EMIT isEditingReflectionChanged();
}

// ---- Goals ----

QList<SessionGoal> SessionFeedbackModel::parsedGoals() const {
    // Without an engine or a current session the list is empty, which makes goalCount 0 and
    // progressValue 0.0.
    if (!m_engine || !m_engine->currentSession())
        return {};
    // Each call asks the engine again, so goals(), the counts and the progress each read the
    // session anew.
    return m_engine->currentSession()->goalsOrParsed();
}

QVariantList SessionFeedbackModel::goals() const {
    QVariantList list;
    for (const SessionGoal& goal : parsedGoals()) {
        QVariantMap row = goal.toVariantMap();
        row.insert(QStringLiteral("statusIcon"), goalStatusSymbol(goal.status));
        row.insert(QStringLiteral("statusTone"), goalStatusTone(goal.status));
        row.insert(QStringLiteral("statusText"), statusText(goal.status));
        list.append(row);
    }
    return list;
}

int SessionFeedbackModel::completedGoalsCount() const {
    int count = 0;
    for (const SessionGoal& goal : parsedGoals())
        if (goal.status == GoalStatus::completed)
            ++count;
    return count;
}

double SessionFeedbackModel::progressValue() const {
    const QList<SessionGoal> goals = parsedGoals();
    // Avoids dividing by zero. With no goals the result is 0.0, which progressToneFor shows as
    // red. For example, 3 of 4 completed gives 0.75, which is orange.
    if (goals.isEmpty())
        return 0.0;
    int completed = 0;
    for (const SessionGoal& goal : goals)
        if (goal.status == GoalStatus::completed)
            ++completed;
    return double(completed) / double(goals.size());
}

QString SessionFeedbackModel::completionText() const {
    return tr("%1 of %2 tasks completed").arg(completedGoalsCount()).arg(goalCount());
}

QString SessionFeedbackModel::statusText(const std::optional<GoalStatus>& status) {
    return status ? goalStatusDisplayName(*status) : tr("Not Evaluated");
}

// Both bounds are inclusive: 0.8 gives green, 0.5 gives orange, and 0.49 gives red.
QString SessionFeedbackModel::progressToneFor(double value) {
    if (value >= 0.8)
        return QStringLiteral("green");
    if (value >= 0.5)
        return QStringLiteral("orange");
    return QStringLiteral("red");
}

// ---- The request ----

void SessionFeedbackModel::appear() {
    // The earlier request is given up and a new generation started before it is captured; later
    // callbacks compare against this captured value.
    giveUpRequest();
    const quint64 generation = m_generation;
    setIsEditingReflection(false);
    // Loading shows from here until both the key lookup and the request have finished.
    setFeedbackState(true, std::nullopt, std::nullopt);

    const std::optional<FocusSession> session =
        m_engine ? m_engine->currentSession() : std::nullopt;
    // The reflection is reset to the session's stored text (empty when it has none), which
    // discards unsaved edits from an earlier presentation.
    setReflection(session ? session->reflection.value_or(QString()) : QString());
    if (!session) {
        setFeedbackState(false, tr("No session data available"), std::nullopt);
        return;
    }

    // The session is captured by value, so the request uses the session as it was at appear even
    // if the engine's current session changes meanwhile.
    KeychainManager::loadAPIKey(this, [this, generation,
                                       session = *session](const KeychainManager::Result& key) {
        // A dismiss, a finish or a new appear since the lookup began makes this result stale.
        if (generation != m_generation)
            return;
        // An empty key is treated like a failed lookup.
        if (!key.ok() || key.text.isEmpty()) {
            setFeedbackState(false, tr("Gemini API key not configured. Please set it in Settings."),
                             std::nullopt);
            return;
        }
        sendRequest(generation, session, key.text);
    });
}

void SessionFeedbackModel::sendRequest(quint64 generation, const FocusSession& session,
                                       const QString& apiKey) {
    // The prompt uses the captured session's own goals, not parsedGoals(), which could already
    // reflect another session.
    const QString prompt = FeedbackText::buildFeedbackPrompt(session, session.goalsOrParsed());
    // The reply is kept so giveUpRequest can cancel it; being a QPointer, it reads null once the
    // reply object is destroyed.
    m_reply = GeminiClient::shared().generateContent(
        prompt, apiKey, this, [this, generation](const GeminiClient::Result& result) {
            if (generation != m_generation)
                return;
            // Cleared before the state changes, so hasPendingRequest is already false when the
            // view reacts to the answer.
            m_reply = nullptr;
            if (result.ok)
                setFeedbackState(false, std::nullopt, FeedbackText::parseFeedbackText(result.text));
            else
                setFeedbackState(false, errorText(result), std::nullopt);
        });
}

// Kinds that carry their own text (serviceMessage, unreadable) pass it through; noData falls back
// to a fixed text when its message is empty.
QString SessionFeedbackModel::errorText(const GeminiClient::Result& result) {
    using Failure = GeminiClient::Failure;
    const QString& reason = result.reason;
    switch (result.kind) {
    // none breaks out of the switch to the final return of result.message.
    case Failure::none:
        break;
    case Failure::serviceMessage:
        return result.message;
    case Failure::noData:
        return result.message.isEmpty() ? tr("No data received") : result.message;
    case Failure::unreadable:
        return result.message;
    case Failure::invalidFormat:
        return tr("Invalid response format");
    case Failure::timedOut:
        return tr("The request timed out.");
    case Failure::keyNotSendable:
        return tr("The stored Gemini API key contains a line break, so it cannot be sent. Please "
                  "enter it again in Settings.");
    case Failure::invalidModel:
        return tr("The Gemini model setting (%1) is not a valid model name.")
            .arg(QString::fromLatin1(GeminiClient::modelKey));
    case Failure::invalidAddress:
        return tr("The Gemini service address (%1) must be an https address.")
            .arg(QString::fromLatin1(GeminiClient::baseURLKey));
    // Sorted by the finish reason. "MAX_TOKENS" gives the cut-off text; the safety reasons give
    // the withheld text; an empty reason, "STOP" or "FINISH_REASON_UNSPECIFIED" gives the no-text
    // message; any other reason is named in the generic text.
    case Failure::noAnswer:
        if (reason == QLatin1String("MAX_TOKENS"))
            return tr("The feedback was cut off: the model reached its output limit (%1).")
                .arg(reason);
        if (reason == QLatin1String("SAFETY") || reason == QLatin1String("PROHIBITED_CONTENT") ||
            reason == QLatin1String("BLOCKLIST") || reason == QLatin1String("SPII"))
            return tr("The Gemini service withheld the feedback for safety reasons (%1).")
                .arg(reason);
        if (reason == QLatin1String("RECITATION"))
            return tr("The Gemini service withheld the feedback because it resembled existing "
                      "text (%1).")
                .arg(reason);
        if (reason.isEmpty() || reason == QLatin1String("STOP") ||
            reason == QLatin1String("FINISH_REASON_UNSPECIFIED"))
            return tr("The Gemini service sent no feedback text.");
        return tr("The Gemini service ended the feedback early (%1).").arg(reason);
    case Failure::promptBlocked:
        return tr("The Gemini service refused the request (%1).").arg(reason);
    // For example, status 503 with the reason "Service Unavailable" reads "HTTP 503 Service
    // Unavailable"; with an empty reason it reads "HTTP 503".
    case Failure::httpStatus:
        return tr("The Gemini service answered with HTTP %1.")
            .arg(reason.isEmpty() ? QString::number(result.httpStatus)
                                  : QString::number(result.httpStatus) + QLatin1Char(' ') + reason);
    case Failure::redirectRefused:
        return tr("The Gemini service redirected the request to another address. The redirect "
                  "was not followed, so the API key was not sent there.");
    case Failure::tooLarge:
        // Integer division gives whole MiB; for example, 10485760 bytes shows as 10.
        return tr("The Gemini service's answer is larger than %1 MiB, so it was not read.")
            .arg(GeminiClient::answerLimitBytes / (1024 * 1024));
    }
    return result.message;
}

// The increment comes first, so every outstanding callback of the earlier presentation returns
// early whatever becomes of the reply.
void SessionFeedbackModel::giveUpRequest() {
    ++m_generation;
    if (m_reply)
        GeminiClient::cancel(m_reply);
    m_reply = nullptr;
}

bool SessionFeedbackModel::hasPendingRequest() const {
    return m_reply != nullptr;
}

void SessionFeedbackModel::dismiss() {
    giveUpRequest();
}

// ---- Actions ----

void SessionFeedbackModel::finishSession() {
    // Giving up first keeps a late answer from changing m_parsedFeedback after the history entry
    // has been written.
    giveUpRequest();
    if (!m_engine)
        return;
    if (!m_reflection.isEmpty())
        m_engine->saveReflection(m_reflection);
    // The reflection goes into the history entry also without feedback; empty feedback
    // texts keep whatever an earlier save stored.
    if (const std::optional<FocusSession> session = m_engine->currentSession()) {
        // Without feedback, all four texts are empty defaults; the advice section is stored under
        // suggestions.
        const ParsedFeedback feedback = m_parsedFeedback.value_or(ParsedFeedback{});
        m_engine->saveSessionToHistory(*session, {.overallAssessment = feedback.overallAssessment,
                                                  .patternsObserved = feedback.patternsObserved,
                                                  .suggestions = feedback.advice,
                                                  .motivation = feedback.motivation,
                                                  .reflection = m_reflection});
    }
}

QString SessionFeedbackModel::createSessionSummary() const {
    // The summary is built from the same goals, reflection and feedback that the sheet shows.
    return FeedbackText::createSessionSummary(parsedGoals(), m_reflection, m_parsedFeedback);
}

void SessionFeedbackModel::saveAndShareFeedback() {
    Clipboard::current().setText(createSessionSummary());
    Log::line(QStringLiteral("Session summary copied to clipboard"));
    // Set only after the clipboard has been written; a later change of feedback, reflection or
    // session clears it again.
    setSummaryCopied(true);
}
