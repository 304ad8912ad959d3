import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A text field framed the kit's way: default padding, body font, white ground,
// corner radius 8 and a thin border-coloured outline, which turns accent while the field
// has focus. Set `Accessible.name` to the text of the field's label; without one the
// placeholder names it.
TextField {
    id: field
    font: ORVNEStyle.typography.body
    color: ORVNEStyle.colors.primaryText
    placeholderTextColor: ORVNEStyle.colors.secondaryText
    selectByMouse: true
    padding: 6
    Accessible.name: placeholderText
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 32
        radius: ORVNEStyle.layout.cornerRadius
        color: ORVNEStyle.colors.background
        border.color: field.activeFocus ? ORVNEStyle.colors.accent : ORVNEStyle.colors.border
        border.width: field.activeFocus ? 2 : 1
    }
}
