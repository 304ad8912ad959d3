import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The main screen: the Timer, Insights, History and Settings tabs over the one session
// engine, which is made when this view is first built.
Rectangle {
    id: view
    objectName: "contentView"
    color: ORVNEStyle.colors.background
    implicitWidth: 800
    implicitHeight: 600

    readonly property SessionViewModel sessionViewModel: app.createSessionViewModel()
    property int selectedTab: 0

    Component.onCompleted: {
        app.contentViewAppeared(sessionViewModel)
        // The keyboard starts on the first tab, and shows it.
        ORVNEStyle.focusWithRing(tabBar.itemAt(0))
    }

    readonly property var tabs: [
        { symbol: "timer", title: qsTr("Timer") },
        { symbol: "chart.bar", title: qsTr("Insights") },
        { symbol: "book.closed", title: qsTr("History") },
        { symbol: "gear", title: qsTr("Settings") }
    ]

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabBar
            objectName: "tabBar"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: ORVNEStyle.layout.spacingSmall
            Layout.bottomMargin: ORVNEStyle.layout.spacingSmall
            currentIndex: view.selectedTab
            onCurrentIndexChanged: view.selectedTab = currentIndex
            spacing: 2
            padding: 2
            background: Rectangle {
                radius: ORVNEStyle.layout.cornerRadius
                color: Qt.rgba(0.46, 0.46, 0.5, 0.12)
            }
            Repeater {
                model: view.tabs
                TabButton {
                    id: tabButton
                    required property var modelData
                    required property int index
                    objectName: "tabButton" + index
                    width: 120
                    text: modelData.title
                    font: ORVNEStyle.typography.body
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.PageTab
                    Accessible.name: text
                    Accessible.onPressAction: {
                        tabBar.setCurrentIndex(index)
                        tabButton.clicked()
                    }
                    // Return and Enter choose the tab as Space does.
                    Keys.onReturnPressed: event => { if (!event.isAutoRepeat) tabBar.setCurrentIndex(index) }
                    Keys.onEnterPressed: event => { if (!event.isAutoRepeat) tabBar.setCurrentIndex(index) }
                    readonly property color tint: checked ? ORVNEStyle.colors.accent : ORVNEStyle.colors.primaryText
                    contentItem: Item {
                        implicitWidth: tabLabel.implicitWidth
                        implicitHeight: tabLabel.implicitHeight
                        Row {
                            id: tabLabel
                            anchors.centerIn: parent
                            spacing: 6
                            SymbolImage {
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: tabButton.modelData.symbol
                                size: 16
                                color: tabButton.tint
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: tabButton.text
                                font: tabButton.font
                                color: tabButton.tint
                                textFormat: Text.PlainText
                            }
                        }
                    }
                    background: Rectangle {
                        radius: ORVNEStyle.layout.cornerRadius - 2
                        color: tabButton.checked ? ORVNEStyle.colors.background : "transparent"
                        border.color: tabButton.checked ? ORVNEStyle.colors.border : "transparent"
                        FocusFrame { target: tabButton; controlRadius: ORVNEStyle.layout.cornerRadius - 2 }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: ORVNEStyle.colors.border
        }

        Item {
            id: tabArea
            objectName: "tabArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            TabTransition {
                id: timerTab
                anchors.fill: parent
                tabIndex: 0
                selectedIndex: view.selectedTab
                TimerView {
                    anchors.fill: parent
                    sessionViewModel: view.sessionViewModel
                    shown: timerTab.isSelected
                }
            }
            // Insights and History are made when their tab is first shown; the date index of a
            // stored history is read on a worker before that, once the store has been checked.
            TabTransition {
                id: insightsTab
                anchors.fill: parent
                tabIndex: 1
                selectedIndex: view.selectedTab
                Loader {
                    anchors.fill: parent
                    active: insightsTab.isSelected || item !== null
                    sourceComponent: InsightsView {
                        historyStore: app.historyStore()
                        shown: insightsTab.isSelected
                    }
                }
            }
            TabTransition {
                id: historyTab
                anchors.fill: parent
                tabIndex: 2
                selectedIndex: view.selectedTab
                Loader {
                    anchors.fill: parent
                    active: historyTab.isSelected || item !== null
                    sourceComponent: HistoryView {
                        historyStore: app.historyStore()
                        shown: historyTab.isSelected
                    }
                }
            }
            TabTransition {
                id: settingsTab
                anchors.fill: parent
                tabIndex: 3
                selectedIndex: view.selectedTab
                SettingsView {
                    anchors.fill: parent
                    shown: settingsTab.isSelected
                }
            }
        }
    }
}
