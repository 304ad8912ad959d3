import QtQuick
import Orvane

// The Command and Return symbols drawn beside a confirming button. Only drawn: the
// shortcut does nothing.
Row {
    spacing: 4
    Accessible.ignored: true
    Repeater {
        model: ["command", "return"]
        SymbolImage {
            required property string modelData
            anchors.verticalCenter: parent.verticalCenter
            symbol: modelData
            size: 11
            color: ORVNEStyle.system.tertiaryLabel
        }
    }
}
