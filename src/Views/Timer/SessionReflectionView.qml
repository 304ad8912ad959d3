import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The end of a session: an outcome for each goal and a free reflection. The check mark
// hands both to the engine and presents the feedback sheet over this one; when that sheet
// is finished or closed, or this sheet's close button is pressed, the session is over.
Sheet {
    id: sheet
    objectName: "sessionReflectionView"
    required property TimerScreenController controller
    readonly property SessionReflectionController reflection: controller.sessionReflection
    readonly property alias feedbackSheet: feedbackSheet

    width: 520
    height: parent ? Math.min(600, parent.height) : 600

    onAboutToShow: scroll.contentItem.contentY = 0
    // The keyboard starts on the first control after the close button (the first goal's
    // first outcome, or the editor when there are no goals), and shows it.
    onOpened: ORVNEStyle.focusWithRing(closeButton.nextItemInFocusChain(true))

    ColumnLayout {
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("How did you do with your goals?")
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            Layout.topMargin: 32
            Layout.bottomMargin: 32
            StyledText {
                Layout.fillWidth: true
                text: qsTr("How did you do with your goals?")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: ORVNEStyle.system.label
            }
            SheetCloseButton {
                id: closeButton
                objectName: "reflectionCloseButton"
                symbolSize: 20
                onClicked: sheet.reflection.close()
            }
        }

        StyledScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 0

                ColumnLayout {
                    objectName: "reflectionGoalList"
                    Layout.fillWidth: true
                    Layout.leftMargin: 40
                    Layout.rightMargin: 40
                    Layout.bottomMargin: 48
                    visible: sheet.reflection.hasGoals
                    spacing: 32
                    Repeater {
                        model: sheet.reflection.goals
                        GoalEvaluationRow {
                            objectName: "goalRow" + index
                            required property int index
                            Layout.fillWidth: true
                            options: sheet.reflection.statusOptions
                            onStatusChosen: status => sheet.reflection.chooseStatus(goalId, status)
                        }
                    }
                }

                Rectangle {
                    objectName: "goalSeparator"
                    Layout.fillWidth: true
                    Layout.leftMargin: 40
                    Layout.rightMargin: 40
                    Layout.bottomMargin: 32
                    visible: sheet.reflection.hasGoals
                    implicitHeight: 1
                    color: ORVNEStyle.system.separator
                    opacity: 0.3
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 40
                    Layout.rightMargin: 40
                    Layout.topMargin: 8
                    Layout.bottomMargin: 20
                    spacing: 16
                    StyledText {
                        text: qsTr("Reflection")
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        color: ORVNEStyle.system.label
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: Math.max(120, reflectionEditor.implicitHeight)
                        radius: 8
                        color: ORVNEStyle.system.textBackground
                        border.width: 0.5
                        border.color: Qt.rgba(0, 0, 0, ORVNEStyle.system.separator.a * 0.2)
                        TextArea {
                            id: reflectionEditor
                            objectName: "reflectionTextArea"
                            anchors.fill: parent
                            leftPadding: 12
                            rightPadding: 12
                            topPadding: 10
                            bottomPadding: 10
                            textFormat: TextEdit.PlainText
                            wrapMode: ORVNEStyle.editorWrapMode(text)
                            font.pixelSize: 14
                            color: ORVNEStyle.system.label
                            selectByMouse: true
                            background: null
                            Accessible.name: qsTr("Reflection")
                        }
                        FocusFrame {
                            target: reflectionEditor
                            whenActive: true
                            controlRadius: 8
                        }
                    }
                    // The reflection as the editor holds it; Tab leaves the editor.
                    EditorText {
                        id: reflectionText
                        objectName: "reflectionEditorText"
                        editor: reflectionEditor
                        text: sheet.reflection.reflection
                        onEdited: edit => sheet.reflection.reflection = edit
                    }
                }
            }
        }

        // The action bar lies on the card's own material.
        Item {
            Layout.fillWidth: true
            implicitHeight: actionBar.implicitHeight + 48
            RowLayout {
                id: actionBar
                anchors.fill: parent
                anchors.leftMargin: 40
                anchors.rightMargin: 40
                anchors.topMargin: 24
                anchors.bottomMargin: 24
                // Where it is seen however far the editor has scrolled.
                EditorNotice {
                    id: notice
                    objectName: "reflectionEditorNotice"
                    Layout.fillWidth: true
                    editorText: reflectionText
                }
                Item { Layout.fillWidth: true; visible: !notice.visible }
                KeyHint {}
                ConfirmCircleButton {
                    objectName: "completeReflectionButton"
                    Layout.leftMargin: 16 - actionBar.spacing
                    symbol: "checkmark"
                    enabled: sheet.reflection.canComplete
                    Accessible.name: qsTr("Complete reflection")
                    onClicked: sheet.reflection.complete()
                }
            }
        }
    }

    SessionFeedbackView {
        id: feedbackSheet
        engine: sheet.controller.sessionViewModel
        presented: sheet.reflection.showingFeedback
        // Dismissed with Escape: this sheet shows again as it was.
        onDismissed: sheet.reflection.showingFeedback = false
        onCompleted: sheet.reflection.feedbackCompleted()
    }
}
