import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Orvane

// A sheet: a modal card centred over the window, dimming the window behind it, open while
// `presented` is true. The flag belongs to the presenter, which binds `presented` and
// clears its own state on dismissed():
//     SomeSheet { presented: owner.showing; onDismissed: owner.showing = false }
// The sheet never writes `presented`, so that binding holds for every presentation. It
// emits dismissed() when its close policy closed it (Escape, unless `closePolicy` says
// otherwise) and when one of its own controls calls dismiss().
//
// The sheet fills the card (`contentItem`, or children) and chooses its look with the card,
// shadow and dimming properties; a sheet with no shadow sets `shadowColor` to transparent.
Popup {
    id: sheet
    property bool presented: false
    // The card.
    property color cardColor: ORVNEStyle.system.material
    property real cardRadius: 16
    property color borderColor: "transparent"
    // Its shadow, `shadowRadius` as SoftShadow's blur radius, lowered by `shadowOffset`.
    property color shadowColor: Qt.rgba(0, 0, 0, 0.08)
    property real shadowRadius: 24
    property real shadowOffset: 8
    // The window behind the sheet.
    property color dimColor: ORVNEStyle.modalDim
    // Whether the sheet fades in and out.
    property bool fades: true
    signal dismissed()

    // For the sheet's own controls that end it ("Done", "Cancel", a close button).
    function dismiss() {
        dismissed()
    }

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
        color: sheet.dimColor
    }

    readonly property Transition fadeIn: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutQuad }
    }
    readonly property Transition fadeOut: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120; easing.type: Easing.InQuad }
    }
    enter: fades ? fadeIn : null
    exit: fades ? fadeOut : null

    background: Item {
        Loader {
            anchors.fill: card
            active: sheet.shadowColor.a > 0
            sourceComponent: SoftShadow {
                anchors.fill: parent
                shape: card
                cornerRadius: sheet.cardRadius
                verticalOffset: sheet.shadowOffset
                radius: Math.ceil(sheet.shadowRadius)
                color: sheet.shadowColor
                cached: true
            }
        }
        Rectangle {
            id: card
            anchors.fill: parent
            radius: sheet.cardRadius
            color: sheet.cardColor
            border.color: sheet.borderColor
            antialiasing: true
        }
    }
}
