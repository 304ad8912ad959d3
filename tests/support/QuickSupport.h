#pragma once

#include <QObject>
#include <QString>

// The first object named `name` below `root`, searching both QObject children and the
// visual children of Qt Quick items; nothing when there is none.
QObject* findIn(QObject* root, const QString& name);
