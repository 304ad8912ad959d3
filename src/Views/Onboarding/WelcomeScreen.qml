import QtQuick
import QtQuick.Layouts
import Orvane

// Onboarding's first screen: icon, product name and tagline.
Item {
    objectName: "welcomeScreen"

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width, 560)
        spacing: 0

        Item {
            objectName: "appIcon"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: ORVNEStyle.layout.padding
            implicitWidth: 120
            implicitHeight: 120
            Image {
                id: iconImage
                anchors.fill: parent
                source: ORVNEStyle.appIcon
                sourceSize.width: 240
                sourceSize.height: 240
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
            // Stands in when the icon image cannot be loaded.
            Rectangle {
                anchors.fill: parent
                visible: iconImage.status !== Image.Ready
                radius: 2 * ORVNEStyle.layout.cornerRadius
                color: ORVNEStyle.colors.accent
                StyledText {
                    anchors.centerIn: parent
                    text: "ORVNE"
                    font: ORVNEStyle.typography.heading2
                    color: "white"
                    textFormat: Text.PlainText
                }
            }
        }

        StyledText {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: ORVNEStyle.layout.spacingMedium
            text: "ORVNE"
            font.pixelSize: 24
            font.weight: Font.DemiBold
            color: ORVNEStyle.colors.primaryText
            textFormat: Text.PlainText
        }

        Column {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            Layout.leftMargin: ORVNEStyle.layout.spacingMedium
            Layout.rightMargin: ORVNEStyle.layout.spacingMedium
            Layout.bottomMargin: ORVNEStyle.layout.padding
            spacing: 2
            StyledText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Set a goal, block what's distracting,")
                font: ORVNEStyle.typography.body
                color: ORVNEStyle.colors.secondaryText
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
            }
            StyledText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("and stay focused on the work that matters most")
                font: ORVNEStyle.typography.body
                color: ORVNEStyle.colors.secondaryText
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
            }
        }
    }
}
