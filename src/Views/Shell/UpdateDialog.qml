import QtQuick
import Orvane

// Shows the state and outcome of an update check.
AlertDialog {
    id: dialog
    objectName: "updateDialog"
    required property Updater updater
    titleText: updater.title
    messageText: updater.message
    secondaryButtonText: updater.state === Updater.UpdateAvailable
                         && updater.releasePage.toString() !== "" ? qsTr("Open Download Page") : ""
    onButtonClicked: close()
    onSecondaryButtonClicked: updater.openReleasePage()
}
