import QtQuick
import QtQuick.Layouts
import Orvane

// One goal of the reflection sheet: its text and its three outcomes, the chosen one
// marked with a filled dot.
ColumnLayout {
    id: row
    required property string goalId
    required property string text
    // The chosen outcome's stored text, or "" when none is chosen yet.
    required property string status
    property var options: []
    signal statusChosen(string status)
    spacing: 18

    LongText {
        Layout.fillWidth: true
        text: row.text
        wrapMode: Text.Wrap
        font.pixelSize: 14
        font.weight: Font.Medium
        color: ORVNEStyle.system.label
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        spacing: 24
        Repeater {
            model: row.options
            ButtonBase {
                id: option
                required property var modelData
                readonly property bool selected: modelData.status === row.status
                objectName: "option-" + modelData.status
                focusPolicy: Qt.StrongFocus
                padding: 2
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                text: modelData.displayName
                checkable: false
                Accessible.role: Accessible.RadioButton
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.onPressAction: option.clicked()
                onClicked: row.statusChosen(modelData.status)

                contentItem: Row {
                    spacing: 6
                    Repeater {
                        model: [option.selected ? "●" : "○", option.text]
                        Text {
                            required property string modelData
                            text: modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: option.selected ? ORVNEStyle.system.label
                                                   : ORVNEStyle.system.secondary
                        }
                    }
                }
                background: Item {
                    FocusFrame {
                        target: option
                        controlRadius: 4
                    }
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
        Item { Layout.fillWidth: true }
    }
}
