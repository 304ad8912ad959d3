import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The user's reflection, shown as text or edited in place. The text and the edit mode
// belong to the sheet; every keystroke goes straight into its reflection.
FeedbackCard {
    id: card
    // The sheet's state: its reflection text and its edit flag.
    required property SessionFeedbackModel model
    readonly property bool isEditing: model.isEditingReflection
    // What the editor holds of the reflection (its notices), for the sheet to show.
    readonly property EditorText editorText: editorLoader.item ? editorLoader.item.editorText : null
    Accessible.role: Accessible.Grouping
    Accessible.name: reflectionTitle.text

    RowLayout {
        width: parent.width
        Row {
            spacing: 8
            SymbolImage {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "note.text"
                size: 16
                color: ORVNEStyle.colors.accent
            }
            StyledText {
                id: reflectionTitle
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Your Reflection")
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: ORVNEStyle.colors.primaryText
                textFormat: Text.PlainText
            }
        }
        Item { Layout.fillWidth: true }
        PlainButton {
            id: editButton
            objectName: "editReflectionButton"
            text: card.isEditing ? qsTr("Done") : qsTr("Edit")
            focusRadius: 4
            contentItem: Text {
                text: editButton.text
                font.pixelSize: 13
                font.weight: Font.Medium
                color: ORVNEStyle.colors.accent
                textFormat: Text.PlainText
            }
            onClicked: card.model.isEditingReflection = !card.model.isEditingReflection
        }
    }

    // The editor is made only while the user edits: a reflection shown as text lays out no
    // editor at all.
    Loader {
        id: editorLoader
        active: card.isEditing
        visible: active
        width: parent.width
        sourceComponent: Column {
            readonly property alias editor: editor
            readonly property EditorText editorText: reflectionText
            Rectangle {
                width: parent.width
                height: Math.max(80, editor.implicitHeight) + 16
                radius: 8
                color: FeedbackTones.textBackground
                border.color: editor.activeFocus ? ORVNEStyle.colors.accent : FeedbackTones.separator
                border.width: 1
                TextArea {
                    id: editor
                    objectName: "reflectionEditor"
                    anchors.fill: parent
                    anchors.margins: 8
                    padding: 0
                    background: null
                    font.pixelSize: 14
                    color: ORVNEStyle.colors.primaryText
                    selectionColor: ORVNEStyle.colors.accent
                    wrapMode: ORVNEStyle.editorWrapMode(text)
                    textFormat: TextEdit.PlainText
                    Accessible.name: qsTr("Your Reflection")
                }
            }
            // The reflection as the editor holds it; Tab leaves the editor.
            EditorText {
                id: reflectionText
                objectName: "feedbackReflectionEditorText"
                editor: editor
                text: card.model.reflection
                onEdited: edit => card.model.reflection = edit
            }
        }
        onLoaded: {
            item.editor.cursorPosition = item.editor.length
            item.editor.forceActiveFocus()
        }
    }

    LongText {
        objectName: "reflectionText"
        visible: !card.isEditing
        width: parent.width
        text: card.model.reflection !== "" ? card.model.reflection : qsTr("No reflection provided")
        font.pixelSize: 14
        lineHeight: reflectionMetrics.height + 4
        lineHeightMode: Text.FixedHeight
        color: card.model.reflection !== "" ? ORVNEStyle.colors.primaryText : ORVNEStyle.colors.secondaryText
        wrapMode: Text.Wrap
        FontMetrics {
            id: reflectionMetrics
            font.pixelSize: 14
        }
    }
}
