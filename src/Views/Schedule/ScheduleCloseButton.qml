import QtQuick
import Orvane

// A 44 by 44 close button: a grey "xmark" on a light rounded square with a thin outline.
ButtonBase {
    id: control
    implicitWidth: 44
    implicitHeight: 44
    focusPolicy: Qt.StrongFocus
    Accessible.name: qsTr("Close")
    Accessible.onPressAction: clicked()

    contentItem: Item {
        SymbolImage {
            anchors.centerIn: parent
            symbol: "xmark"
            size: 16
            color: Color.hex("6B7280")
        }
    }
    background: Rectangle {
        radius: 10
        color: control.down ? Color.hex("F3F4F6") : Color.hex("F9FAFB")
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Color.hex("4F46E5") : Color.hex("E5E7EB")
    }
}
