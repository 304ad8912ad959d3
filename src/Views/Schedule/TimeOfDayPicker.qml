import QtQuick
import QtQuick.Controls as C
import Orvane

// Hour and minute wheels (and AM/PM where the locale writes 12-hour times), bound to the
// scheduler's selectedTime. Keyboard: Tab moves between the wheels, the up and down arrow
// keys turn the one that has the focus. Mouse: a click gives a wheel the focus, dragging
// spins it, and the mouse wheel turns the one under the pointer.
Rectangle {
    id: picker
    property ScheduleViewModel scheduleViewModel
    property color accent: Color.hex("4F46E5")
    readonly property bool twelveHours: scheduleViewModel ? scheduleViewModel.uses12HourClock : false
    property bool syncing: false
    property bool ready: false

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    radius: 10
    color: "white"
    border.width: 1
    border.color: Color.hex("E5E7EB")

    function sync() {
        if (!scheduleViewModel)
            return
        syncing = true
        const hour = scheduleViewModel.selectedHour
        show(hours, twelveHours ? hour % 12 : hour)
        show(minutes, scheduleViewModel.selectedMinute)
        show(period, hour >= 12 ? 1 : 0)
        syncing = false
    }
    // Straight to the value, without spinning the wheel through the ones between.
    function show(wheel, index) {
        if (wheel.currentIndex === index)
            return
        wheel.currentIndex = index
        wheel.positionViewAtIndex(index, C.Tumbler.Center)
    }
    function commit() {
        if (syncing || !ready || !scheduleViewModel)
            return
        const hour = twelveHours ? hours.currentIndex + (period.currentIndex === 1 ? 12 : 0)
                                 : hours.currentIndex
        if (hour !== scheduleViewModel.selectedHour || minutes.currentIndex !== scheduleViewModel.selectedMinute)
            scheduleViewModel.selectTime(hour, minutes.currentIndex)
    }
    Component.onCompleted: {
        sync()
        ready = true
    }
    Connections {
        target: picker.scheduleViewModel
        function onSelectedTimeChanged() { picker.sync() }
    }

    component Wheel: C.Tumbler {
        id: wheel
        property var label: function (index) { return String(index).padStart(2, "0") }
        implicitWidth: 48
        implicitHeight: 96
        visibleItemCount: 3
        activeFocusOnTab: true
        onCurrentIndexChanged: picker.commit()
        Keys.onUpPressed: currentIndex = (currentIndex - 1 + count) % count
        Keys.onDownPressed: currentIndex = (currentIndex + 1) % count
        // Later values for positive steps, round the wheel where it wraps.
        function turn(steps) {
            if (count <= 0)
                return
            currentIndex = wrap ? ((currentIndex + steps) % count + count) % count
                                : Math.max(0, Math.min(count - 1, currentIndex + steps))
        }
        // Over the spinning view, which takes presses for itself: a press gives the wheel the
        // keyboard focus and is left to the view, so the wheel can still be dragged (a press
        // handler that only watched would stop the drag). The mouse wheel turns this wheel
        // instead of scrolling what holds it, a value a notch (turned down, the later ones);
        // the small steps of a touchpad add up to notches.
        MouseArea {
            anchors.fill: parent
            z: 1
            property int pendingDelta: 0
            onPressed: (event) => {
                wheel.forceActiveFocus(Qt.MouseFocusReason)
                event.accepted = false
            }
            onWheel: (event) => {
                if (event.angleDelta.y === 0) {
                    event.accepted = false
                    return
                }
                pendingDelta += event.angleDelta.y
                const notches = Math.trunc(pendingDelta / 120)
                pendingDelta -= notches * 120
                if (notches !== 0)
                    wheel.turn(-notches)
            }
        }
        delegate: Component {
            StyledText {
                required property int index
                text: wheel.label(index)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 17
                font.weight: index === wheel.currentIndex ? Font.DemiBold : Font.Normal
                color: index === wheel.currentIndex ? picker.accent : Color.hex("1F2937")
                opacity: 1.0 - Math.abs(C.Tumbler.displacement) / (wheel.visibleItemCount / 2 + 0.3)
            }
        }
        // The current value's band, outlined while the wheel has the keyboard focus.
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: parent.height / parent.visibleItemCount
            z: -1
            radius: 6
            color: Qt.rgba(picker.accent.r, picker.accent.g, picker.accent.b, 0.08)
            border.width: wheel.activeFocus ? 2 : 0
            border.color: picker.accent
        }
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 2
        Wheel {
            id: hours
            objectName: "hourWheel"
            model: picker.twelveHours ? 12 : 24
            label: function (index) {
                return picker.twelveHours ? String(index === 0 ? 12 : index) : String(index).padStart(2, "0")
            }
            Accessible.name: qsTr("Hour")
        }
        StyledText {
            anchors.verticalCenter: parent.verticalCenter
            text: ":"
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Color.hex("1F2937")
        }
        Wheel {
            id: minutes
            objectName: "minuteWheel"
            model: 60
            Accessible.name: qsTr("Minute")
        }
        Wheel {
            id: period
            objectName: "periodWheel"
            visible: picker.twelveHours
            width: visible ? implicitWidth : 0
            model: 2
            wrap: false
            label: function (index) {
                return picker.scheduleViewModel ? (index === 0 ? picker.scheduleViewModel.amText
                                                               : picker.scheduleViewModel.pmText) : ""
            }
            Accessible.name: qsTr("AM or PM")
        }
    }
}
