import QtQuick
import QtQuick.Controls.impl
import Orvane

// One of the bundled symbol images by name, tinted in `color`.
IconImage {
    property string symbol
    property real size: 16
    source: symbol ? ORVNEStyle.icon(symbol) : ""
    sourceSize.width: size
    sourceSize.height: size
    width: size
    height: size
    color: ORVNEStyle.colors.primaryText
}
