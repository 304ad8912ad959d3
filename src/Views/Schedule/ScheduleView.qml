import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Orvane

// The goal-scheduling screen: a header with "New Goal" and the close button; beside each
// other a calendar sidebar with the overview counts and the goals of the chosen day. It is
// shown by a presenter, which hands it the process's scheduler and follows `isPresented`
// (the close button clears it). No screen of the application presents it yet.
Rectangle {
    id: view
    objectName: "scheduleView"
    property ScheduleViewModel scheduleViewModel: GoalScheduling.scheduleViewModel
    property bool isPresented: true
    property bool showingAddGoal: false

    color: Color.hex("FAFAFA")
    implicitWidth: 1000
    implicitHeight: 700

    // The scheduler outlives its screens: each new screen starts on today with an empty field.
    Component.onCompleted: if (scheduleViewModel) scheduleViewModel.resetComposingFields()

    component TitleRow: RowLayout {
        id: titleRow
        property string symbol
        property string title
        property real titleSize: 16
        spacing: 8
        SymbolImage {
            symbol: titleRow.symbol
            size: 16
            color: Color.hex("4F46E5")
        }
        StyledText {
            text: titleRow.title
            font.pixelSize: titleRow.titleSize
            font.weight: Font.DemiBold
            color: Color.hex("1F2937")
            textFormat: Text.PlainText
        }
    }

    component BottomLine: Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Color.hex("E5E7EB")
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 40
            color: "white"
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
                        objectName: "scheduleTitle"
                        text: qsTr("Schedule")
                        font: ORVNEStyle.typography.heading1
                        color: ORVNEStyle.colors.primaryText
                        textFormat: Text.PlainText
                    }
                    StyledText {
                        text: qsTr("Plan your focus sessions")
                        font: ORVNEStyle.typography.body
                        color: ORVNEStyle.colors.secondaryText
                        textFormat: Text.PlainText
                    }
                }
                Item { Layout.fillWidth: true }
                RowLayout {
                    spacing: 12
                    ScheduleGradientButton {
                        objectName: "newGoalButton"
                        text: qsTr("New Goal")
                        symbol: "plus"
                        radius: 10
                        onClicked: view.showingAddGoal = true
                    }
                    ScheduleCloseButton {
                        objectName: "closeButton"
                        onClicked: view.isPresented = false
                    }
                }
            }
            BottomLine {}
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // Calendar sidebar: scrolls when the window is too low for it.
            Rectangle {
                Layout.preferredWidth: 420
                Layout.fillHeight: true
                color: "white"
                Flickable {
                    id: sidebar
                    anchors.fill: parent
                    clip: true
                    contentHeight: sidebarContent.implicitHeight + 56
                    boundsBehavior: Flickable.StopAtBounds
                    C.ScrollBar.vertical: C.ScrollBar { policy: C.ScrollBar.AsNeeded }
                    ColumnLayout {
                        id: sidebarContent
                        x: 28
                        y: 28
                        width: sidebar.width - 56
                        spacing: 28
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 20
                            TitleRow { symbol: "calendar"; title: qsTr("Calendar"); titleSize: 18 }
                            MonthCalendar {
                                objectName: "scheduleCalendar"
                                Layout.fillWidth: true
                                Layout.leftMargin: 8
                                Layout.rightMargin: 8
                                scheduleViewModel: view.scheduleViewModel
                                selectedYear: view.scheduleViewModel.selectedYear
                                selectedMonth: view.scheduleViewModel.selectedMonth
                                selectedDay: view.scheduleViewModel.selectedDay
                                onDayPicked: (year, month, day) => view.scheduleViewModel.selectDay(year, month, day)
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 16
                            TitleRow { symbol: "chart.bar.fill"; title: qsTr("Overview") }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 12
                                OverviewRow {
                                    objectName: "todaysGoalsRow"
                                    Layout.fillWidth: true
                                    symbol: "calendar.badge.clock"
                                    label: qsTr("Today's Goals")
                                    value: String(view.scheduleViewModel.todaysGoals.length)
                                    detail: view.scheduleViewModel.scheduledCountText(view.scheduleViewModel.todaysGoals.length)
                                    tint: Color.hex("059669")
                                }
                                OverviewRow {
                                    objectName: "upcomingGoalsRow"
                                    Layout.fillWidth: true
                                    symbol: "clock.arrow.circlepath"
                                    label: qsTr("Upcoming")
                                    value: String(view.scheduleViewModel.upcomingGoals.length)
                                    detail: view.scheduleViewModel.scheduledCountText(view.scheduleViewModel.upcomingGoals.length)
                                    tint: Color.hex("DC2626")
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                color: Color.hex("E5E7EB")
            }

            // The chosen day's goals
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: dayHeading.implicitHeight + 40
                    color: "white"
                    ColumnLayout {
                        id: dayHeading
                        anchors.fill: parent
                        anchors.leftMargin: 24
                        anchors.rightMargin: 24
                        anchors.topMargin: 20
                        anchors.bottomMargin: 20
                        spacing: 4
                        StyledText {
                            objectName: "selectedDateText"
                            Layout.fillWidth: true
                            text: view.scheduleViewModel.selectedDateText
                            font.pixelSize: 20
                            font.weight: Font.DemiBold
                            color: Color.hex("1F2937")
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                        }
                        StyledText {
                            objectName: "goalsCountText"
                            text: view.scheduleViewModel.goalsCountText
                            font.pixelSize: 14
                            color: Color.hex("6B7280")
                            textFormat: Text.PlainText
                        }
                    }
                    BottomLine {}
                }

                ListView {
                    id: goalList
                    objectName: "goalList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: view.scheduleViewModel.goalsForSelectedDate
                    C.ScrollBar.vertical: C.ScrollBar { policy: C.ScrollBar.AsNeeded }
                    delegate: ScheduledGoalRow {
                        required property var modelData
                        objectName: "goalRow-" + modelData.id
                        width: goalList.width
                        goal: modelData
                        onToggleRequested: view.scheduleViewModel.toggleGoalCompletion(modelData.id)
                        onDeleteRequested: view.scheduleViewModel.deleteGoal(modelData.id)
                    }

                    // No goals on the day: an invitation to add one.
                    ColumnLayout {
                        objectName: "emptyState"
                        visible: goalList.count === 0
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.topMargin: 60
                        spacing: 16
                        SymbolImage {
                            Layout.alignment: Qt.AlignHCenter
                            symbol: "calendar.badge.plus"
                            size: 48
                            color: Color.hex("D1D5DB")
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            StyledText {
                                Layout.alignment: Qt.AlignHCenter
                                text: qsTr("No goals scheduled")
                                font.pixelSize: 18
                                font.weight: Font.Medium
                                color: Color.hex("1F2937")
                                textFormat: Text.PlainText
                            }
                            StyledText {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                text: qsTr("Add your first goal to get started with focused work sessions")
                                font.pixelSize: 14
                                color: Color.hex("6B7280")
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                            }
                        }
                        ScheduleGradientButton {
                            objectName: "addGoalButton"
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTr("Add Goal")
                            symbol: "plus"
                            leftPadding: 24
                            rightPadding: 24
                            topPadding: 14
                            bottomPadding: 14
                            onClicked: view.showingAddGoal = true
                        }
                    }
                }
            }
        }
    }

    // A new sheet each time it is shown.
    Loader {
        id: sheetLoader
        active: view.showingAddGoal
        sourceComponent: AddGoalSheet {
            scheduleViewModel: view.scheduleViewModel
            presented: true
            onDismissed: view.showingAddGoal = false
        }
    }
}
