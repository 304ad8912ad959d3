import QtQuick
import QtQuick.Layouts
import Orvane

// One goal of the session with its outcome: the status symbol, the goal's text and a
// badge with the outcome's name, all in the outcome's colour.
Item {
    id: row
    // {text, statusIcon, statusTone, statusText}
    required property var goal
    readonly property color statusColor: ORVNEStyle.systemColor(goal.statusTone)
    implicitHeight: layout.implicitHeight + 16
    implicitWidth: layout.implicitWidth

    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Item {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 16
            SymbolImage {
                objectName: "goalStatusIcon"
                anchors.centerIn: parent
                symbol: row.goal.statusIcon
                size: 16
                color: row.statusColor
            }
        }
        LongText {
            objectName: "goalText"
            Layout.fillWidth: true
            text: row.goal.text
            font.pixelSize: 15
            font.weight: Font.Medium
            color: ORVNEStyle.colors.primaryText
            wrapMode: Text.Wrap
        }
        Rectangle {
            objectName: "goalBadge"
            implicitWidth: badgeText.implicitWidth + 16
            implicitHeight: badgeText.implicitHeight + 8
            radius: height / 2
            color: Qt.rgba(row.statusColor.r, row.statusColor.g, row.statusColor.b, 0.15)
            StyledText {
                id: badgeText
                objectName: "goalBadgeText"
                anchors.centerIn: parent
                text: row.goal.statusText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: row.statusColor
                textFormat: Text.PlainText
            }
        }
    }
}
