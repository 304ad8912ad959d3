import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The Insights tab: the focus streaks, the last 30 days' goal outcomes and times of day,
// and the past year's activity grid, all from one reading of the history.
Rectangle {
    id: view
    objectName: "insightsView"
    required property HistoryStore historyStore
    // True while the tab is on screen.
    property bool shown: false
    readonly property string navigationTitle: qsTr("📊 Insights")
    property alias model: insights
    color: ORVNEStyle.colors.background
    Accessible.role: Accessible.Pane
    Accessible.name: navigationTitle

    InsightsModel {
        id: insights
        objectName: "insightsModel"
        historyStore: view.historyStore
        shown: view.shown
    }

    StyledScrollView {
        id: scroll
        objectName: "insightsScroll"
        anchors.fill: parent
        revealMargin: ORVNEStyle.layout.spacingMedium
        // The page scrolls from the keyboard too.
        activeFocusOnTab: true
        Accessible.role: Accessible.Pane
        Accessible.name: qsTr("Insights")
        Keys.onPressed: (event) => {
            const flick = scroll.contentItem
            const last = Math.max(0, flick.contentHeight - flick.height)
            const steps = { [Qt.Key_Down]: 60, [Qt.Key_Up]: -60,
                            [Qt.Key_PageDown]: flick.height * 0.9, [Qt.Key_PageUp]: -flick.height * 0.9,
                            [Qt.Key_End]: last, [Qt.Key_Home]: -flick.contentHeight }
            if (steps[event.key] !== undefined) {
                flick.contentY = Math.min(last, Math.max(0, flick.contentY + steps[event.key]))
                event.accepted = true
            }
        }
        Rectangle {
            parent: scroll
            anchors.fill: parent
            visible: scroll.activeFocus
            color: "transparent"
            border.width: 2
            border.color: ORVNEStyle.colors.accent
            z: 10
        }

        ColumnLayout {
            id: page
            x: ORVNEStyle.layout.spacingMedium
            width: scroll.availableWidth - 2 * ORVNEStyle.layout.spacingMedium
            spacing: ORVNEStyle.layout.spacingLarge

            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: ORVNEStyle.layout.spacingMedium
                spacing: ORVNEStyle.layout.spacingSmall
                StyledText {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Insights")
                    font: ORVNEStyle.typography.heading1
                    color: ORVNEStyle.colors.primaryText
                    textFormat: Text.PlainText
                }
                StyledText {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Discover patterns and trends in your focus sessions")
                    font: ORVNEStyle.typography.body
                    color: ORVNEStyle.colors.secondaryText
                    textFormat: Text.PlainText
                }
            }

            BusyNotice {
                objectName: "historyMoveNotice"
                titleObjectName: "historyMoveTitle"
                Layout.fillWidth: true
                Layout.margins: ORVNEStyle.layout.spacingLarge
                visible: insights.moving
                title: insights.movingTitle
                text: insights.movingText
            }

            // Focus Streak
            InsightsCard {
                objectName: "focusStreakCard"
                Layout.fillWidth: true
                visible: insights.ready
                Accessible.role: Accessible.Grouping
                Accessible.name: qsTr("Focus Streak")
                ColumnLayout {
                    width: parent.width
                    spacing: ORVNEStyle.layout.spacingMedium
                    RowLayout {
                        SymbolImage { symbol: "flame.fill"; size: 16; color: ORVNEStyle.system.orange }
                        StyledText {
                            text: qsTr("Focus Streak")
                            font: ORVNEStyle.typography.heading3
                            color: ORVNEStyle.colors.primaryText
                            textFormat: Text.PlainText
                        }
                        Item { Layout.fillWidth: true }
                    }
                    RowLayout {
                        spacing: ORVNEStyle.layout.spacingLarge
                        ColumnLayout {
                            spacing: 4
                            Row {
                                spacing: 4
                                StyledText {
                                    id: currentStreakText
                                    objectName: "currentStreakText"
                                    text: insights.currentStreak
                                    font.pixelSize: 32
                                    font.bold: true
                                    color: ORVNEStyle.colors.primaryText
                                    textFormat: Text.PlainText
                                }
                                SymbolImage {
                                    y: currentStreakText.baselineOffset - height
                                    symbol: "flame.fill"; size: 20; color: ORVNEStyle.system.orange
                                }
                            }
                            StyledText {
                                text: qsTr("Current Streak")
                                font: ORVNEStyle.typography.caption
                                color: ORVNEStyle.colors.secondaryText
                                textFormat: Text.PlainText
                            }
                            StyledText {
                                text: qsTr("days")
                                font: ORVNEStyle.typography.caption
                                color: ORVNEStyle.colors.secondaryText
                                textFormat: Text.PlainText
                            }
                        }
                        Item { Layout.fillWidth: true }
                        ColumnLayout {
                            spacing: 4
                            Row {
                                Layout.alignment: Qt.AlignRight
                                spacing: 4
                                SymbolImage {
                                    y: longestStreakText.baselineOffset - height
                                    symbol: "trophy.fill"; size: 20; color: ORVNEStyle.system.yellow
                                }
                                StyledText {
                                    id: longestStreakText
                                    objectName: "longestStreakText"
                                    text: insights.longestStreak
                                    font.pixelSize: 32
                                    font.bold: true
                                    color: ORVNEStyle.colors.primaryText
                                    textFormat: Text.PlainText
                                }
                            }
                            StyledText {
                                Layout.alignment: Qt.AlignRight
                                text: qsTr("Longest Streak")
                                font: ORVNEStyle.typography.caption
                                color: ORVNEStyle.colors.secondaryText
                                textFormat: Text.PlainText
                            }
                            StyledText {
                                Layout.alignment: Qt.AlignRight
                                text: qsTr("days")
                                font: ORVNEStyle.typography.caption
                                color: ORVNEStyle.colors.secondaryText
                                textFormat: Text.PlainText
                            }
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                visible: insights.ready
                spacing: ORVNEStyle.layout.spacingMedium

                // Goal Completion Trends
                InsightsCard {
                    objectName: "goalCompletionTrendsCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.fillHeight: true
                    Accessible.role: Accessible.Grouping
                    Accessible.name: qsTr("Goal Completion Trends")
                    ColumnLayout {
                        width: parent.width
                        spacing: ORVNEStyle.layout.spacingMedium
                        ColumnLayout {
                            spacing: 4
                            StyledText {
                                text: qsTr("Goal Completion Trends")
                                font: ORVNEStyle.typography.heading3
                                color: ORVNEStyle.colors.primaryText
                                textFormat: Text.PlainText
                            }
                            StyledText {
                                text: qsTr("Last 30 days")
                                font: ORVNEStyle.typography.caption
                                color: ORVNEStyle.colors.secondaryText
                                textFormat: Text.PlainText
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: ORVNEStyle.layout.spacingSmall
                            // A fixed number of rows: their figures change, the rows stay.
                            Repeater {
                                model: insights.outcomes
                                RowLayout {
                                    required property var modelData
                                    required property int index
                                    readonly property color tint: ORVNEStyle.systemColor(modelData.tone)
                                    objectName: "outcomeRow" + index
                                    Layout.fillWidth: true
                                    SymbolImage { symbol: modelData.symbol; size: 14; color: parent.tint }
                                    StyledText {
                                        text: modelData.label
                                        font: ORVNEStyle.typography.body
                                        color: ORVNEStyle.colors.primaryText
                                        textFormat: Text.PlainText
                                    }
                                    Item { Layout.fillWidth: true }
                                    StyledText {
                                        objectName: "figure"
                                        text: qsTr("%1%").arg([insights.completedPercentage,
                                               insights.partiallyCompletedPercentage,
                                               insights.notCompletedPercentage][index])
                                        font: ORVNEStyle.typography.emphasis
                                        color: parent.tint
                                        textFormat: Text.PlainText
                                    }
                                }
                            }
                        }
                    }
                }

                // Most Productive Times
                InsightsCard {
                    objectName: "mostProductiveTimesCard"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.fillHeight: true
                    Accessible.role: Accessible.Grouping
                    Accessible.name: qsTr("Most Productive Times")
                    ColumnLayout {
                        width: parent.width
                        spacing: ORVNEStyle.layout.spacingMedium
                        ColumnLayout {
                            spacing: 4
                            StyledText {
                                text: qsTr("Most Productive Times")
                                font: ORVNEStyle.typography.heading3
                                color: ORVNEStyle.colors.primaryText
                                textFormat: Text.PlainText
                            }
                            StyledText {
                                text: qsTr("Last 30 days")
                                font: ORVNEStyle.typography.caption
                                color: ORVNEStyle.colors.secondaryText
                                textFormat: Text.PlainText
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: ORVNEStyle.layout.spacingSmall
                            Repeater {
                                model: 4
                                RowLayout {
                                    required property int index
                                    readonly property var modelData: insights.productivityTimes[index]
                                    objectName: "periodRow" + index
                                    Layout.fillWidth: true
                                    StyledText {
                                        text: modelData.icon
                                        font.family: "Noto Color Emoji"
                                        font.pixelSize: 14
                                        textFormat: Text.PlainText
                                    }
                                    StyledText {
                                        objectName: "period"
                                        text: modelData.period
                                        font: ORVNEStyle.typography.body
                                        color: ORVNEStyle.colors.primaryText
                                        textFormat: Text.PlainText
                                    }
                                    Item { Layout.fillWidth: true }
                                    StyledText {
                                        objectName: "figure"
                                        text: qsTr("%1%").arg(modelData.percentage)
                                        font: ORVNEStyle.typography.emphasis
                                        color: ORVNEStyle.colors.accent
                                        textFormat: Text.PlainText
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // The year's grid keeps its size: where the page is narrower, it scrolls sideways.
            Flickable {
                id: heatmapScroller
                objectName: "heatmapScroller"
                Layout.fillWidth: true
                Layout.preferredHeight: heatmap.height + 6
                Layout.bottomMargin: ORVNEStyle.layout.spacingMedium
                visible: insights.ready
                contentWidth: heatmap.width
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                readonly property bool scrolls: contentWidth > width
                activeFocusOnTab: scrolls
                Accessible.role: Accessible.ScrollBar
                Accessible.name: qsTr("Your Focus Journey")
                Keys.onLeftPressed: contentX = Math.max(0, contentX - 60)
                Keys.onRightPressed: contentX = Math.min(contentWidth - width, contentX + 60)
                ScrollBar.horizontal: ScrollBar { policy: heatmapScroller.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

                FocusJourneyHeatmap {
                    id: heatmap
                    model: insights
                    width: Math.max(implicitWidth, heatmapScroller.width)
                }
                Rectangle {
                    visible: heatmapScroller.activeFocus
                    width: heatmap.width
                    height: heatmap.height
                    color: "transparent"
                    radius: ORVNEStyle.layout.cornerRadius
                    border.width: 2
                    border.color: ORVNEStyle.colors.accent
                }
            }
        }
    }
}
