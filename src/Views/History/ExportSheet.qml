import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// Shows a text under "Export Session History" and copies it to the clipboard. "Done"
// dismisses the sheet; "Copy to Clipboard" leaves it open. Only "Done" ends it.
Sheet {
    id: sheet
    objectName: "exportSheet"
    property string text

    width: 700
    height: 500
    padding: 24
    closePolicy: Popup.NoAutoClose
    fades: false
    cardRadius: 10
    cardColor: ORVNEStyle.semantic.controlBackground
    borderColor: ORVNEStyle.semantic.separator
    shadowColor: "transparent"
    dimColor: Qt.rgba(palette.shadow.r, palette.shadow.g, palette.shadow.b, 0.5)
    onOpened: doneButton.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            StyledText {
                text: qsTr("Export Session History")
                font.pixelSize: ORVNEStyle.textStyle.title2
                font.weight: Font.DemiBold
                color: ORVNEStyle.semantic.label
                textFormat: Text.PlainText
            }
            Item { Layout.fillWidth: true }
            BorderedButton {
                id: doneButton
                objectName: "doneButton"
                text: qsTr("Done")
                Accessible.name: text
                Accessible.onPressAction: doneButton.clicked()
                onClicked: sheet.dismiss()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 8
            color: ORVNEStyle.semantic.textBackground
            ScrollView {
                id: textScroll
                objectName: "exportScroll"
                anchors.fill: parent
                contentWidth: availableWidth
                clip: true
                LongText {
                    objectName: "exportText"
                    width: textScroll.availableWidth
                    padding: 16
                    text: sheet.text
                    font.family: "monospace"
                    font.pixelSize: ORVNEStyle.textStyle.body
                    color: ORVNEStyle.semantic.label
                    wrapMode: Text.Wrap
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            BorderedButton {
                id: copyButton
                objectName: "copyButton"
                prominent: true
                text: qsTr("Copy to Clipboard")
                Accessible.name: text
                Accessible.onPressAction: copyButton.clicked()
                onClicked: HistorySheetActions.copyToClipboard(sheet.text)
            }
            Item { Layout.fillWidth: true }
        }
    }
}
