import QtQuick
import Orvane

// The ground of the feedback sheet's cards: content in a padded column on a white
// rectangle with rounded corners, no border and no shadow. Children go into the column;
// the card's height follows them.
Rectangle {
    id: card
    default property alias items: column.data
    property real padding: 16
    property alias spacing: column.spacing
    // The column's own width when the card is not stretched.
    readonly property real contentImplicitWidth: column.implicitWidth
    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding
    radius: 12
    color: ORVNEStyle.colors.background
    antialiasing: true

    Column {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 12
    }
}
