import QtQuick
import Orvane

// The keyboard-focus ring of a control: an accent outline just outside it, drawn while the
// control has focus from the keyboard (or, with `whenActive`, whenever it has focus). Put
// one inside any control; it fills its parent.
Rectangle {
    id: frame
    property Item target: parent
    // Fields show where typing goes whatever gave them focus; buttons only after a key.
    property bool whenActive: false
    property real controlRadius: ORVNEStyle.layout.cornerRadius
    // Read through activeFocus as well: a control loses visualFocus without saying so when its
    // focus is taken away while it is still being given (an alert taking the keyboard back).
    readonly property bool shown: target !== null && target.enabled !== false
                                  && target.activeFocus
                                  && (whenActive || (target.visualFocus ?? true))

    objectName: "focusFrame"
    anchors.fill: parent
    anchors.margins: -ORVNEStyle.focusRingGap - ORVNEStyle.focusRingWidth
    radius: controlRadius + ORVNEStyle.focusRingGap + ORVNEStyle.focusRingWidth
    color: "transparent"
    border.color: ORVNEStyle.focusRingColor
    border.width: ORVNEStyle.focusRingWidth
    visible: shown
    z: 100
}
