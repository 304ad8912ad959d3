import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A drop-down menu in the kit's look: white, rounded, a thin border and a soft shadow.
Menu {
    id: menu
    // The title of this menu in a menu bar, set by StyledMenuBar.
    property Item barItem: null

    topPadding: 4
    bottomPadding: 4
    font: ORVNEStyle.typography.body
    delegate: MenuCommandItem {}

    // Escape closes a menu-bar menu through its title, as a click on the title does, so the
    // bar knows it is closed and the next click on the title opens it again at once.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: menu.opened && menu.barItem !== null
        onActivated: menu.barItem.triggered()
    }

    background: Item {
        implicitWidth: 220
        implicitHeight: 26
        // The shadow: a few widening, fading outlines under the ground.
        Repeater {
            model: 3
            Rectangle {
                required property int index
                x: -index
                y: 2 - index
                width: parent.width + 2 * index
                height: parent.height + 2 * index
                radius: ORVNEStyle.menuCornerRadius + index
                color: Qt.rgba(0, 0, 0, 0.06 / (index + 1))
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: ORVNEStyle.menuCornerRadius
            color: ORVNEStyle.colors.background
            border.color: ORVNEStyle.colors.border
        }
    }
}
