import QtQuick
import QtQuick.Layouts
import Orvane

// One stored session: its time and goal tally, the goals with their outcomes, the coaching
// feedback in sections that open and close, the reflection and the session's length.
Rectangle {
    id: card
    // The card's data as the history model makes it.
    required property var entry
    // Open sections by "<entry id>/<title>", kept by the screen across scrolling.
    property var openSections: ({})
    signal focused(Item item)

    implicitHeight: content.implicitHeight + 32
    radius: 12
    color: ORVNEStyle.semantic.controlBackground
    border.width: 1
    border.color: Qt.rgba(0, 0, 0, 0.1 * 0.3)
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Session at %1").arg(entry.timeText)

    ColumnLayout {
        id: content
        x: 16
        y: 16
        width: card.width - 32
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            StyledText {
                objectName: "timeText"
                text: card.entry.timeText
                font.pixelSize: ORVNEStyle.textStyle.caption
                color: ORVNEStyle.semantic.secondaryLabel
                textFormat: Text.PlainText
            }
            Item { Layout.fillWidth: true }
            Row {
                objectName: "tally"
                spacing: 4
                visible: card.entry.tallyText.length > 0
                SymbolImage {
                    objectName: "tallySymbol"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: card.entry.tallySymbol
                    size: 12
                    color: ORVNEStyle.systemColor(card.entry.tallyColor)
                }
                StyledText {
                    objectName: "tallyText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.entry.tallyText
                    font.pixelSize: ORVNEStyle.textStyle.caption
                    font.weight: Font.Medium
                    color: ORVNEStyle.semantic.secondaryLabel
                    textFormat: Text.PlainText
                }
            }
        }

        ColumnLayout {
            objectName: "goals"
            Layout.fillWidth: true
            spacing: 8
            visible: card.entry.goals.length > 0
            Repeater {
                model: card.entry.goals
                RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 8
                    Item {
                        implicitWidth: 16
                        implicitHeight: 16
                        Layout.alignment: Qt.AlignTop
                        SymbolImage {
                            objectName: "goalSymbol"
                            anchors.centerIn: parent
                            symbol: modelData.symbol
                            size: 12
                            color: ORVNEStyle.systemColor(modelData.color)
                        }
                    }
                    LongText {
                        Layout.fillWidth: true
                        text: modelData.text
                        font.pixelSize: 14
                        color: ORVNEStyle.semantic.label
                        wrapMode: Text.Wrap
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            Repeater {
                model: card.entry.sections
                FeedbackSection {
                    required property var modelData
                    Layout.fillWidth: true
                    icon: modelData.icon
                    title: modelData.title
                    content: modelData.content
                    readonly property string key: card.entry.id + "/" + modelData.title
                    expanded: card.openSections[key] === true
                    onExpandedChanged: card.openSections[key] = expanded
                    onFocused: (item) => card.focused(item)
                }
            }
            ReflectionSection {
                Layout.fillWidth: true
                reflection: card.entry.reflection
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            StyledText {
                objectName: "durationText"
                text: card.entry.durationText
                font.pixelSize: ORVNEStyle.textStyle.caption
                color: ORVNEStyle.semantic.secondaryLabel
                textFormat: Text.PlainText
            }
        }
    }
}
