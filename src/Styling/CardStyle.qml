import QtQuick
import Orvane

// A card: content padded by 16 on every side on a white, rounded ground with a soft
// shadow below. Children go into the padded area; set `shadowColor`, `shadowBlur`
// and `shadowOffset` for another shadow.
Item {
    id: card
    default property alias content: inner.data
    property color shadowColor: ORVNEStyle.colors.shadow
    property real shadowBlur: 4
    property real shadowOffset: 2
    property real padding: ORVNEStyle.layout.padding
    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    // The shadow: a few widening, fading outlines under the ground.
    Repeater {
        model: Math.max(1, Math.round(card.shadowBlur / 2))
        Rectangle {
            required property int index
            x: -index
            y: card.shadowOffset - index
            width: card.width + 2 * index
            height: card.height + 2 * index
            radius: ORVNEStyle.layout.cornerRadius + index
            color: Qt.rgba(card.shadowColor.r, card.shadowColor.g, card.shadowColor.b,
                           card.shadowColor.a / (index + 1.5))
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: ORVNEStyle.layout.cornerRadius
        color: ORVNEStyle.colors.background
        antialiasing: true
    }
    Item {
        id: inner
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        height: card.height - 2 * card.padding
    }
}
