import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Orvane

// A modal alert centred over the window: a title, a message and one button.
Dialog {
    id: alert
    property string titleText
    property string messageText
    property string buttonText: qsTr("OK")
    signal buttonClicked()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.NoAutoClose
    width: 340
    padding: ORVNEStyle.layout.spacingLarge
    background: Rectangle {
        radius: 12
        color: ORVNEStyle.colors.background
        border.color: ORVNEStyle.colors.border
    }

    ColumnLayout {
        width: parent.width
        spacing: ORVNEStyle.layout.spacingSmall
        Text {
            objectName: "alertTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: alert.titleText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: ORVNEStyle.colors.primaryText
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Text {
            objectName: "alertMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: alert.messageText
            font: ORVNEStyle.typography.body
            color: ORVNEStyle.colors.primaryText
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        PrimaryButton {
            objectName: "alertButton"
            Layout.fillWidth: true
            Layout.topMargin: ORVNEStyle.layout.spacingSmall
            text: alert.buttonText
            onClicked: alert.buttonClicked()
        }
    }
}
