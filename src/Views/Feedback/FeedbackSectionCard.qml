import QtQuick
import QtQuick.Layouts
import Orvane

// One coaching section: a symbol and a title, then its text when there is one. The card
// is as wide as its content needs, up to the width offered; the text wraps and is never
// cut short.
FeedbackCard {
    id: card
    property string icon
    property string title
    property string content
    // The width the card may take at most.
    property real availableWidth: implicitWidth
    width: Math.min(availableWidth, implicitWidth)
    implicitWidth: Math.max(header.implicitWidth, body.visible ? body.implicitWidth : 0) + 2 * padding
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Row {
        id: header
        spacing: 8
        SymbolImage {
            anchors.verticalCenter: parent.verticalCenter
            symbol: card.icon
            size: 16
            color: ORVNEStyle.colors.accent
        }
        StyledText {
            objectName: "sectionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: card.title
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: ORVNEStyle.colors.primaryText
            textFormat: Text.PlainText
        }
    }
    LongText {
        id: body
        objectName: "sectionContent"
        visible: card.content !== ""
        width: parent.width
        text: card.content
        font.pixelSize: 14
        lineHeight: bodyMetrics.height + 4
        lineHeightMode: Text.FixedHeight
        FontMetrics {
            id: bodyMetrics
            font: body.font
        }
        color: ORVNEStyle.colors.primaryText
        wrapMode: Text.Wrap
    }
}
