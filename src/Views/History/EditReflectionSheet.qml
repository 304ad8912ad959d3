import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// Rewrites the reflection of one stored entry. The text belongs to the presenter, which
// binds `reflection` to it and takes every keystroke from `reflectionEdited` into it:
//     EditReflectionSheet { reflection: owner.text; onReflectionEdited: (t) => owner.text = t }
// The sheet never assigns `reflection` itself, so that binding holds for every
// presentation. "Save" hands the text to `saved` and then dismisses the sheet; "Cancel"
// only dismisses it. Only these two end it.
Sheet {
    id: sheet
    objectName: "editReflectionSheet"
    // The entry's date, shown under the title.
    property date sessionDate
    property string reflection
    signal reflectionEdited(string text)
    signal saved(string text)

    width: 500
    // Taller by what the editor's notice adds to the row of "Save".
    height: 300 + Math.max(0, actionRow.implicitHeight - saveButton.implicitHeight)
    padding: 24
    closePolicy: Popup.NoAutoClose
    fades: false
    cardRadius: 10
    cardColor: ORVNEStyle.semantic.controlBackground
    borderColor: ORVNEStyle.semantic.separator
    shadowColor: "transparent"
    dimColor: Qt.rgba(palette.shadow.r, palette.shadow.g, palette.shadow.b, 0.5)
    onOpened: {
        editor.cursorPosition = editor.length
        editor.forceActiveFocus()
    }

    contentItem: ColumnLayout {
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 4
                StyledText {
                    text: qsTr("Edit Reflection")
                    font.pixelSize: ORVNEStyle.textStyle.title2
                    font.weight: Font.DemiBold
                    color: ORVNEStyle.semantic.label
                    textFormat: Text.PlainText
                }
                StyledText {
                    objectName: "dateText"
                    text: HistorySheetActions.editorDate(sheet.sessionDate)
                    font.pixelSize: ORVNEStyle.textStyle.caption
                    color: ORVNEStyle.semantic.secondaryLabel
                    textFormat: Text.PlainText
                }
            }
            Item { Layout.fillWidth: true }
            BorderedButton {
                id: cancelButton
                objectName: "cancelButton"
                text: qsTr("Cancel")
                Accessible.name: text
                Accessible.onPressAction: cancelButton.clicked()
                onClicked: sheet.dismiss()
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8
            StyledText {
                text: qsTr("Your thoughts about this session:")
                font.pixelSize: ORVNEStyle.textStyle.headline
                font.weight: Font.Bold
                color: ORVNEStyle.semantic.label
                textFormat: Text.PlainText
            }
            ScrollView {
                id: editorScroll
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 120 + 16
                background: Rectangle {
                    radius: 8
                    color: ORVNEStyle.semantic.textBackground
                    border.width: editor.activeFocus ? 2 : 1
                    border.color: editor.activeFocus ? ORVNEStyle.colors.accent : ORVNEStyle.semantic.separator
                }
                TextArea {
                    id: editor
                    objectName: "reflectionEditor"
                    padding: 8
                    font.pixelSize: ORVNEStyle.textStyle.body
                    color: ORVNEStyle.semantic.label
                    wrapMode: ORVNEStyle.editorWrapMode(text)
                    textFormat: TextEdit.PlainText
                    background: null
                    Accessible.name: qsTr("Your thoughts about this session:")
                }
            }
            // The reflection as the editor holds it; Tab leaves the editor.
            EditorText {
                id: reflectionText
                objectName: "historyReflectionEditorText"
                editor: editor
                text: sheet.reflection
                onEdited: edit => sheet.reflectionEdited(edit)
            }
        }

        RowLayout {
            id: actionRow
            Layout.fillWidth: true
            spacing: 12
            EditorNotice {
                objectName: "historyReflectionNotice"
                Layout.fillWidth: true
                editorText: reflectionText
            }
            Item { Layout.fillWidth: true; visible: reflectionText.notice === "" }
            BorderedButton {
                id: saveButton
                objectName: "saveButton"
                prominent: true
                text: qsTr("Save")
                Accessible.name: text
                Accessible.onPressAction: saveButton.clicked()
                onClicked: {
                    sheet.saved(reflectionText.text)
                    sheet.dismiss()
                }
            }
        }
    }
}
