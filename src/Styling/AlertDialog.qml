import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Orvane

// A modal alert centred over the window: an optional icon, a title, a message, the
// default button and optional second and cancel buttons below it. The default button has
// keyboard focus while the alert is open: Space, Return or Enter press it, and Escape too, or
// the cancel button when there is one. The alert does not close by itself; its buttons'
// handlers close it.
Dialog {
    id: alert
    property string titleText
    property string messageText
    property string buttonText: qsTr("OK")
    // A second, secondary-styled button; none while empty.
    property string secondaryButtonText
    // A last, secondary-styled button that Escape presses; none while empty.
    property string cancelButtonText
    property url iconSource
    signal buttonClicked()
    signal secondaryButtonClicked()
    signal cancelButtonClicked()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    width: Math.min(ORVNEStyle.alertWidth, parent ? parent.width - 2 * ORVNEStyle.layout.spacingMedium
                                                  : ORVNEStyle.alertWidth)
    padding: ORVNEStyle.layout.spacingLarge
    header: null
    footer: null
    // The default button takes the keyboard focus, and shows it, as the alert opens.
    onOpened: ORVNEStyle.focusWithRing(defaultButton)

    T.Overlay.modal: Rectangle { color: ORVNEStyle.modalDim }
    background: Rectangle {
        radius: ORVNEStyle.alertCornerRadius
        color: ORVNEStyle.colors.background
        border.color: ORVNEStyle.colors.border
    }

    contentItem: ColumnLayout {
        spacing: ORVNEStyle.layout.spacingSmall
        Accessible.role: Accessible.AlertMessage
        Accessible.name: alert.titleText
        Accessible.description: alert.messageText
        Keys.onEscapePressed: alert.cancelButtonText !== "" ? alert.cancelButtonClicked()
                                                            : alert.buttonClicked()

        Image {
            objectName: "alertIcon"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: ORVNEStyle.layout.spacingSmall
            visible: alert.iconSource.toString() !== ""
            source: alert.iconSource
            sourceSize.width: 64
            sourceSize.height: 64
        }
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
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            text: alert.messageText
            font: ORVNEStyle.typography.body
            color: ORVNEStyle.colors.primaryText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            textFormat: Text.PlainText
        }
        PrimaryButton {
            id: defaultButton
            objectName: "alertButton"
            Layout.fillWidth: true
            Layout.topMargin: ORVNEStyle.layout.spacingSmall
            focus: true
            text: alert.buttonText
            onClicked: alert.buttonClicked()
        }
        SecondaryButton {
            objectName: "alertSecondaryButton"
            Layout.fillWidth: true
            visible: alert.secondaryButtonText !== ""
            text: alert.secondaryButtonText
            onClicked: alert.secondaryButtonClicked()
        }
        SecondaryButton {
            objectName: "alertCancelButton"
            Layout.fillWidth: true
            visible: alert.cancelButtonText !== ""
            text: alert.cancelButtonText
            onClicked: alert.cancelButtonClicked()
        }
    }
}
