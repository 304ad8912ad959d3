import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A text field framed the kit's way: default padding, body font, white ground,
// corner radius 8 and a thin border-coloured outline.
TextField {
    id: field
    font: ORVNEStyle.typography.body
    color: ORVNEStyle.colors.primaryText
    placeholderTextColor: ORVNEStyle.colors.secondaryText
    selectByMouse: true
    padding: 6
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 32
        radius: ORVNEStyle.layout.cornerRadius
        color: ORVNEStyle.colors.background
        border.color: ORVNEStyle.colors.border
        border.width: 1
    }
}
