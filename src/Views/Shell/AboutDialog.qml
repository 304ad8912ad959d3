import QtQuick
import Orvane

// "About ORVNE": the icon, the name and the version.
AlertDialog {
    objectName: "aboutDialog"
    iconSource: ORVNEStyle.appIcon
    titleText: "ORVNE"
    messageText: qsTr("Version %1").arg(app.version)
    onButtonClicked: close()
}
