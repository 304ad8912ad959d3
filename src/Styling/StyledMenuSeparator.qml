import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A thin line between groups of menu entries.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    leftPadding: 12
    rightPadding: 12
    contentItem: Rectangle {
        implicitWidth: 196
        implicitHeight: 1
        color: ORVNEStyle.colors.border
    }
}
