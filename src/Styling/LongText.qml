import QtQuick
import Orvane

// A text from the user, the store or a service, laid out in bounded time whatever its
// shape. It is shown in pieces of at most TextPieces.pieceLength characters, each a
// StyledText that breaks a word too long for a line anywhere. A text of more than one
// piece shows its first piece, cut, and "Show All"; that reveals the rest one piece per
// turn of the event loop, so the window keeps answering while a long text unfolds, and
// "Show Less" cuts it again. The text itself is never changed: joined, the pieces are it.
Item {
    id: view
    property string text
    property font font
    property color color: "black"
    property int wrapMode: Text.Wrap
    property int horizontalAlignment: Text.AlignLeft
    property real lineHeight: 1
    property int lineHeightMode: Text.ProportionalHeight
    property real padding: 0
    property real leftPadding: padding
    property real rightPadding: padding
    property real topPadding: padding
    property real bottomPadding: padding
    // Characters per piece.
    property int pieceLength: TextPieces.pieceLength
    // True while the whole text is shown (or being revealed).
    property bool expanded: false

    readonly property var pieces: TextPieces.split(text, pieceLength)
    readonly property bool isCut: pieces.length > 1
    // Pieces laid out so far, the first included.
    readonly property int shownPieces: 1 + rest.count

    implicitWidth: Math.max(first.implicitWidth, toggleLoader.item ? toggleLoader.item.implicitWidth : 0)
    implicitHeight: column.implicitHeight

    onPiecesChanged: {
        rest.clear()
        revealNext()
    }
    onExpandedChanged: expanded ? revealNext() : rest.clear()

    // The pieces after the first, added one per turn of the event loop while expanded.
    ListModel { id: rest }
    function revealNext() {
        if (!expanded || shownPieces >= pieces.length)
            return
        rest.append({ piece: pieces[shownPieces] })
        Qt.callLater(revealNext)
    }

    // A piece ends just after a line break when it can; the next piece starts on a line of
    // its own anyway, so that break is not drawn twice.
    function shown(piece) {
        return piece.endsWith("\n") ? piece.slice(0, -1) : piece
    }

    Column {
        id: column
        width: view.width
        spacing: 0
        topPadding: view.topPadding
        bottomPadding: view.bottomPadding

        StyledText {
            id: first
            objectName: "firstPiece"
            width: parent.width
            text: view.isCut && !view.expanded ? view.shown(view.pieces[0]) + "…"
                                               : view.shown(view.pieces[0])
            font: view.font
            color: view.color
            wrapMode: view.wrapMode
            horizontalAlignment: view.horizontalAlignment
            lineHeight: view.lineHeight
            lineHeightMode: view.lineHeightMode
            leftPadding: view.leftPadding
            rightPadding: view.rightPadding
        }
        Repeater {
            model: rest
            StyledText {
                required property string piece
                width: parent.width
                text: view.shown(piece)
                font: view.font
                color: view.color
                wrapMode: view.wrapMode
                horizontalAlignment: view.horizontalAlignment
                lineHeight: view.lineHeight
                lineHeightMode: view.lineHeightMode
                leftPadding: view.leftPadding
                rightPadding: view.rightPadding
            }
        }
        // Made only for a text that is cut: most texts never need it.
        Loader {
            id: toggleLoader
            active: view.isCut
            sourceComponent: Item {
                implicitWidth: toggle.implicitWidth
                width: column.width
                height: toggle.height + 4
                ButtonBase {
                    id: toggle
                    objectName: "longTextToggle"
                    y: 4
                    x: view.horizontalAlignment === Text.AlignHCenter ? (parent.width - width) / 2
                     : view.horizontalAlignment === Text.AlignRight ? parent.width - width - view.rightPadding
                     : view.leftPadding
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    implicitHeight: implicitContentHeight + topPadding + bottomPadding
                    padding: 2
                    text: view.expanded ? qsTr("Show Less") : qsTr("Show All")
                    font.pixelSize: view.font.pixelSize > 0 ? view.font.pixelSize : ORVNEStyle.fontSize.body
                    font.weight: Font.Medium
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: toggle.clicked()
                    onClicked: view.expanded = !view.expanded
                    opacity: down ? ORVNEStyle.pressedOpacity : 1.0
                    contentItem: Text {
                        text: toggle.text
                        font: toggle.font
                        color: ORVNEStyle.colors.accent
                        textFormat: Text.PlainText
                    }
                    background: Item {
                        FocusFrame { target: toggle; controlRadius: 4 }
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }
        }
    }
}
