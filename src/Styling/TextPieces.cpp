#include "Styling/TextPieces.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace TextPieces {

namespace {

// Where a cut at `limit` falls when it must not split a character and must leave more than
// `start` before it: `limit`, or the boundary before the character that straddles it. Only
// the stretch around the cut is searched, so a text with no boundary at all costs no more.
qsizetype characterCut(const QString& text, qsizetype start, qsizetype limit) {
    if (limit >= text.size())
        return text.size();
    const qsizetype from = std::max(start, limit - 64);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme,
                                  QStringView(text).mid(from, limit + 64 - from).toString());
    graphemes.setPosition(int(limit - from));
    if (!graphemes.isAtBoundary()) {
        const qsizetype previous = graphemes.toPreviousBoundary();
        if (previous > 0 && from + previous > start)
            return from + previous;
    }
    return limit;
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
    const qsizetype from = std::max<qsizetype>(0, length - 64);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme,
                                  QStringView(text).mid(from, length + 64 - from).toString());
    graphemes.setPosition(int(length - from));
    if (graphemes.isAtBoundary())
        return length;
    // Back to the start of the character that would be split; a character longer than the
    // stretch searched is cut where the stretch starts.
    return from + std::max<qsizetype>(0, graphemes.toPreviousBoundary());
}

} // namespace TextPieces
