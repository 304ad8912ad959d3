import QtQuick
import QtQuick.Layouts
import Orvane

// One scheduled goal in the day's list: its time with the reminder's lead, and a card with
// the completion toggle, the goal text, the reminder line and the delete button.
Item {
    id: row
    // {id, goal, isCompleted, notificationScheduled, timeText} from the scheduler.
    property var goal: ({})
    signal toggleRequested()
    signal deleteRequested()

    implicitHeight: layout.implicitHeight + 12

    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16

        ColumnLayout {
            Layout.preferredWidth: 80
            Layout.maximumWidth: 80
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                objectName: "goalTime"
                text: row.goal.timeText || ""
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Color.hex("1F2937")
                textFormat: Text.PlainText
            }
            Text {
                text: qsTr("1h before")
                font.pixelSize: 12
                color: Color.hex("6B7280")
                textFormat: Text.PlainText
            }
        }

        Rectangle {
            id: card
            objectName: "goalCard"
            Layout.fillWidth: true
            implicitHeight: cardContent.implicitHeight + 32
            radius: 12
            color: "white"
            border.width: 1
            border.color: Color.hex("E5E7EB")

            RowLayout {
                id: cardContent
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12

                ButtonBase {
                    id: toggle
                    objectName: "completionToggle"
                    readonly property bool done: row.goal.isCompleted === true
                    property string symbol: done ? "checkmark.circle.fill" : "circle"
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: 24
                    implicitHeight: 24
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: done ? qsTr("Mark as not completed") : qsTr("Mark as completed")
                    Accessible.onPressAction: clicked()
                    onClicked: row.toggleRequested()
                    contentItem: Item {
                        SymbolImage {
                            objectName: "completionSymbol"
                            anchors.centerIn: parent
                            symbol: toggle.symbol
                            size: 20
                            color: toggle.done ? Color.hex("059669") : Color.hex("D1D5DB")
                        }
                    }
                    background: Rectangle {
                        radius: 12
                        color: "transparent"
                        border.width: toggle.visualFocus ? 2 : 0
                        border.color: Color.hex("4F46E5")
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 4
                    Text {
                        objectName: "goalText"
                        Layout.fillWidth: true
                        text: row.goal.goal || ""
                        font.pixelSize: 16
                        font.strikeout: row.goal.isCompleted === true
                        color: row.goal.isCompleted ? Color.hex("6B7280") : Color.hex("1F2937")
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                    RowLayout {
                        objectName: "reminderLine"
                        // Only a reminder that will come is reported as set.
                        visible: row.goal.notificationScheduled === true
                        spacing: 8
                        SymbolImage {
                            symbol: "bell.fill"
                            size: 12
                            color: Color.hex("F59E0B")
                        }
                        Text {
                            text: qsTr("Reminder set")
                            font.pixelSize: 12
                            color: Color.hex("6B7280")
                            textFormat: Text.PlainText
                        }
                    }
                }

                ButtonBase {
                    id: remove
                    objectName: "deleteButton"
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: 32
                    implicitHeight: 32
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: qsTr("Delete Goal")
                    Accessible.onPressAction: clicked()
                    onClicked: row.deleteRequested()
                    contentItem: Item {
                        SymbolImage {
                            anchors.centerIn: parent
                            symbol: "trash"
                            size: 14
                            color: Color.hex("DC2626")
                        }
                    }
                    background: Rectangle {
                        radius: 6
                        color: remove.down ? Color.hex("FEE2E2") : Color.hex("FEF2F2")
                        border.width: remove.visualFocus ? 2 : 0
                        border.color: Color.hex("DC2626")
                    }
                }
            }
        }
    }
}
