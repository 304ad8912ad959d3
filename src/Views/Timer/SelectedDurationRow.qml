import QtQuick
import QtQuick.Layouts
import Orvane

// "Selected Duration:" and the chosen duration in an accent pill; the pill eases to its
// new width whenever the duration changes.
RowLayout {
    id: row
    required property DurationChoice choice
    property bool inlineLayout: false
    spacing: ORVNEStyle.layout.spacingSmall

    StyledText {
        text: qsTr("Selected Duration:")
        textFormat: Text.PlainText
        // The sheet uses the desktop's default control font.
        font: row.inlineLayout ? ORVNEStyle.typography.form : Qt.font({ pixelSize: 13 })
        color: ORVNEStyle.colors.secondaryText
    }
    Rectangle {
        implicitWidth: value.implicitWidth + 24
        implicitHeight: value.implicitHeight + 12
        Behavior on implicitWidth {
            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }
        radius: ORVNEStyle.layout.cornerRadius
        color: Qt.rgba(ORVNEStyle.colors.accent.r, ORVNEStyle.colors.accent.g,
                       ORVNEStyle.colors.accent.b, 0.1)
        border.width: 1
        border.color: Qt.rgba(ORVNEStyle.colors.accent.r, ORVNEStyle.colors.accent.g,
                              ORVNEStyle.colors.accent.b, 0.3)
        StyledText {
            id: value
            objectName: "selectedDurationText"
            anchors.centerIn: parent
            text: row.choice.selectedDurationText
            textFormat: Text.PlainText
            font.pixelSize: ORVNEStyle.typography.bodyLarge.pixelSize
            font.weight: Font.Bold
            color: ORVNEStyle.colors.accent
        }
    }
}
