import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// Shows the state and outcome of an update check.
Dialog {
    id: dialog
    objectName: "updateDialog"
    required property Updater updater
    modal: true
    padding: ORVNEStyle.layout.spacingLarge
    width: 420
    background: Rectangle { radius: 12; color: ORVNEStyle.colors.background; border.color: ORVNEStyle.colors.border }

    ColumnLayout {
        width: parent.width
        spacing: ORVNEStyle.layout.spacingSmall
        Text {
            objectName: "updateTitle"
            Layout.fillWidth: true
            text: dialog.updater.title
            font: ORVNEStyle.typography.heading3
            color: ORVNEStyle.colors.primaryText
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Text {
            objectName: "updateMessage"
            Layout.fillWidth: true
            visible: text !== ""
            text: dialog.updater.message
            font: ORVNEStyle.typography.body
            color: ORVNEStyle.colors.secondaryText
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: ORVNEStyle.layout.spacingSmall
            Item { Layout.fillWidth: true }
            SecondaryButton {
                objectName: "openReleasePageButton"
                visible: dialog.updater.state === Updater.UpdateAvailable
                         && dialog.updater.releasePage.toString() !== ""
                text: qsTr("Open Download Page")
                onClicked: dialog.updater.openReleasePage()
            }
            PrimaryButton {
                text: qsTr("OK")
                onClicked: dialog.close()
            }
        }
    }
}
