import QtQuick
import Orvane

// A sheet's close button: the "xmark.circle.fill" symbol in the secondary colour, no bezel.
IconButton {
    symbol: "xmark.circle.fill"
    symbolSize: 20
    tint: ORVNEStyle.system.secondary
    padding: 2
    Accessible.name: qsTr("Close")
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
