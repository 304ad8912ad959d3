#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QQuickItem;

// The first object named `name` below `root`, searching both QObject children and the
// visual children of Qt Quick items; nothing when there is none.
QObject* findIn(QObject* root, const QString& name);

// The texts of the visible text items (QML Text, not editors) below `root`, in item order:
// what is laid out for the eye.
QStringList laidOutTexts(QQuickItem* root);
