import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

Dialog {
    id: dialog
    objectName: "aboutDialog"
    modal: true
    padding: ORVNEStyle.layout.spacingLarge
    background: Rectangle { radius: 12; color: ORVNEStyle.colors.background; border.color: ORVNEStyle.colors.border }

    ColumnLayout {
        spacing: ORVNEStyle.layout.spacingSmall
        Image {
            Layout.alignment: Qt.AlignHCenter
            source: ORVNEStyle.appIcon
            sourceSize.width: 64
            sourceSize.height: 64
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "ORVNE"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: ORVNEStyle.colors.primaryText
            textFormat: Text.PlainText
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Version %1").arg(app.version)
            font: ORVNEStyle.typography.caption
            color: ORVNEStyle.colors.secondaryText
            textFormat: Text.PlainText
        }
        PrimaryButton {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: ORVNEStyle.layout.spacingSmall
            text: qsTr("OK")
            onClicked: dialog.close()
        }
    }
}
