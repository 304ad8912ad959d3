import QtQuick
import QtQuick.Controls.Basic
import Orvane

// The window's menu bar in the kit's look: menu titles in the body font on white, the
// open or focused title on a light accent tint, a thin border line below.
MenuBar {
    id: bar
    font: ORVNEStyle.typography.body

    delegate: MenuBarItem {
        id: title
        font: bar.font
        leftPadding: 10
        rightPadding: 10
        topPadding: 5
        bottomPadding: 5

        Accessible.role: Accessible.MenuItem
        Accessible.name: text
        Accessible.onPressAction: if (title.enabled) title.triggered()
        Component.onCompleted: if (menu && menu.barItem !== undefined) menu.barItem = title

        contentItem: Text {
            text: title.text
            font: title.font
            color: title.enabled ? ORVNEStyle.colors.primaryText : ORVNEStyle.colors.secondaryText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
        }
        background: Rectangle {
            implicitHeight: 26
            radius: 4
            color: title.highlighted || title.down
                   ? Qt.rgba(ORVNEStyle.colors.accent.r, ORVNEStyle.colors.accent.g,
                             ORVNEStyle.colors.accent.b, 0.15)
                   : "transparent"
            FocusFrame { target: title; controlRadius: 4 }
        }
    }

    background: Rectangle {
        implicitHeight: 28
        color: ORVNEStyle.colors.background
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: ORVNEStyle.colors.border
        }
    }
}
