import QtQuick
import QtQuick.Layouts
import Orvane

// The History tab; it starts with an empty list of entries.
Rectangle {
    id: view
    objectName: "historyView"
    required property SessionViewModel sessionViewModel
    property var historyEntries: []
    color: ORVNEStyle.colors.background

    ColumnLayout {
        anchors.centerIn: parent
        spacing: ORVNEStyle.layout.spacingSmall
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("History")
            font: ORVNEStyle.typography.heading1
            color: ORVNEStyle.colors.primaryText
            textFormat: Text.PlainText
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Your completed sessions appear here.")
            font: ORVNEStyle.typography.body
            color: ORVNEStyle.colors.secondaryText
            textFormat: Text.PlainText
        }
    }
}
