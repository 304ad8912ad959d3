import QtQuick
import QtQuick.Layouts
import Orvane

// "Your Focus Journey": one column per week (the current week at the right), one row per
// weekday (Sunday at the top), each square coloured by that day's sessions, with the
// month names above, "Mon", "Wed" and "Fri" at the left, and the legend and yearly total
// below. The grid keeps its size (912 wide); the card grows with the space it is given.
InsightsCard {
    id: card
    objectName: "focusJourneyHeatmap"
    required property InsightsModel model
    readonly property real gridWidth: 30 + 52 * 15 + 51 * 2
    // From one week's column to the next: a square and the gap after it.
    readonly property real weekStep: 15 + 2
    implicitWidth: gridWidth + 2 * padding
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Your Focus Journey")

    ColumnLayout {
        width: parent.width
        spacing: ORVNEStyle.layout.spacingMedium

        ColumnLayout {
            spacing: 4
            Text {
                text: qsTr("Your Focus Journey")
                font: ORVNEStyle.typography.heading3
                color: ORVNEStyle.colors.primaryText
                textFormat: Text.PlainText
            }
            Text {
                text: qsTr("Past year of Orvane sessions")
                font: ORVNEStyle.typography.caption
                color: ORVNEStyle.colors.secondaryText
                textFormat: Text.PlainText
            }
        }

        Row {
            objectName: "heatmapGrid"
            spacing: 0
            Column {
                width: 30
                spacing: 2
                Item { width: 1; height: 12 }
                Repeater {
                    model: card.model.dayLabels
                    Text {
                        required property string modelData
                        objectName: "dayLabel"
                        // A set width: the column would skip an empty label of no width,
                        // moving the labels below it up a row.
                        width: 30
                        height: 15
                        text: modelData
                        font.pixelSize: 10
                        color: ORVNEStyle.colors.secondaryText
                        textFormat: Text.PlainText
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
            Column {
                spacing: 4
                // Each month name stands over the week it names: weeks 0, 13, 26 and 39.
                Item {
                    objectName: "monthLabels"
                    width: 52 * card.weekStep - 2
                    height: childrenRect.height
                    Repeater {
                        model: card.model.monthLabels
                        Text {
                            required property string modelData
                            required property int index
                            objectName: "monthLabel"
                            x: index * 13 * card.weekStep
                            width: 13 * card.weekStep
                            text: modelData
                            font.pixelSize: 10
                            color: ORVNEStyle.colors.secondaryText
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                        }
                    }
                }
                Row {
                    objectName: "weekColumns"
                    spacing: 2
                    Repeater {
                        model: card.model.weeks
                        Column {
                            required property var modelData
                            spacing: 2
                            Repeater {
                                model: parent.modelData
                                Rectangle {
                                    required property color modelData
                                    width: 15
                                    height: 15
                                    radius: 2
                                    color: modelData
                                    border.width: 0.5
                                    border.color: Qt.rgba(0.557, 0.557, 0.576, 0.2)
                                }
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: qsTr("Less")
                font.pixelSize: 10
                color: ORVNEStyle.colors.secondaryText
                textFormat: Text.PlainText
            }
            Row {
                spacing: 2
                Repeater {
                    model: card.model.legendColors
                    Rectangle {
                        required property color modelData
                        width: 10
                        height: 10
                        radius: 2
                        color: modelData
                    }
                }
            }
            Text {
                text: qsTr("More")
                font.pixelSize: 10
                color: ORVNEStyle.colors.secondaryText
                textFormat: Text.PlainText
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "totalSessionsText"
                text: card.model.totalSessionsText
                font.pixelSize: 10
                color: ORVNEStyle.colors.secondaryText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignRight
            }
        }
    }
}
