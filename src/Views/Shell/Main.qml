import QtQuick
import QtQuick.Controls.Basic
import Orvane

// The one window: the root view under the application's menus. The content area below
// the menu bar is 1000 by 700 at first and never smaller than 800 by 600.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    readonly property int menuBarHeight: menuBar ? menuBar.implicitHeight : 0
    width: 1000
    height: 700 + menuBarHeight
    minimumWidth: 800
    minimumHeight: 600 + menuBarHeight
    visible: true
    title: ""
    color: ORVNEStyle.colors.background
    font: ORVNEStyle.typography.body
    palette.window: ORVNEStyle.colors.background
    palette.windowText: ORVNEStyle.colors.primaryText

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
    // Quit works from anywhere, also while an alert or a menu is open: its shortcut is the
    // application's, not the focused window content's.
    Action {
        id: quitAction
        objectName: "quitAction"
        text: qsTr("Quit")
        onTriggered: app.quit()
    }
    Shortcut {
        objectName: "quitShortcut"
        sequences: ["Ctrl+Q"]
        context: Qt.ApplicationShortcut
        onActivated: quitAction.trigger()
    }
    Action {
        id: newSessionAction
        objectName: "newSessionAction"
        text: qsTr("New Session")
        shortcut: "Ctrl+N"
        onTriggered: app.newSession()
    }

    menuBar: StyledMenuBar {
        objectName: "menuBar"
        StyledMenu {
            objectName: "applicationMenu"
            title: qsTr("ORVNE")
            MenuCommandItem { objectName: "aboutItem"; action: aboutAction }
            MenuCommandItem { objectName: "checkForUpdatesItem"; action: checkForUpdatesAction }
            StyledMenuSeparator {}
            MenuCommandItem { objectName: "quitItem"; action: quitAction; shortcutText: "Ctrl+Q" }
        }
        StyledMenu {
            objectName: "fileMenu"
            title: qsTr("File")
            MenuCommandItem { objectName: "newSessionItem"; action: newSessionAction }
        }
    }

    // The data store decides first: the root view only over a store that can be used.
    StoreStatus {
        id: storeStatus
        objectName: "storeStatus"
    }
    Component.onCompleted: storeStatus.checkAfterFirstFrame(window)
    // Said for as long as the store cannot save, above whatever the window shows.
    StoreFailureBanner {
        id: storeFailureBanner
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: implicitHeight
        status: storeStatus
    }
    Loader {
        objectName: "storeGate"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: storeFailureBanner.bottom
        anchors.bottom: parent.bottom
        focus: true
        sourceComponent: storeStatus.usable ? rootViewComponent : storeProblemComponent
    }
    Component {
        id: rootViewComponent
        MainAppView {}
    }
    Component {
        id: storeProblemComponent
        StoreProblemView { status: storeStatus }
    }
    AlertDialog {
        objectName: "storeReplacedAlert"
        titleText: storeStatus.replacedTitle
        messageText: storeStatus.replacedText
        visible: storeStatus.usable && storeStatus.showingReplacedNotice
        onButtonClicked: storeStatus.dismissReplacedNotice()
    }
    // After the alerts above, so that one alert shows at a time.
    AlertDialog {
        objectName: "storeEarlierRunAlert"
        titleText: storeStatus.earlierRunTitle
        messageText: storeStatus.earlierRunText
        visible: storeStatus.usable && storeStatus.showingEarlierRunNotice
                 && !storeStatus.showingReplacedNotice && !storeStatus.showingFailureAlert
        onButtonClicked: storeStatus.dismissEarlierRunNotice()
    }
    AlertDialog {
        objectName: "storeFailedAlert"
        titleText: storeStatus.failureTitle
        messageText: storeStatus.failureText
        visible: storeStatus.showingFailureAlert
        onButtonClicked: storeStatus.dismissFailureAlert()
    }

    // Quit while finished sessions are kept unsaved: what would be lost, and a last chance to
    // save them.
    AlertDialog {
        objectName: "quitConfirmationAlert"
        titleText: app.quitConfirmationTitle
        messageText: app.quitConfirmationText
        buttonText: qsTr("Try Again")
        secondaryButtonText: qsTr("Quit Anyway")
        cancelButtonText: qsTr("Cancel")
        visible: app.confirmingQuit
        // Sessions kept while the store is failing are tried again; those that wait for the older
        // history's move are written once it ends. Either way it quits once none is left.
        onButtonClicked: {
            if (storeStatus.failing)
                storeStatus.retry()
            app.quitOnceSaved()
        }
        onSecondaryButtonClicked: app.quitNow()
        onCancelButtonClicked: app.cancelQuit()
    }

    AboutDialog {
        id: aboutDialog
    }
    UpdateDialog {
        id: updateDialog
        updater: app.updater
    }
}
