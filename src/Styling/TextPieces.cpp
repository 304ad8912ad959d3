#include "Styling/TextPieces.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace TextPieces {

namespace {

// The character boundary at `limit` or the last one before it, looking back no further than
// `from`; `from` when there is none in between. Only the stretch around `limit` is searched, so
// a text with no boundary at all costs no more.
qsizetype boundaryAtOrBefore(const QString& text, qsizetype from, qsizetype limit) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme,
                                  QStringView(text).mid(from, limit + 64 - from).toString());
    graphemes.setPosition(int(limit - from));
    if (graphemes.isAtBoundary())
        return limit;
    return from + std::max<qsizetype>(0, graphemes.toPreviousBoundary());
}

// Where a cut at `limit` falls when it must not split a character and must leave more than
// `start` before it: `limit`, or the boundary before the character that straddles it.
qsizetype characterCut(const QString& text, qsizetype start, qsizetype limit) {
    if (limit >= text.size())
        return text.size();
    const qsizetype from = std::max(start, limit - 64);
    const qsizetype cut = boundaryAtOrBefore(text, from, limit);
    return cut > from ? cut : limit;
}

// Where the piece that starts at `start` ends (exclusive), at most `length` further on.
qsizetype cutAfter(const QString& text, qsizetype start, qsizetype length) {
    const qsizetype limit = start + length;
    if (limit >= text.size())
        return text.size();
    const qsizetype earliest = limit - std::max<qsizetype>(1, length / 4);
    for (qsizetype i = limit - 1; i >= earliest; --i)
        if (text.at(i) == QLatin1Char('\n'))
            return i + 1;
    for (qsizetype i = limit - 1; i >= earliest; --i)
        if (text.at(i).isSpace())
            return i + 1;
    // No blank near the end: cut at the length, but never inside a character.
    return characterCut(text, start, limit);
}

} // namespace

QStringList split(const QString& text, int length) {
    const qsizetype pieceLength = std::max(1, length);
    QStringList pieces;
    pieces.reserve(text.size() / pieceLength + 1);
    qsizetype start = 0;
    do {
        const qsizetype end = cutAfter(text, start, pieceLength);
        pieces.append(text.mid(start, end - start));
        start = end;
    } while (start < text.size());
    return pieces;
}

bool hasLongWord(const QString& text, int length) {
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > length)
            return true;
    }
    return false;
}

qsizetype firstPieceLength(const QString& text, int length) {
    return cutAfter(text, 0, std::max(1, length));
}

qsizetype fittingLength(const QString& text, qsizetype length) {
    if (length >= text.size())
        return text.size();
    if (length <= 0)
        return 0;
    // Back to the start of the character that would be split; a character longer than the
    // stretch searched is cut where the stretch starts.
    return boundaryAtOrBefore(text, std::max<qsizetype>(0, length - 64), length);
}

} // namespace TextPieces
