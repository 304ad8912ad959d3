import QtQuick
import QtQuick.Layouts
import Orvane

// Stands in for the whole content while the data store cannot be used: which file, why,
// what to do, and a way to try again or quit.
Rectangle {
    id: view
    objectName: "storeProblemView"
    required property StoreStatus status
    color: ORVNEStyle.colors.background

    StyledScrollView {
        anchors.fill: parent

        ColumnLayout {
            width: Math.min(parent.width, 560)
            x: (parent.width - width) / 2
            spacing: ORVNEStyle.layout.spacingMedium

            Item { Layout.preferredHeight: ORVNEStyle.layout.spacingLarge * 2 }
            Image {
                Layout.alignment: Qt.AlignHCenter
                source: ORVNEStyle.appIcon
                sourceSize.width: 64
                sourceSize.height: 64
            }
            StyledText {
                objectName: "storeProblemTitle"
                Layout.fillWidth: true
                Layout.leftMargin: ORVNEStyle.layout.spacingMedium
                Layout.rightMargin: ORVNEStyle.layout.spacingMedium
                horizontalAlignment: Text.AlignHCenter
                text: view.status.problemTitle
                font: ORVNEStyle.typography.heading2
                color: ORVNEStyle.colors.primaryText
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
            StyledText {
                objectName: "storeProblemText"
                Layout.fillWidth: true
                Layout.leftMargin: ORVNEStyle.layout.spacingMedium
                Layout.rightMargin: ORVNEStyle.layout.spacingMedium
                horizontalAlignment: Text.AlignHCenter
                text: view.status.problemText
                font: ORVNEStyle.typography.body
                color: ORVNEStyle.colors.primaryText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                textFormat: Text.PlainText
            }
            StyledText {
                objectName: "storeProblemHint"
                Layout.fillWidth: true
                Layout.leftMargin: ORVNEStyle.layout.spacingMedium
                Layout.rightMargin: ORVNEStyle.layout.spacingMedium
                horizontalAlignment: Text.AlignHCenter
                text: view.status.problemHint
                font: ORVNEStyle.typography.caption
                color: ORVNEStyle.colors.secondaryText
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: ORVNEStyle.layout.spacingSmall
                Layout.bottomMargin: ORVNEStyle.layout.spacingLarge
                spacing: ORVNEStyle.layout.spacingMedium
                SecondaryButton {
                    objectName: "storeQuitButton"
                    text: qsTr("Quit")
                    onClicked: app.quit()
                }
                PrimaryButton {
                    objectName: "storeRetryButton"
                    focus: true
                    text: qsTr("Try Again")
                    onClicked: view.status.retry()
                }
            }
        }
    }
}
