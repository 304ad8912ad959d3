/*
 * Turns a colour text into a QColor in three steps. trimmed strips non-alphanumeric code points
 * from both ends. scanHex then reads the leading hex digits of what remains as one integer.
 * characterCount counts the grapheme clusters of the trimmed text, and that count picks how the
 * integer is split into alpha and colour channels. Each channel is finally scaled from 0–255 to a
 * fraction.
 */
#include "Styling/ColorHex.h"

#include <QTextBoundaryFinder>

#include <limits>

namespace {

bool isAlphanumeric(char32_t c) {
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// Removes every non-alphanumeric code point from both ends.
QString trimmed(const QString& text) {
    // Trimming over UCS-4 code points keeps a surrogate pair whole.
    const QList<uint> points = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = points.size();
    while (first < last && !isAlphanumeric(points[first]))
        ++first;
    while (last > first && !isAlphanumeric(points[last - 1]))
        --last;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + first,
                             last - first);
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// An optional 0x/0X prefix, then the longest run of hex digits; 0 when none can be read.
// A value that would not fit in 64 bits saturates.
quint64 scanHex(const QString& text) {
    qsizetype i = 0;
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X') &&
        hexDigit(text[2]) >= 0)
        i = 2;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            break;
        // Past this bound the next shift would push out the top nibble, so the value saturates
        // instead.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            return std::numeric_limits<quint64>::max();
        value = (value << 4) | quint64(d);
    }
    return value;
}

qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

QColor Color::fromHex(const QString& text) {
    const QString hex = trimmed(text);
    const quint64 v = scanHex(hex);
    quint64 a, r, g, b;
    // The count covers the whole trimmed text, prefix and non-hex characters included. For
    // example, "0xFFF" counts 5 and takes the default case. "#F80" counts 3 and reads 0xF80, which
    // gives r = 15 × 17 = 255, g = 8 × 17 = 136 and b = 0.
    switch (characterCount(hex)) {
    case 3:
        a = 255;
        r = ((v >> 8) & 0xF) * 17;
        g = ((v >> 4) & 0xF) * 17;
        b = (v & 0xF) * 17;
        break;
    case 6:
        a = 255;
        r = (v >> 16) & 0xFF;
        g = (v >> 8) & 0xFF;
        b = v & 0xFF;
        break;
    case 8:
        a = (v >> 24) & 0xFF;
        r = (v >> 16) & 0xFF;
        g = (v >> 8) & 0xFF;
        b = v & 0xFF;
        break;
    default:
        a = 1;
        r = 1;
        g = 1;
        b = 0;
        break;
    }
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0), float(a / 255.0));
}
