import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The History tab: every stored session, grouped by day with the latest day first. It
// reads the history each time the tab is shown, on the refresh action (F5 or Ctrl+R), and
// after each history save while it is shown.
Rectangle {
    id: view
    objectName: "historyView"
    required property HistoryStore historyStore
    // True while the tab is on screen.
    property bool shown: false
    property alias model: history
    // Open feedback sections, kept while their cards scroll out of sight and back.
    property var openSections: ({})
    color: ORVNEStyle.colors.background

    HistoryModel {
        id: history
        objectName: "historyModel"
        historyStore: view.historyStore
        shown: view.shown
    }

    // The list opens at its top, header included, and stays there through reloads until the
    // user scrolls away.
    Connections {
        target: history
        function onEntriesChanged() {
            if (!list.scrolledAway)
                Qt.callLater(list.positionViewAtBeginning)
        }
    }

    Shortcut {
        sequences: [StandardKey.Refresh, "Ctrl+R"]
        enabled: view.shown
        onActivated: history.reload()
    }

    // Brings an item that took the keyboard focus into view.
    function reveal(item) {
        const top = item.mapToItem(list.contentItem, 0, 0).y
        const bottom = top + item.height
        if (top < list.contentY)
            list.contentY = Math.max(top - 16, list.originY)
        else if (bottom > list.contentY + list.height)
            list.contentY = bottom - list.height + 16
    }

    ListView {
        id: list
        objectName: "historyList"
        anchors.fill: parent
        clip: true
        model: history.sections
        spacing: 0
        reuseItems: false
        // The rows on screen are made for the tab's first frame; the rows just beyond it, made
        // ahead for scrolling, once the tab has slid in, so that neither waits for them.
        cacheBuffer: buffered ? 800 : 0
        property bool buffered: false
        Timer {
            running: !list.buffered && view.shown && history.ready
            interval: ORVNEStyle.tabAnimationMs
            onTriggered: list.buffered = true
        }
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        property bool scrolledAway: false
        onContentYChanged: scrolledAway = contentY > originY + 1
        // A header that grows or shrinks (the move's notice, the empty state) moves the top;
        // a list that was there stays there.
        onOriginYChanged: if (!scrolledAway) Qt.callLater(list.positionViewAtBeginning)
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Session History")
        Keys.onUpPressed: list.flick(0, 800)
        Keys.onDownPressed: list.flick(0, -800)
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_PageDown) {
                list.contentY = Math.min(list.contentY + list.height * 0.9,
                                         Math.max(list.originY, list.contentHeight + list.originY - list.height))
                event.accepted = true
            } else if (event.key === Qt.Key_PageUp) {
                list.contentY = Math.max(list.contentY - list.height * 0.9, list.originY)
                event.accepted = true
            }
        }
        ScrollBar.vertical: ScrollBar {}

        // Visible focus while the list itself takes the keys.
        Rectangle {
            parent: list
            anchors.fill: parent
            visible: list.activeFocus
            color: "transparent"
            border.width: 2
            border.color: ORVNEStyle.colors.accent
            z: 10
        }

        header: ColumnLayout {
            width: list.width
            spacing: ORVNEStyle.layout.spacingLarge

            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: ORVNEStyle.layout.spacingMedium
                Layout.bottomMargin: history.isEmpty ? 0 : ORVNEStyle.layout.spacingLarge
                spacing: ORVNEStyle.layout.spacingSmall
                StyledText {
                    objectName: "historyTitle"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Session History")
                    font: ORVNEStyle.typography.heading1
                    color: ORVNEStyle.colors.primaryText
                    textFormat: Text.PlainText
                }
                StyledText {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Your personal thoughts and reflections over time")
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
                visible: history.moving
                title: history.movingTitle
                text: history.movingText
            }

            ColumnLayout {
                objectName: "emptyState"
                Layout.fillWidth: true
                Layout.topMargin: ORVNEStyle.layout.spacingLarge
                Layout.bottomMargin: ORVNEStyle.layout.spacingLarge
                Layout.leftMargin: ORVNEStyle.layout.spacingMedium
                Layout.rightMargin: ORVNEStyle.layout.spacingMedium
                visible: history.ready && history.isEmpty
                spacing: 20
                SymbolImage {
                    Layout.alignment: Qt.AlignHCenter
                    symbol: "book.closed"
                    size: 48
                    color: ORVNEStyle.semantic.secondaryLabel
                    opacity: 0.6
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    StyledText {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("No session history yet")
                        font.pixelSize: ORVNEStyle.textStyle.title3
                        font.weight: Font.Medium
                        color: ORVNEStyle.semantic.label
                        textFormat: Text.PlainText
                    }
                    StyledText {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("Complete your first focus session to see your feedback history here")
                        font.pixelSize: ORVNEStyle.textStyle.body
                        color: ORVNEStyle.semantic.secondaryLabel
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }
            }
        }

        // A day's row: its label and count, 16 above its first card and, below the first day,
        // 24 below the last card of the day before. An entry's row: its card, 12 above the
        // next row. A card is made as its row comes into view.
        delegate: Item {
            id: row
            required property int index
            required property string kind
            required property string date
            required property string countText
            required property var entry
            readonly property bool isDay: kind === "day"
            width: list.width
            implicitHeight: rowContent.y + rowContent.height + (isDay ? 16 : 12)
            Loader {
                id: rowContent
                x: ORVNEStyle.layout.spacingMedium
                y: row.isDay && row.index > 0 ? 12 : 0
                width: row.width - 2 * ORVNEStyle.layout.spacingMedium
                sourceComponent: row.isDay ? daySection : entryCard
            }
            Component {
                id: daySection
                HistoryDateSection {
                    objectName: "historyDateSection"
                    date: row.date
                    countText: row.countText
                }
            }
            Component {
                id: entryCard
                HistoryEntryCard {
                    objectName: "historyEntryCard"
                    entry: row.entry
                    openSections: view.openSections
                    onFocused: (item) => view.reveal(item)
                }
            }
        }

        // 12 more below the last card make the last day's 24.
        footer: Item {
            readonly property real lead: list.count > 0 ? 12 : 0
            width: list.width
            implicitHeight: lead + (loadMore.visible ? loadMore.implicitHeight + 40 + ORVNEStyle.layout.spacingMedium
                                                     : ORVNEStyle.layout.spacingMedium)
            BorderedButton {
                id: loadMore
                objectName: "loadMoreButton"
                anchors.horizontalCenter: parent.horizontalCenter
                y: parent.lead + 20
                visible: history.showsLoadMore
                text: qsTr("Load More")
                Accessible.name: text
                Accessible.onPressAction: loadMore.clicked()
                // The list already holds every entry: read the history again.
                onClicked: history.reload()
                onActiveFocusChanged: if (activeFocus) view.reveal(loadMore)
            }
        }
    }
}
