import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Orvane

// Shows a text under "Export Session History" and copies it to the clipboard. "Done"
// clears `isPresented`; "Copy to Clipboard" leaves the sheet open.
Popup {
    id: sheet
    objectName: "exportSheet"
    property string text
    property bool isPresented: false

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 700
    height: 500
    padding: 24
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: isPresented
    onClosed: isPresented = false
    onOpened: doneButton.forceActiveFocus()

    background: Rectangle {
        radius: 10
        color: ORVNEStyle.semantic.controlBackground
        border.color: ORVNEStyle.semantic.separator
    }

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
                onClicked: sheet.isPresented = false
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
