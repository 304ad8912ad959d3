import QtQuick
import Orvane

// The confirming button of the goal and reflection sheets: a white symbol on a 36-point
// circle, in the accent colour while enabled; greyed and a little smaller otherwise.
ButtonBase {
    id: control
    property string symbol
    focusPolicy: Qt.StrongFocus
    implicitWidth: 36
    implicitHeight: 36
    padding: 0
    scale: enabled ? 1.0 : 0.95
    Behavior on scale {
        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
    }
    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (control.enabled) control.clicked()

    contentItem: Item {
        SymbolImage {
            anchors.centerIn: parent
            symbol: control.symbol
            size: 16
            color: ORVNEStyle.system.white
        }
    }
    background: Rectangle {
        radius: width / 2
        color: control.enabled ? ORVNEStyle.colors.accent : ORVNEStyle.system.quaternaryLabel
        Behavior on color {
            ColorAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }
        FocusFrame {
            target: control
            controlRadius: control.width / 2
        }
    }
    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
