import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import Orvane

// A month calendar for picking one day: the month's title with buttons to the previous and
// next month, the weekday names and the days. Keyboard: arrow keys move the selected day
// (a week up and down), Page Up and Page Down show the previous and next month.
FocusScope {
    id: calendar
    property ScheduleViewModel scheduleViewModel
    // The day that is selected (month 1 to 12).
    property int selectedYear
    property int selectedMonth
    property int selectedDay
    // Whether days before today can be picked.
    property bool allowPastDays: true
    property color accent: Color.hex("4F46E5")
    // The month on show (1 to 12); it follows the selection.
    property int shownYear
    property int shownMonth
    signal dayPicked(int year, int month, int day)

    implicitWidth: 300
    implicitHeight: column.implicitHeight
    activeFocusOnTab: true
    Accessible.role: Accessible.Table
    Accessible.name: qsTr("Date")
    Accessible.description: scheduleViewModel ? scheduleViewModel.selectedDateText : ""

    Component.onCompleted: showSelectedMonth()
    onSelectedYearChanged: showSelectedMonth()
    onSelectedMonthChanged: showSelectedMonth()

    function showSelectedMonth() {
        shownYear = selectedYear
        shownMonth = selectedMonth
    }
    function showMonth(offset) {
        const index = shownYear * 12 + (shownMonth - 1) + offset
        shownYear = Math.floor(index / 12)
        shownMonth = index % 12 + 1
    }
    function canPick(year, month, day) {
        return allowPastDays || !scheduleViewModel.isBeforeToday(year, month, day)
    }
    function pick(year, month, day) {
        if (canPick(year, month, day))
            dayPicked(year, month, day)
    }
    // Moves the selection by whole days; the date arithmetic is local calendar arithmetic.
    function step(days) {
        const moved = new Date(selectedYear, selectedMonth - 1, selectedDay + days, 12)
        pick(moved.getFullYear(), moved.getMonth() + 1, moved.getDate())
    }

    Keys.onLeftPressed: step(-1)
    Keys.onRightPressed: step(1)
    Keys.onUpPressed: step(-7)
    Keys.onDownPressed: step(7)
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_PageUp) {
            showMonth(-1)
            event.accepted = true
        } else if (event.key === Qt.Key_PageDown) {
            showMonth(1)
            event.accepted = true
        }
    }

    component NavigationButton: ButtonBase {
        id: nav
        property string symbol
        implicitWidth: 30
        implicitHeight: 30
        focusPolicy: Qt.StrongFocus
        Accessible.onPressAction: clicked()
        contentItem: Item {
            SymbolImage {
                anchors.centerIn: parent
                symbol: nav.symbol
                size: 16
                color: calendar.accent
            }
        }
        background: Rectangle {
            radius: 15
            color: nav.down ? Qt.rgba(calendar.accent.r, calendar.accent.g, calendar.accent.b, 0.15)
                 : nav.hovered ? Qt.rgba(calendar.accent.r, calendar.accent.g, calendar.accent.b, 0.08)
                 : "transparent"
            border.width: nav.visualFocus ? 2 : 0
            border.color: calendar.accent
        }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 4
            Text {
                objectName: "monthTitle"
                Layout.fillWidth: true
                Layout.leftMargin: 6
                text: calendar.scheduleViewModel
                      ? calendar.scheduleViewModel.monthTitle(calendar.shownYear, calendar.shownMonth) : ""
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Color.hex("1F2937")
                textFormat: Text.PlainText
            }
            NavigationButton {
                objectName: "previousMonthButton"
                symbol: "chevron.left"
                Accessible.name: qsTr("Previous Month")
                onClicked: calendar.showMonth(-1)
            }
            NavigationButton {
                objectName: "nextMonthButton"
                symbol: "chevron.right"
                Accessible.name: qsTr("Next Month")
                onClicked: calendar.showMonth(1)
            }
        }

        C.DayOfWeekRow {
            focusPolicy: Qt.NoFocus
            Layout.fillWidth: true
            locale: grid.locale
            delegate: Text {
                required property string shortName
                text: shortName
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Color.hex("6B7280")
                textFormat: Text.PlainText
            }
        }

        C.MonthGrid {
            id: grid
            objectName: "monthGrid"
            focusPolicy: Qt.NoFocus // the calendar itself takes the keys
            activeFocusOnTab: false
            Layout.fillWidth: true
            year: calendar.shownYear
            month: calendar.shownMonth - 1
            locale: Qt.locale()
            spacing: 2
            delegate: Item {
                id: cell
                required property var model
                readonly property int dayYear: model.year
                readonly property int dayMonth: model.month + 1
                readonly property int dayNumber: model.day
                readonly property bool inMonth: model.month === grid.month
                readonly property bool selected: dayYear === calendar.selectedYear
                                                 && dayMonth === calendar.selectedMonth
                                                 && dayNumber === calendar.selectedDay
                readonly property bool pickable: calendar.canPick(dayYear, dayMonth, dayNumber)
                readonly property bool today: calendar.scheduleViewModel
                                              && calendar.scheduleViewModel.isToday(dayYear, dayMonth, dayNumber)
                objectName: inMonth ? "day-" + dayNumber : ""
                // Days of the neighbouring months keep their places in the grid, unseen.
                opacity: inMonth ? 1 : 0
                enabled: inMonth
                Accessible.ignored: !inMonth
                implicitWidth: 36
                implicitHeight: 34
                Accessible.role: Accessible.Button
                Accessible.name: String(dayNumber)
                Accessible.checked: selected
                Accessible.onPressAction: calendar.pick(dayYear, dayMonth, dayNumber)

                Rectangle {
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    radius: 16
                    color: cell.selected ? calendar.accent
                         : hover.hovered && cell.pickable ? Qt.rgba(calendar.accent.r, calendar.accent.g, calendar.accent.b, 0.08)
                         : "transparent"
                    // The keyboard's place in the grid.
                    border.width: cell.selected && calendar.activeFocus ? 2 : 0
                    border.color: Qt.darker(calendar.accent, 1.6)
                }
                Text {
                    anchors.centerIn: parent
                    text: cell.dayNumber
                    font.pixelSize: 14
                    font.weight: cell.today || cell.selected ? Font.DemiBold : Font.Normal
                    color: cell.selected ? "white"
                         : !cell.pickable ? Color.hex("D1D5DB")
                         : cell.today ? calendar.accent : Color.hex("1F2937")
                }
                HoverHandler { id: hover }
                TapHandler {
                    enabled: cell.pickable
                    onTapped: {
                        calendar.forceActiveFocus(Qt.MouseFocusReason)
                        calendar.pick(cell.dayYear, cell.dayMonth, cell.dayNumber)
                    }
                }
            }
        }
    }
}
