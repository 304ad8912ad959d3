import QtQuick
import QtQuick.Layouts
import Orvane

// One overview line of the schedule screen: a tinted badge, the label with
// "<value> scheduled" under it, and the value large at the trailing end.
Rectangle {
    id: row
    property string symbol
    property string label
    property string value
    property string detail
    property color tint

    implicitHeight: content.implicitHeight + 24
    radius: 10
    color: Color.hex("FAFBFC")
    border.color: Color.hex("E5E7EB")
    border.width: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("%1: %2").arg(label).arg(value)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 14
        Rectangle {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: 18
            color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.1)
            SymbolImage {
                anchors.centerIn: parent
                symbol: row.symbol
                size: 16
                color: row.tint
            }
        }
        ColumnLayout {
            spacing: 2
            StyledText {
                objectName: "overviewLabel"
                text: row.label
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Color.hex("374151")
                textFormat: Text.PlainText
            }
            StyledText {
                objectName: "overviewDetail"
                text: row.detail
                font.pixelSize: 12
                color: Color.hex("6B7280")
                textFormat: Text.PlainText
            }
        }
        Item { Layout.fillWidth: true }
        StyledText {
            objectName: "overviewValue"
            text: row.value
            font.pixelSize: 18
            font.weight: Font.Bold
            color: row.tint
            textFormat: Text.PlainText
        }
    }
}
