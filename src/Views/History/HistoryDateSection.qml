import QtQuick
import QtQuick.Layouts
import Orvane

// One day of the history: its label and number of entries, then a card per entry, the
// latest first.
ColumnLayout {
    id: section
    required property string date
    required property string countText
    required property var entries
    property var openSections: ({})
    signal focused(Item item)
    spacing: 16

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        StyledText {
            objectName: "dateLabel"
            text: section.date
            font.pixelSize: ORVNEStyle.textStyle.title3
            font.weight: Font.DemiBold
            color: ORVNEStyle.semantic.label
            textFormat: Text.PlainText
        }
        Item { Layout.fillWidth: true }
        StyledText {
            objectName: "countText"
            text: section.countText
            font.pixelSize: ORVNEStyle.textStyle.caption
            color: ORVNEStyle.semantic.secondaryLabel
            textFormat: Text.PlainText
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.bottomMargin: 24
        spacing: 12
        Repeater {
            model: section.entries
            HistoryEntryCard {
                required property var modelData
                objectName: "historyEntryCard"
                Layout.fillWidth: true
                entry: modelData
                openSections: section.openSections
                onFocused: (item) => section.focused(item)
            }
        }
    }
}
