#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// Texts from outside (a service's answer, a stored reflection, a typed goal) can have any
// shape: a text item lays out a long word without spaces in time that grows with the
// square of its length, and any text in time that grows with its length. Shown in pieces
// of bounded length, every piece is laid out in bounded time whatever the whole text is.
namespace TextPieces {

// The longest piece the screens lay out at once.
constexpr int pieceLength = 3000;
// Words longer than this make an editor break lines anywhere rather than at words only.
constexpr int longWordLength = 1000;

// Pieces of at most `length` characters (at least 1) that, joined, are `text` exactly.
// A cut falls just after the last line break in the piece's last quarter, else just after
// its last white space there, else at `length`, moved back to the start of the character
// (grapheme) it would split.
QStringList split(const QString& text, int length = pieceLength);

// True when `text` has a run of more than `length` characters without white space.
bool hasLongWord(const QString& text, int length = longWordLength);

// The length of `text`'s first piece as split() cuts it: all of a text of at most `length`
// characters, else a cut after a line break or a blank near `length`, else at `length`.
qsizetype firstPieceLength(const QString& text, int length);

// The longest start of `text` of at most `length` characters that ends between two
// characters (graphemes): all of a text that short, else `length` moved back as far as a
// character that would be split needs.
qsizetype fittingLength(const QString& text, qsizetype length);

} // namespace TextPieces

// The same for the screens: `TextPieces.split(text, length)`.
class TextPiecesReader : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TextPieces)
    QML_SINGLETON
    Q_PROPERTY(int pieceLength READ pieceLength CONSTANT)

public:
    using QObject::QObject;
    int pieceLength() const { return TextPieces::pieceLength; }
    Q_INVOKABLE QStringList split(const QString& text, int length) const {
        return TextPieces::split(text, length);
    }
    Q_INVOKABLE bool hasLongWord(const QString& text) const {
        return TextPieces::hasLongWord(text);
    }
};
