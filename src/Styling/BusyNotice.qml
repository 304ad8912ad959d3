import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// Work under way that a screen waits for: a spinning indicator, a title and a line of text,
// centred.
ColumnLayout {
    id: notice
    property string title
    property string text
    property string titleObjectName
    spacing: ORVNEStyle.layout.spacingSmall
    Accessible.role: Accessible.StatusBar
    Accessible.name: title

    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        running: notice.visible
        implicitWidth: 32
        implicitHeight: 32
    }
    StyledText {
        objectName: notice.titleObjectName
        Layout.alignment: Qt.AlignHCenter
        text: notice.title
        font.pixelSize: ORVNEStyle.textStyle.title3
        font.weight: Font.Medium
        color: ORVNEStyle.semantic.label
    }
    StyledText {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: notice.text
        font.pixelSize: ORVNEStyle.textStyle.body
        color: ORVNEStyle.semantic.secondaryLabel
        wrapMode: Text.Wrap
    }
}
