/*
 * Gives QML two system actions: formatting a date for the reflection editor in the system time
 * zone and default locale, and replacing the clipboard's content with text.
 */
#include "Views/History/HistorySheetActions.h"

#include "Views/History/HistoryFormatting.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QTimeZone>

QString HistorySheetActions::editorDate(const QDateTime& date) const {
    return HistoryFormatting::formatEditorDate(date, QTimeZone::systemTimeZone(), QLocale());
}

void HistorySheetActions::copyToClipboard(const QString& text) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}
