import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Orvane

// A sheet: a modal card centred over the window. It is open while `presented` is true.
// Escape closes it the way the desktop's own means do: the sheet emits dismissed() and
// runs nothing else, so its presenter only clears its flag.
Popup {
    id: sheet
    property bool presented: false
    property real cardRadius: 16
    property color cardColor: ORVNEStyle.system.material
    property color shadowColor: Qt.rgba(0, 0, 0, 0.08)
    property real shadowRadius: 24
    property real shadowOffset: 8
    signal dismissed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    onPresentedChanged: presented ? open() : close()
    Component.onCompleted: if (presented) open()
    onClosed: if (presented) dismissed()

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.2)
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutQuad }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120; easing.type: Easing.InQuad }
    }

    background: Item {
        SoftShadow {
            anchors.fill: card
            shape: card
            cornerRadius: sheet.cardRadius
            verticalOffset: sheet.shadowOffset
            radius: Math.ceil(sheet.shadowRadius)
            color: sheet.shadowColor
            cached: true
        }
        Rectangle {
            id: card
            anchors.fill: parent
            radius: sheet.cardRadius
            color: sheet.cardColor
            antialiasing: true
        }
    }
}
