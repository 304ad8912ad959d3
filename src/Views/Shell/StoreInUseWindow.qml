import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The only window of a launch that found its data store in use by a copy it cannot reach:
// the application's icon, what happened, what to do, and Quit. Return, Enter, Space and
// Escape quit, as closing the window does.
ApplicationWindow {
    id: window
    objectName: "storeInUseWindow"
    required property StoreInUse notice
    readonly property real padding: ORVNEStyle.layout.spacingLarge

    title: "ORVNE"
    flags: Qt.Dialog
    width: 400
    height: content.implicitHeight + 2 * padding
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    x: Screen.virtualX + (Screen.width - width) / 2
    y: Screen.virtualY + (Screen.height - height) / 2
    visible: true
    color: ORVNEStyle.colors.background
    font: ORVNEStyle.typography.body
    palette.window: ORVNEStyle.colors.background
    palette.windowText: ORVNEStyle.colors.primaryText

    onClosing: notice.quit()
    // Quit takes the keyboard focus, and shows it, as the window opens.
    Component.onCompleted: ORVNEStyle.focusWithRing(quitButton)

    ColumnLayout {
        id: content
        objectName: "storeInUseContent"
        x: window.padding
        y: window.padding
        width: window.width - 2 * window.padding
        spacing: ORVNEStyle.layout.spacingSmall
        Accessible.role: Accessible.AlertMessage
        Accessible.name: window.notice.titleText
        Accessible.description: window.notice.messageText

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: ORVNEStyle.layout.spacingSmall
            source: ORVNEStyle.appIcon
            sourceSize.width: 64
            sourceSize.height: 64
        }
        StyledText {
            objectName: "storeInUseTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: window.notice.titleText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: ORVNEStyle.colors.primaryText
            wrapMode: Text.Wrap
        }
        StyledText {
            objectName: "storeInUseMessage"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: window.notice.messageText
            font: ORVNEStyle.typography.body
            color: ORVNEStyle.colors.primaryText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        }
        PrimaryButton {
            id: quitButton
            objectName: "storeInUseQuitButton"
            Layout.fillWidth: true
            Layout.topMargin: ORVNEStyle.layout.spacingSmall
            focus: true
            text: qsTr("Quit")
            Keys.onEscapePressed: window.notice.quit()
            onClicked: window.notice.quit()
        }
    }
}
