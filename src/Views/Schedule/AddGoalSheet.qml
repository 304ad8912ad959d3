import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Orvane

// The modal sheet in which one goal is scheduled: a day, a time of day and the goal text,
// all edited in place in the scheduler. It is 650 by 800 where the window has room and
// never larger than the window: its middle scrolls, the header and the buttons stay.
Sheet {
    id: sheet
    objectName: "addGoalSheet"
    property ScheduleViewModel scheduleViewModel

    width: Math.min(650, parent ? parent.width - 32 : 650)
    height: Math.min(800, parent ? parent.height - 32 : 800)
    fades: false
    cardRadius: 12
    cardColor: Color.hex("FAFAFA")
    borderColor: Color.hex("E5E7EB")
    shadowColor: "transparent"
    dimColor: Qt.rgba(0, 0, 0, 0.25)
    onOpened: goalField.forceActiveFocus()

    function schedule() {
        if (!scheduleViewModel.canAddGoal)
            return
        scheduleViewModel.addGoal()
        dismiss()
    }

    component SectionTitle: RowLayout {
        id: sectionTitle
        property string symbol
        property string title
        spacing: 10
        Rectangle {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            radius: 16
            color: Qt.rgba(0x4F / 255, 0x46 / 255, 0xE5 / 255, 0.1)
            SymbolImage {
                anchors.centerIn: parent
                symbol: sectionTitle.symbol
                size: 16
                color: Color.hex("4F46E5")
            }
        }
        StyledText {
            text: sectionTitle.title
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Color.hex("1F2937")
            textFormat: Text.PlainText
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        clip: true

        // Header
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 40
            color: "white"
            radius: 12
            Rectangle { // square off the lower corners
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 12
                color: "white"
            }
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: 20
                anchors.bottomMargin: 20
                ColumnLayout {
                    spacing: 4
                    StyledText {
                        objectName: "sheetTitle"
                        text: qsTr("New Goal")
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        color: Color.hex("1F2937")
                        textFormat: Text.PlainText
                    }
                    StyledText {
                        text: qsTr("Schedule a focus session")
                        font.pixelSize: 14
                        color: Color.hex("6B7280")
                        textFormat: Text.PlainText
                    }
                }
                Item { Layout.fillWidth: true }
                ScheduleCloseButton {
                    objectName: "sheetCloseButton"
                    onClicked: sheet.dismiss()
                }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Color.hex("E5E7EB")
            }
        }

        // Date, time and goal
        StyledScrollView {
            id: scroller
            objectName: "sheetScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: sections.implicitHeight + 48
            revealMargin: 24

            ColumnLayout {
                id: sections
                x: 24
                y: 24
                width: scroller.width - 48
                spacing: 24

                // Date
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.margins: 0
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    Layout.topMargin: 28
                    Layout.bottomMargin: 28
                    spacing: 24
                    SectionTitle { symbol: "calendar"; title: qsTr("Date") }
                    MonthCalendar {
                        id: datePicker
                        objectName: "sheetCalendar"
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        scheduleViewModel: sheet.scheduleViewModel
                        selectedYear: sheet.scheduleViewModel.selectedYear
                        selectedMonth: sheet.scheduleViewModel.selectedMonth
                        selectedDay: sheet.scheduleViewModel.selectedDay
                        allowPastDays: false
                        onDayPicked: (year, month, day) => sheet.scheduleViewModel.selectDay(year, month, day)
                        // Seen whole while it has the keyboard focus.
                        property bool revealedWhole: true
                    }
                }

                // Time
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    Layout.topMargin: 28
                    Layout.bottomMargin: 28
                    spacing: 24
                    SectionTitle { symbol: "clock"; title: qsTr("Time") }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 20
                        TimeOfDayPicker {
                            id: timePicker
                            objectName: "sheetTimePicker"
                            scheduleViewModel: sheet.scheduleViewModel
                            scale: 1.05
                            // Seen whole while one of its wheels has the keyboard focus.
                            property bool revealedWhole: true
                        }
                        Item { Layout.fillWidth: true }
                        Rectangle {
                            objectName: "reminderNote"
                            implicitWidth: note.implicitWidth + 24
                            implicitHeight: note.implicitHeight + 16
                            radius: 8
                            color: Color.hex("FEF3C7")
                            ColumnLayout {
                                id: note
                                anchors.centerIn: parent
                                spacing: 6
                                RowLayout {
                                    Layout.alignment: Qt.AlignRight
                                    spacing: 6
                                    SymbolImage {
                                        symbol: "bell.fill"
                                        size: 14
                                        color: Color.hex("F59E0B")
                                    }
                                    StyledText {
                                        text: qsTr("Reminder")
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                        color: Color.hex("374151")
                                        textFormat: Text.PlainText
                                    }
                                }
                                StyledText {
                                    Layout.alignment: Qt.AlignRight
                                    text: qsTr("1 hour before")
                                    font.pixelSize: 13
                                    color: Color.hex("6B7280")
                                    textFormat: Text.PlainText
                                }
                            }
                        }
                    }
                }

                // Goal
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    Layout.topMargin: 28
                    Layout.bottomMargin: 28
                    spacing: 24
                    SectionTitle { symbol: "target"; title: qsTr("Goal") }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        EditorNotice {
                            objectName: "goalFieldNotice"
                            Layout.fillWidth: true
                            Layout.bottomMargin: 8
                            editorText: goalText
                        }
                        C.ScrollView {
                            id: goalScroller
                            Layout.fillWidth: true
                            // Seen whole, never only the part of the text in view.
                            property bool revealedWhole: true
                            // At least three lines and 80 high; grows to eight lines, then scrolls.
                            Layout.preferredHeight: Math.max(80, Math.min(Math.max(goalField.contentHeight, 3 * metrics.lineSpacing),
                                                                          8 * metrics.lineSpacing)
                                                                 + goalField.topPadding + goalField.bottomPadding)
                            C.TextArea {
                                id: goalField
                                objectName: "goalField"
                                placeholderText: qsTr("What do you want to focus on?")
                                placeholderTextColor: Color.hex("9CA3AF")
                                font.pixelSize: 16
                                color: Color.hex("1F2937")
                                selectionColor: Qt.rgba(0x4F / 255, 0x46 / 255, 0xE5 / 255, 0.3)
                                selectedTextColor: Color.hex("1F2937")
                                wrapMode: ORVNEStyle.editorWrapMode(text)
                                textFormat: TextEdit.PlainText
                                topPadding: 16
                                bottomPadding: 16
                                leftPadding: 4
                                rightPadding: 4
                                background: null
                                Accessible.name: qsTr("Goal")
                            }
                        }
                        // The goal as the field holds it; Tab leaves the field.
                        EditorText {
                            id: goalText
                            objectName: "goalFieldText"
                            editor: goalField
                            text: sheet.scheduleViewModel.goalText
                            onEdited: edit => sheet.scheduleViewModel.goalText = edit
                        }
                        FontMetrics { id: metrics; font: goalField.font }
                        Rectangle {
                            objectName: "goalUnderline"
                            Layout.fillWidth: true
                            Layout.preferredHeight: goalField.activeFocus ? 2 : 1
                            color: goalField.activeFocus ? Color.hex("4F46E5") : Color.hex("E1E5E9")
                            Behavior on Layout.preferredHeight { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                            Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                        }
                    }
                }
            }
        }

        // Buttons
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: actions.implicitHeight + 48
            color: "white"
            radius: 12
            Rectangle { // square off the upper corners
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 12
                color: "white"
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 1
                color: Color.hex("E5E7EB")
            }
            RowLayout {
                id: actions
                anchors.fill: parent
                anchors.margins: 24
                spacing: 16
                ButtonBase {
                    id: cancelButton
                    objectName: "cancelButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    implicitHeight: 48
                    text: qsTr("Cancel")
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: text
                    Accessible.onPressAction: clicked()
                    onClicked: sheet.dismiss()
                    contentItem: Text {
                        text: cancelButton.text
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: Color.hex("6B7280")
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        textFormat: Text.PlainText
                    }
                    background: Rectangle {
                        radius: 12
                        color: cancelButton.down ? Color.hex("F3F4F6") : Color.hex("F9FAFB")
                        border.width: cancelButton.visualFocus ? 2 : 1.5
                        border.color: cancelButton.visualFocus ? Color.hex("4F46E5") : Color.hex("E5E7EB")
                    }
                }
                ScheduleGradientButton {
                    id: scheduleButton
                    objectName: "scheduleGoalButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    implicitHeight: 48
                    text: qsTr("Schedule Goal")
                    symbol: "calendar.badge.plus"
                    font.pixelSize: 16
                    enabled: sheet.scheduleViewModel.canAddGoal
                    onClicked: sheet.schedule()
                }
            }
        }
    }
}
