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
//
// The keyboard stays in the alert for as long as it is open, however the alert came: also one
// shown as the window starts, whose screen behind gives its first control the focus once
// built, or one shown as another closes. Focus given to anything beneath it meanwhile is taken
// back to the default button, and the alert remembers where it went; when the alert closes,
// the keyboard goes back to what had it when the alert opened, or was given it since, in the
// same way (with its ring when it was shown with one).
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
    onAboutToShow: keyboard.remember(keyboard.window ? keyboard.window.activeFocusItem : null)
    // The default button takes the keyboard focus, and shows it, as the alert opens.
    onOpened: ORVNEStyle.focusWithRing(defaultButton)
    onClosed: keyboard.giveBack()

    QtObject {
        id: keyboard
        readonly property var window: alert.contentItem ? alert.contentItem.Window.window : null
        // Where the keyboard goes back to, and the reason it is given with.
        property Item returnTo: null
        property int returnReason: Qt.OtherFocusReason

        // The item in the overlay that holds `item` and draws its popup; none for the
        // window's content.
        function popupItemOf(item) {
            for (let up = item; up; up = up.parent) {
                if (up.parent === alert.parent)
                    return up
            }
            return null
        }
        // Whether `item` lies beneath the alert: in the window's content, or in a popup opened
        // before it.
        function beneath(item) {
            const holder = popupItemOf(item)
            const own = alert.contentItem.parent
            if (holder === own)
                return false
            if (!holder)
                return true
            const layers = alert.parent.children
            for (let i = 0; i < layers.length; ++i) {
                if (layers[i] === holder)
                    return true
                if (layers[i] === own)
                    return false
            }
            return false
        }
        function remember(item) {
            // The scene's root item alone holds the focus while nothing in it does.
            if (!item || !item.parent || !beneath(item))
                return
            returnTo = item
            returnReason = item.focusReason !== undefined ? item.focusReason : Qt.OtherFocusReason
        }
        function giveBack() {
            const target = returnTo
            returnTo = null
            if (!target || !target.visible || !target.enabled)
                return
            // A popup that has the keyboard now (one shown as this one closed) keeps it.
            const focused = window ? window.activeFocusItem : null
            const holder = focused && focused.parent ? popupItemOf(focused) : null
            if (holder && holder !== popupItemOf(target))
                return
            target.forceActiveFocus(returnReason)
            if (target.focusReason !== undefined)
                target.focusReason = returnReason
        }
    }
    Connections {
        target: keyboard.window
        function onActiveFocusItemChanged() {
            const item = keyboard.window.activeFocusItem
            if (!alert.opened || !item || !item.parent || !keyboard.beneath(item))
                return
            keyboard.remember(item)
            ORVNEStyle.focusWithRing(defaultButton)
        }
    }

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
