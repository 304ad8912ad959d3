#pragma once

#include "Services/GeminiClient.h"
#include "Views/Feedback/FeedbackText.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QNetworkReply;
class SessionViewModel;
Q_MOC_INCLUDE("ViewModels/SessionViewModel.h")

// State and actions of the feedback sheet: the current session's goals with their
// outcomes, one coaching request per presentation, the editable reflection, the Markdown
// summary on the clipboard and "Finish Session" into the history.
class SessionFeedbackModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionViewModel* engine READ engine WRITE setEngine NOTIFY engineChanged)

    // The feedback area: loading, an error, or the four sections.
    Q_PROPERTY(bool isLoadingFeedback READ isLoadingFeedback NOTIFY feedbackStateChanged)
    Q_PROPERTY(QString feedbackError READ feedbackError NOTIFY feedbackStateChanged)
    Q_PROPERTY(bool hasFeedbackError READ hasFeedbackError NOTIFY feedbackStateChanged)
    Q_PROPERTY(bool hasParsedFeedback READ hasParsedFeedback NOTIFY feedbackStateChanged)
    // [{icon, title, content}] for the four sections; empty without feedback.
    Q_PROPERTY(QVariantList feedbackSections READ feedbackSections NOTIFY feedbackStateChanged)

    Q_PROPERTY(QString reflection READ reflection WRITE setReflection NOTIFY reflectionChanged)
    Q_PROPERTY(bool isEditingReflection READ isEditingReflection WRITE setIsEditingReflection NOTIFY
                   isEditingReflectionChanged)
    // "Save & Share" has put the summary of what the sheet shows on the clipboard; false
    // again once the reflection, the feedback or the goals change.
    Q_PROPERTY(bool summaryCopied READ summaryCopied NOTIFY summaryCopiedChanged)

    // [{id, text, status, statusIcon, statusTone, statusText}] of the session's goals.
    Q_PROPERTY(QVariantList goals READ goals NOTIFY goalsChanged)
    Q_PROPERTY(int goalCount READ goalCount NOTIFY goalsChanged)
    Q_PROPERTY(int completedGoalsCount READ completedGoalsCount NOTIFY goalsChanged)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY goalsChanged)
    // "green", "orange" or "red".
    Q_PROPERTY(QString progressTone READ progressTone NOTIFY goalsChanged)
    Q_PROPERTY(QString completionText READ completionText NOTIFY goalsChanged)

public:
    explicit SessionFeedbackModel(QObject* parent = nullptr);
    ~SessionFeedbackModel() override;

    SessionViewModel* engine() const;
    void setEngine(SessionViewModel* engine);

    bool isLoadingFeedback() const { return m_isLoadingFeedback; }
    QString feedbackError() const { return m_feedbackError.value_or(QString()); }
    bool hasFeedbackError() const { return m_feedbackError.has_value(); }
    std::optional<QString> optionalFeedbackError() const { return m_feedbackError; }
    bool hasParsedFeedback() const { return m_parsedFeedback.has_value(); }
    std::optional<ParsedFeedback> parsedFeedback() const { return m_parsedFeedback; }
    QVariantList feedbackSections() const;

    QString reflection() const { return m_reflection; }
    void setReflection(const QString& reflection);
    bool isEditingReflection() const { return m_isEditingReflection; }
    void setIsEditingReflection(bool editing);
    bool summaryCopied() const { return m_summaryCopied; }

    QList<SessionGoal> parsedGoals() const;
    QVariantList goals() const;
    int goalCount() const { return int(parsedGoals().size()); }
    int completedGoalsCount() const;
    double progressValue() const;
    QString progressTone() const { return progressToneFor(progressValue()); }
    QString completionText() const;

    // The badge text of a goal's outcome.
    static QString statusText(const std::optional<GoalStatus>& status);
    // "green" from 0.8, "orange" from 0.5, "red" below.
    static QString progressToneFor(double value);
    // What the error card says for a request that gave no answer: the one place where the
    // service's failures are put into words.
    static QString errorText(const GeminiClient::Result& result);

    // The sheet came on screen: fresh state, the session's reflection, and one request.
    Q_INVOKABLE void appear();
    // The sheet went away without finishing: a pending request is given up.
    Q_INVOKABLE void dismiss();
    // "Finish Session": the reflection (when not empty) and the history entry with the
    // feedback received so far; a pending request is given up.
    Q_INVOKABLE void finishSession();
    // "Save & Share": the summary onto the clipboard.
    Q_INVOKABLE void saveAndShareFeedback();
    Q_INVOKABLE QString createSessionSummary() const;

    // A request has been sent and its answer is awaited.
    bool hasPendingRequest() const;

Q_SIGNALS:
    void engineChanged();
    void feedbackStateChanged();
    void reflectionChanged();
    void isEditingReflectionChanged();
    void goalsChanged();
    void summaryCopiedChanged();

private:
    void setSummaryCopied(bool copied);
    void setFeedbackState(bool loading, const std::optional<QString>& error,
                          const std::optional<ParsedFeedback>& feedback);
    void sendRequest(quint64 generation, const FocusSession& session, const QString& apiKey);
    void giveUpRequest();

    QPointer<SessionViewModel> m_engine;
    bool m_isLoadingFeedback = true;
    std::optional<QString> m_feedbackError;
    std::optional<ParsedFeedback> m_parsedFeedback;
    QString m_reflection;
    bool m_isEditingReflection = false;
    bool m_summaryCopied = false;

    // Each presentation is one generation; answers of an older one change nothing.
    quint64 m_generation = 0;
    QPointer<QNetworkReply> m_reply;
};
