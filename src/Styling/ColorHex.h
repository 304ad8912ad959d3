#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Reads a hexadecimal colour text ("1C1C1E", "#FFF", "80FF0000"). Non-alphanumeric
// characters are trimmed from both ends; the number of characters left chooses the
// layout: 3 (one digit per channel), 6 (RGB) or 8 (alpha first, AARRGGBB). Any other
// count gives a nearly transparent fall-back (1, 1, 0 at opacity 1/255). Never fails.
namespace Color {
QColor fromHex(const QString& text);
}

// The same reader for the screens: `Color.hex("1C1C1E")`.
class ColorReader : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Color)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QColor hex(const QString& text) const { return Color::fromHex(text); }
};
