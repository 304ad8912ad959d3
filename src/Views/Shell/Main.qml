import QtQuick
import QtQuick.Controls.Basic
import Orvane

// The one window: the root view under the application's menus.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 1000
    height: 700
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    title: ""
    color: ORVNEStyle.colors.background
    font: ORVNEStyle.typography.body
    palette.window: ORVNEStyle.colors.background
    palette.windowText: ORVNEStyle.colors.primaryText

    // A menu entry that shows its action's keyboard shortcut at the trailing edge.
    component CommandItem: MenuItem {
        id: entry
        implicitWidth: 220
        contentItem: Item {
            implicitHeight: label.implicitHeight
            Text {
                id: label
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                font: entry.font
                color: entry.enabled ? ORVNEStyle.colors.primaryText : ORVNEStyle.colors.secondaryText
                textFormat: Text.PlainText
            }
            Text {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: entry.action && entry.action.shortcut ? entry.action.shortcut : ""
                font: entry.font
                color: ORVNEStyle.colors.secondaryText
                textFormat: Text.PlainText
            }
        }
    }

    Action {
        id: aboutAction
        objectName: "aboutAction"
        text: qsTr("About ORVNE")
        onTriggered: aboutDialog.open()
    }
    Action {
        id: checkForUpdatesAction
        objectName: "checkForUpdatesAction"
        text: qsTr("Check for Updates...")
        onTriggered: {
            app.checkForUpdates()
            updateDialog.open()
        }
    }
    Action {
        id: quitAction
        objectName: "quitAction"
        text: qsTr("Quit")
        shortcut: "Ctrl+Q"
        onTriggered: app.quit()
    }
    Action {
        id: newSessionAction
        objectName: "newSessionAction"
        text: qsTr("New Session")
        shortcut: "Ctrl+N"
        onTriggered: app.newSession()
    }

    menuBar: MenuBar {
        objectName: "menuBar"
        font: ORVNEStyle.typography.body
        background: Rectangle {
            implicitHeight: 28
            color: ORVNEStyle.colors.background
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: ORVNEStyle.colors.border
            }
        }
        Menu {
            objectName: "applicationMenu"
            title: qsTr("ORVNE")
            CommandItem { objectName: "aboutItem"; action: aboutAction }
            CommandItem { objectName: "checkForUpdatesItem"; action: checkForUpdatesAction }
            MenuSeparator {}
            CommandItem { objectName: "quitItem"; action: quitAction }
        }
        Menu {
            objectName: "fileMenu"
            title: qsTr("File")
            CommandItem { objectName: "newSessionItem"; action: newSessionAction }
        }
    }

    MainAppView {
        anchors.fill: parent
    }

    AboutDialog {
        id: aboutDialog
        anchors.centerIn: parent
    }
    UpdateDialog {
        id: updateDialog
        anchors.centerIn: parent
        updater: app.updater
    }
}
