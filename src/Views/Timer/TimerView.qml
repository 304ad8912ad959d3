import QtQuick
import QtQuick.Layouts
import Orvane

// The Timer tab in its set-up state: the stored default duration, no countdown running.
Rectangle {
    id: view
    objectName: "timerView"
    required property SessionViewModel sessionViewModel
    color: ORVNEStyle.colors.background

    TimerSetup { id: setup }
    readonly property real selectedDuration: setup.selectedDuration
    readonly property real timeRemaining: setup.timeRemaining
    readonly property bool isTimerActive: false
    readonly property real progress: 0

    ColumnLayout {
        anchors.centerIn: parent
        spacing: ORVNEStyle.layout.spacingMedium
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Focus Session")
            font: ORVNEStyle.typography.heading1
            color: ORVNEStyle.colors.primaryText
            textFormat: Text.PlainText
        }
        Text {
            objectName: "timeText"
            Layout.alignment: Qt.AlignHCenter
            text: setup.timeText
            font: ORVNEStyle.typography.timerDisplay
            color: ORVNEStyle.colors.primaryText
            textFormat: Text.PlainText
        }
    }
}
