import QtQuick
import QtQuick.Layouts
import Orvane

// The head of one day of the history: its label and its number of entries. The day's cards
// follow it in the list, the latest first.
RowLayout {
    id: section
    required property string date
    required property string countText

    StyledText {
        objectName: "dateLabel"
        Layout.leftMargin: 4
        text: section.date
        font.pixelSize: ORVNEStyle.textStyle.title3
        font.weight: Font.DemiBold
        color: ORVNEStyle.semantic.label
        textFormat: Text.PlainText
    }
    Item { Layout.fillWidth: true }
    StyledText {
        objectName: "countText"
        Layout.rightMargin: 4
        text: section.countText
        font.pixelSize: ORVNEStyle.textStyle.caption
        color: ORVNEStyle.semantic.secondaryLabel
        textFormat: Text.PlainText
    }
}
