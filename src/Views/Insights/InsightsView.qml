import QtQuick
import QtQuick.Layouts
import Orvane

// The Insights tab.
Rectangle {
    id: view
    objectName: "insightsView"
    required property SessionViewModel sessionViewModel
    color: ORVNEStyle.colors.background

    ColumnLayout {
        anchors.centerIn: parent
        spacing: ORVNEStyle.layout.spacingSmall
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Insights")
            font: ORVNEStyle.typography.heading1
            color: ORVNEStyle.colors.primaryText
            textFormat: Text.PlainText
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Streaks and focus patterns appear here once you complete sessions.")
            font: ORVNEStyle.typography.body
            color: ORVNEStyle.colors.secondaryText
            textFormat: Text.PlainText
        }
    }
}
