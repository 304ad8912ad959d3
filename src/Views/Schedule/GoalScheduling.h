#pragma once

#include "ViewModels/ScheduleViewModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The screens' way to the process's one goal scheduler: a presenter hands
// `GoalScheduling.scheduleViewModel` to the schedule screen.
class GoalScheduling : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ScheduleViewModel* scheduleViewModel READ scheduleViewModel CONSTANT)

public:
    using QObject::QObject;
    ScheduleViewModel* scheduleViewModel() const { return &ScheduleViewModel::shared(); }
};
