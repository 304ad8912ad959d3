import QtQuick
import QtQuick.Layouts
import Orvane

// The user's reflection under the feedback, always shown; a placeholder when there is none.
ColumnLayout {
    id: section
    property string reflection
    spacing: 8

    RowLayout {
        spacing: 8
        Item {
            implicitWidth: 16
            implicitHeight: 16
            SymbolImage {
                anchors.centerIn: parent
                symbol: "note.text"
                size: 12
                color: ORVNEStyle.colors.accent
            }
        }
        StyledText {
            text: qsTr("Your Reflection")
            font.pixelSize: 13
            font.weight: Font.Medium
            color: ORVNEStyle.semantic.label
            textFormat: Text.PlainText
        }
        Item { Layout.fillWidth: true }
    }
    LongText {
        id: body
        objectName: "reflectionText"
        Layout.fillWidth: true
        leftPadding: 24
        readonly property bool isPlaceholder: section.reflection.length === 0
        text: isPlaceholder ? qsTr("No reflection provided") : section.reflection
        font.pixelSize: 13
        lineHeightMode: Text.FixedHeight
        lineHeight: fontMetrics.lineSpacing + 2
        color: isPlaceholder ? ORVNEStyle.semantic.secondaryLabel : ORVNEStyle.semantic.label
        wrapMode: Text.Wrap
        FontMetrics { id: fontMetrics; font: body.font }
    }
}
