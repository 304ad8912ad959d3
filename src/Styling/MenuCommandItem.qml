import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A menu entry: its action's text at the leading edge and its keyboard shortcut at the
// trailing edge. The highlighted entry (under the mouse or chosen with the arrow keys) is
// white on accent.
MenuItem {
    id: entry
    // Shown at the trailing edge; by default the action's own shortcut.
    property string shortcutText: action && action.shortcut ? action.shortcut : ""

    implicitWidth: 220
    implicitHeight: 26
    padding: 0
    leftPadding: 12
    rightPadding: 12
    font: ORVNEStyle.typography.body

    Accessible.role: Accessible.MenuItem
    Accessible.name: text
    Accessible.onPressAction: {
        if (!entry.enabled)
            return
        if (entry.action)
            entry.action.trigger(entry)
        else
            entry.triggered()
        if (entry.menu)
            entry.menu.dismiss()
    }

    contentItem: Item {
        implicitHeight: label.implicitHeight
        Text {
            id: label
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: entry.text
            font: entry.font
            color: !entry.enabled ? ORVNEStyle.colors.secondaryText
                 : entry.highlighted ? ORVNEStyle.system.white : ORVNEStyle.colors.primaryText
            textFormat: Text.PlainText
        }
        Text {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: entry.shortcutText
            font: entry.font
            color: entry.highlighted && entry.enabled ? ORVNEStyle.system.white
                                                      : ORVNEStyle.colors.secondaryText
            textFormat: Text.PlainText
        }
    }
    background: Rectangle {
        x: 4
        width: entry.width - 8
        radius: 4
        color: entry.highlighted && entry.enabled ? ORVNEStyle.colors.accent : "transparent"
    }
}
