import QtQuick
import Orvane

// One preset of the duration choice: the minutes over "min". The selected preset is
// drawn in the primary style, a little larger, with a soft accent glow behind it.
AnyButtonStyle {
    id: button
    required property int minutes
    property bool selected: false
    // The inline picker's label: both lines in the button font, a larger frame.
    property bool inlineLayout: false

    buttonStyle: selected ? ORVNEStyle.primaryButtonStyle : ORVNEStyle.secondaryButtonStyle
    scale: selected ? 1.05 : 1.0
    Behavior on scale {
        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
    }
    Accessible.name: qsTr("%1 minutes").arg(minutes)

    contentItem: Item {
        implicitWidth: Math.max(button.inlineLayout ? 80 : 50, label.implicitWidth)
        implicitHeight: Math.max(button.inlineLayout ? 60 : 50, label.implicitHeight)
        Column {
            id: label
            anchors.centerIn: parent
            spacing: 2
            Text {
                objectName: "presetMinutes"
                anchors.horizontalCenter: parent.horizontalCenter
                text: button.minutes
                textFormat: Text.PlainText
                color: button.buttonStyle.foreground
                font.family: (button.inlineLayout ? ORVNEStyle.typography.button
                              : button.selected ? ORVNEStyle.typography.bodyLarge
                              : ORVNEStyle.typography.body).family
                font.pixelSize: (button.inlineLayout ? ORVNEStyle.typography.button
                                 : button.selected ? ORVNEStyle.typography.bodyLarge
                                 : ORVNEStyle.typography.body).pixelSize
                font.weight: button.selected ? Font.Bold : Font.Normal
            }
            // On the selected preset's accent fill, in the fill's own foreground: accent there
            // would not be seen.
            Text {
                objectName: "presetUnit"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("min")
                textFormat: Text.PlainText
                font: button.inlineLayout ? ORVNEStyle.typography.button : ORVNEStyle.typography.caption
                color: button.selected ? button.buttonStyle.foreground : ORVNEStyle.colors.secondaryText
            }
        }
    }

    // Behind the selected preset: an accent tint that casts an accent glow.
    SoftShadow {
        z: -1
        anchors.fill: tint
        shape: tint
        visible: button.selected
        cornerRadius: ORVNEStyle.layout.cornerRadius
        radius: 4
        color: Qt.rgba(ORVNEStyle.colors.accent.r, ORVNEStyle.colors.accent.g,
                       ORVNEStyle.colors.accent.b, 0.3)
    }
    Rectangle {
        id: tint
        z: -1
        anchors.fill: parent
        visible: button.selected
        radius: ORVNEStyle.layout.cornerRadius
        color: Qt.rgba(ORVNEStyle.colors.accent.r, ORVNEStyle.colors.accent.g,
                       ORVNEStyle.colors.accent.b, 0.1)
    }
}
