import QtQuick
import QtQuick.Templates as T
import Orvane

// A sheet's close button: the "xmark.circle.fill" symbol in the secondary colour, no bezel.
T.Button {
    id: control
    property real symbolSize: 20
    focusPolicy: Qt.StrongFocus
    padding: 2
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: down ? 0.6 : 1.0
    Accessible.name: qsTr("Close")
    Accessible.onPressAction: control.clicked()

    contentItem: SymbolImage {
        symbol: "xmark.circle.fill"
        size: control.symbolSize
        color: ORVNEStyle.system.secondary
    }
    background: Rectangle {
        radius: width / 2
        color: "transparent"
        border.color: ORVNEStyle.colors.accent
        border.width: control.visualFocus ? 2 : 0
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
