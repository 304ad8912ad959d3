import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A titled group box.
GroupBox {
    id: group
    topPadding: label.implicitHeight + 14
    leftPadding: 12
    rightPadding: 12
    bottomPadding: 8
    label: StyledText {
        x: 2
        text: group.title
        font.pixelSize: ORVNEStyle.fontSize.body
        font.weight: Font.DemiBold
        color: ORVNEStyle.colors.primaryText
        textFormat: Text.PlainText
    }
    background: Rectangle {
        y: group.topPadding - 6
        width: parent.width
        height: parent.height - y
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.03)
        border.color: Qt.rgba(0, 0, 0, 0.08)
    }
}
