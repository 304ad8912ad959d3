#pragma once

#include "Models/FocusSession.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class SessionViewModel;

// The reflection sheet's goal rows: each goal's text and the outcome chosen for it.
class GoalEvaluationModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the reflection sheet")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { GoalIdRole = Qt::UserRole + 1, TextRole, StatusRole };

    explicit GoalEvaluationModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_goals.size()); }

    // New goals rebuild the rows; the same goals (same identifiers) only refresh them.
    void setGoals(const QList<SessionGoal>& goals, const QHash<QUuid, GoalStatus>& chosen);
    const QList<SessionGoal>& goals() const { return m_goals; }

Q_SIGNALS:
    void countChanged();

private:
    QList<SessionGoal> m_goals;
    QHash<QUuid, GoalStatus> m_chosen;
};

// The reflection sheet: one outcome per goal of the engine's current session and a free
// reflection. Completing hands both to the engine and presents the feedback sheet over
// this one; the close button, or the feedback sheet's end, finishes the sheet.
class SessionReflectionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Timer screen")
    Q_PROPERTY(GoalEvaluationModel* goals READ goals CONSTANT)
    Q_PROPERTY(bool hasGoals READ hasGoals NOTIFY goalsChanged)
    Q_PROPERTY(QString reflection READ reflection WRITE setReflection NOTIFY reflectionChanged)
    // The complete button is enabled: every goal has an outcome, or, without goals, the
    // reflection holds more than blanks.
    Q_PROPERTY(bool canComplete READ canComplete NOTIFY canCompleteChanged)
    Q_PROPERTY(bool showingFeedback READ showingFeedback WRITE setShowingFeedback NOTIFY
                   showingFeedbackChanged)
    // [{status, displayName}] in the order the rows offer them.
    Q_PROPERTY(QVariantList statusOptions READ statusOptions CONSTANT)

public:
    explicit SessionReflectionController(SessionViewModel* engine, QObject* parent = nullptr);

    GoalEvaluationModel* goals() const { return m_rows; }
    bool hasGoals() const { return !parsedGoals().isEmpty(); }
    QString reflection() const { return m_reflection; }
    void setReflection(const QString& reflection);
    bool canComplete() const;
    bool showingFeedback() const { return m_showingFeedback; }
    void setShowingFeedback(bool showing);
    QVariantList statusOptions() const;
    const QHash<QUuid, GoalStatus>& goalStatuses() const { return m_goalStatuses; }

    // The goals the sheet shows: the current session's goals, or, when it has none, the
    // goals parsed afresh from its goal text; none without a session.
    QList<SessionGoal> parsedGoals() const;

    // A new presentation, coming on screen: the outcomes and the reflection the session
    // already carries, nothing else chosen, the feedback sheet hidden.
    void present();

    // A row's choice; `status` is the stored text ("completed", ...).
    Q_INVOKABLE void chooseStatus(const QString& goalId, const QString& status);
    // The complete button: outcomes and reflection to the engine, then the feedback sheet.
    Q_INVOKABLE void complete();
    // The header's close button: nothing is handed over; finished().
    Q_INVOKABLE void close();
    // The feedback sheet ended through "Finish Session" or its close button: finished().
    Q_INVOKABLE void feedbackCompleted();

Q_SIGNALS:
    void goalsChanged();
    void reflectionChanged();
    void canCompleteChanged();
    void showingFeedbackChanged();
    // The sheet is done: its presenter closes it and ends the session.
    void finished();

private:
    void refreshRows();

    QPointer<SessionViewModel> m_engine;
    GoalEvaluationModel* m_rows;
    QString m_reflection;
    QHash<QUuid, GoalStatus> m_goalStatuses;
    bool m_showingFeedback = false;
};
