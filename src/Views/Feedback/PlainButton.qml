import QtQuick
import Orvane

// A button drawn only by its content (no bezel), with a focus ring, the pointing-hand
// cursor while hovered, and the accessibility press action.
ButtonBase {
    id: control
    focusPolicy: Qt.StrongFocus
    padding: 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    opacity: down ? 0.7 : 1.0
    Accessible.name: text
    Accessible.onPressAction: control.clicked()

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    // Drawn over the content while the button has keyboard focus.
    property real focusRadius: 6
    Rectangle {
        parent: control
        z: 10
        anchors.fill: parent
        anchors.margins: -2
        radius: control.focusRadius + 2
        color: "transparent"
        border.color: ORVNEStyle.colors.accent
        border.width: 2
        opacity: 0.6
        visible: control.visualFocus
    }
}
