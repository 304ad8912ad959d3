import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The second step of a session: its goals, as one text in which commas separate them,
// starting from the last goal. The arrow stores the text as the last goal and starts the
// session; the close button leaves without storing anything.
Sheet {
    id: sheet
    objectName: "sessionNotesView"
    required property TimerScreenController controller
    readonly property SessionNotesController notes: controller.sessionNotes

    width: 520
    height: parent ? Math.min(400, parent.height - 2 * ORVNEStyle.layout.spacingMedium) : 400
    leftPadding: 40
    rightPadding: 40
    topPadding: 32
    bottomPadding: 32

    onOpened: editor.forceActiveFocus()

    ColumnLayout {
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("Session Goal")
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 40
            StyledText {
                Layout.fillWidth: true
                text: qsTr("Session Goal")
                textFormat: Text.PlainText
                font.family: "Helvetica Neue"
                font.pixelSize: 24
                font.letterSpacing: -0.3
                color: ORVNEStyle.system.label
            }
            SheetCloseButton {
                objectName: "notesCloseButton"
                symbolSize: 22
                onClicked: sheet.notes.close()
            }
        }

        EditorNotice {
            objectName: "goalEditorNotice"
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            editorText: goalText
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 280

            StyledScrollView {
                id: scroll
                anchors.fill: parent
                TextArea {
                    id: editor
                    objectName: "goalEditor"
                    textFormat: TextEdit.PlainText
                    wrapMode: ORVNEStyle.editorWrapMode(text)
                    font.pixelSize: 17
                    font.weight: Font.Light
                    color: ORVNEStyle.system.label
                    selectByMouse: true
                    padding: 0
                    // Room below the text for the hint and the button over it.
                    bottomPadding: 60
                    background: null
                    Accessible.name: qsTr("Session goal")
                }
            }
            // The goal text as the editor holds it; Tab leaves the editor.
            EditorText {
                id: goalText
                objectName: "goalEditorText"
                editor: editor
                text: sheet.notes.sessionGoal
                onEdited: edit => sheet.notes.sessionGoal = edit
            }

            Row {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 16
                spacing: 16
                KeyHint {
                    anchors.verticalCenter: parent.verticalCenter
                }
                ConfirmCircleButton {
                    objectName: "goalStartButton"
                    symbol: "arrow.right"
                    enabled: !sheet.notes.isGoalEmpty
                    Accessible.name: qsTr("Start session")
                    onClicked: sheet.notes.start()
                }
            }
        }
    }
}
