#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the reflection editor and the export sheet ask of the system: the editor's date line
// and the clipboard.
class HistorySheetActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The full date and the short time of `date` in the user's zone and locale.
    Q_INVOKABLE QString editorDate(const QDateTime& date) const;
    // Empties the clipboard of every kind of content, then puts `text` on it as plain text.
    Q_INVOKABLE void copyToClipboard(const QString& text) const;
};
