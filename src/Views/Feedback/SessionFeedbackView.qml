import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The feedback sheet at a session's end: the goals with their outcomes, coaching feedback
// from the Gemini service, the editable reflection, "Save & Share" and "Finish Session".
//
// Presented as a sheet over the window; every presentation starts afresh and sends one
// request. The close button and "Finish Session" dismiss the sheet and then emit
// completed(); Escape only dismisses it.
Sheet {
    id: sheet
    objectName: "sessionFeedbackView"
    // The session engine whose current session the sheet shows and finishes.
    property SessionViewModel engine
    signal completed()

    readonly property alias model: feedback

    width: 580
    height: parent ? Math.min(700, parent.height) : 700
    fades: false
    cardColor: FeedbackTones.material

    SessionFeedbackModel {
        id: feedback
        objectName: "sessionFeedbackModel"
        engine: sheet.engine
    }

    onAboutToShow: {
        scroll.contentItem.contentY = 0
        feedback.appear()
    }
    // Any way of closing gives up a request still running.
    onClosed: feedback.dismiss()
    // The keyboard starts on the first control of the footer, which is always in view, and
    // shows it.
    onOpened: ORVNEStyle.focusWithRing(shareButton)

    function closeSheet() {
        sheet.dismiss()
        sheet.completed()
    }
    function finishSession() {
        feedback.finishSession()
        sheet.dismiss()
        sheet.completed()
    }

    contentItem: ColumnLayout {
        spacing: 0

        // Header: title, completion, close button, separator.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 24
            Layout.bottomMargin: 20
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    StyledText {
                        objectName: "sheetTitle"
                        text: qsTr("Session Feedback")
                        font.pixelSize: 17
                        font.weight: Font.Bold
                        color: ORVNEStyle.colors.primaryText
                        textFormat: Text.PlainText
                    }
                    RowLayout {
                        objectName: "completionRow"
                        visible: feedback.goalCount > 0
                        Layout.fillWidth: true
                        spacing: 8
                        StyledText {
                            objectName: "completionText"
                            text: feedback.completionText
                            font.pixelSize: 10 // the desktop's caption size
                            color: ORVNEStyle.colors.secondaryText
                            textFormat: Text.PlainText
                        }
                        Item { Layout.fillWidth: true }
                        ProgressBar {
                            id: completionBar
                            objectName: "completionBar"
                            Layout.preferredWidth: 80
                            from: 0
                            to: 1
                            value: feedback.progressValue
                            readonly property color tint: ORVNEStyle.systemColor(feedback.progressTone)
                            Accessible.name: feedback.completionText
                            background: Rectangle {
                                implicitWidth: 80
                                implicitHeight: 4
                                radius: 2
                                color: Qt.rgba(0, 0, 0, 0.08)
                            }
                            contentItem: Item {
                                implicitHeight: 4
                                Rectangle {
                                    width: completionBar.visualPosition * parent.width
                                    height: parent.height
                                    radius: 2
                                    color: completionBar.tint
                                }
                            }
                        }
                    }
                }
                Item { Layout.fillWidth: true }
                PlainButton {
                    id: closeButton
                    objectName: "closeButton"
                    Layout.alignment: Qt.AlignVCenter
                    text: qsTr("Close")
                    focusRadius: 10
                    contentItem: Item {
                        implicitWidth: 20
                        implicitHeight: 20
                        // The symbol in two layers: the disc faint, the cross solid.
                        Rectangle {
                            anchors.fill: parent
                            radius: width / 2
                            color: Qt.rgba(ORVNEStyle.system.secondary.r, ORVNEStyle.system.secondary.g,
                                           ORVNEStyle.system.secondary.b, 0.3)
                        }
                        SymbolImage {
                            anchors.centerIn: parent
                            symbol: "xmark"
                            size: 12
                            color: ORVNEStyle.system.secondary
                        }
                    }
                    onClicked: sheet.closeSheet()
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: FeedbackTones.separator
                opacity: 0.3
            }
        }

        // Scrolling content: goals, feedback, reflection.
        StyledScrollView {
            id: scroll
            objectName: "feedbackScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            revealMargin: 12

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 24

                ColumnLayout {
                    objectName: "goalList"
                    visible: feedback.goalCount > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 32
                    Layout.rightMargin: 32
                    spacing: 16
                    Repeater {
                        model: feedback.goals
                        EnhancedGoalRow {
                            required property var modelData
                            Layout.fillWidth: true
                            goal: modelData
                        }
                    }
                }

                ColumnLayout {
                    id: feedbackColumn
                    Layout.fillWidth: true
                    Layout.leftMargin: 32
                    Layout.rightMargin: 32
                    spacing: 20

                    LoadingFeedbackCard {
                        objectName: "loadingCard"
                        visible: feedback.isLoadingFeedback
                        Layout.fillWidth: true
                    }
                    ErrorFeedbackCard {
                        objectName: "errorCard"
                        visible: !feedback.isLoadingFeedback && feedback.hasFeedbackError
                        Layout.fillWidth: true
                        error: feedback.feedbackError
                    }
                    Repeater {
                        objectName: "sectionCards"
                        model: !feedback.isLoadingFeedback && !feedback.hasFeedbackError
                               ? feedback.feedbackSections : []
                        FeedbackSectionCard {
                            required property var modelData
                            Layout.preferredWidth: Math.min(feedbackColumn.width, implicitWidth)
                            availableWidth: feedbackColumn.width
                            icon: modelData.icon
                            title: modelData.title
                            content: modelData.content
                        }
                    }
                    ReflectionCard {
                        id: reflectionCard
                        objectName: "reflectionCard"
                        Layout.fillWidth: true
                        model: feedback
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 20
                    implicitHeight: 80
                }
            }
        }

        // What the reflection editor says about its limit, seen however far it has scrolled.
        EditorNotice {
            objectName: "feedbackReflectionNotice"
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 12
            editorText: reflectionCard.editorText
        }

        // Footer: the two buttons on the sheet's ground.
        RowLayout {
            id: footerRow
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 20
            Layout.bottomMargin: 20
            spacing: 12

            PlainButton {
                id: shareButton
                objectName: "saveShareButton"
                // Once the summary is on the clipboard the label says so, in the same width.
                readonly property bool copied: feedback.summaryCopied
                text: copied ? qsTr("Copied") : qsTr("Save & Share")
                focusRadius: 8
                leftPadding: 16
                rightPadding: 16
                topPadding: 10
                bottomPadding: 10
                contentItem: Item {
                    implicitWidth: Math.max(shareLabel.implicitWidth, copiedLabel.implicitWidth)
                    implicitHeight: shareLabel.implicitHeight
                    Row {
                        id: shareLabel
                        anchors.centerIn: parent
                        visible: !shareButton.copied
                        spacing: 6
                        SymbolImage {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "square.and.arrow.up"
                            size: 13
                            color: ORVNEStyle.colors.primaryText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Save & Share")
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: ORVNEStyle.colors.primaryText
                            textFormat: Text.PlainText
                        }
                    }
                    Row {
                        id: copiedLabel
                        objectName: "copiedLabel"
                        anchors.centerIn: parent
                        visible: shareButton.copied
                        spacing: 6
                        SymbolImage {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "checkmark"
                            size: 13
                            color: ORVNEStyle.colors.success
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Copied")
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: ORVNEStyle.colors.primaryText
                            textFormat: Text.PlainText
                        }
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: FeedbackTones.secondaryFill
                }
                onClicked: feedback.saveAndShareFeedback()
            }
            PlainButton {
                id: finishButton
                objectName: "finishButton"
                Layout.fillWidth: true
                text: qsTr("Finish Session")
                Accessible.name: qsTr("Finish session")
                focusRadius: 8
                topPadding: 12
                bottomPadding: 12
                contentItem: Item {
                    implicitWidth: finishLabel.implicitWidth
                    implicitHeight: finishLabel.implicitHeight
                    Row {
                        id: finishLabel
                        anchors.centerIn: parent
                        spacing: 8
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: finishButton.text
                            font.pixelSize: 15
                            font.weight: Font.Medium
                            color: ORVNEStyle.system.white
                            textFormat: Text.PlainText
                        }
                        SymbolImage {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "checkmark"
                            size: 13
                            color: ORVNEStyle.system.white
                        }
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: ORVNEStyle.colors.accent
                }
                onClicked: sheet.finishSession()
            }
        }
    }
}
