import QtQuick
import QtQuick.Controls.impl
import Orvane

// A button whose style is chosen at run time: `buttonStyle` is
// ORVNEStyle.primaryButtonStyle or ORVNEStyle.secondaryButtonStyle.
ButtonBase {
    id: control
    property QtObject buttonStyle: ORVNEStyle.primaryButtonStyle

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: ORVNEStyle.buttonHorizontalPadding
    rightPadding: ORVNEStyle.buttonHorizontalPadding
    topPadding: ORVNEStyle.buttonVerticalPadding
    bottomPadding: ORVNEStyle.buttonVerticalPadding
    spacing: 8
    font: ORVNEStyle.typography.button
    focusPolicy: Qt.StrongFocus

    // Assistive technology presses the button through its press action; Return and Enter
    // press a focused button like Space does.
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (control.enabled) control.clicked()

    opacity: (down ? ORVNEStyle.pressedOpacity : 1.0) * (enabled ? 1.0 : 0.5)
    Behavior on opacity {
        NumberAnimation { duration: ORVNEStyle.pressAnimationMs; easing.type: Easing.InOutQuad }
    }

    icon.width: 16
    icon.height: 16
    icon.color: buttonStyle.foreground

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: control.spacing
            IconImage {
                visible: control.icon.source.toString() !== ""
                anchors.verticalCenter: parent.verticalCenter
                source: control.icon.source
                sourceSize.width: control.icon.width
                sourceSize.height: control.icon.height
                width: visible ? control.icon.width : 0
                height: control.icon.height
                color: control.icon.color
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: control.buttonStyle.foreground
                textFormat: Text.PlainText
            }
        }
    }

    background: Rectangle {
        implicitHeight: 36
        radius: ORVNEStyle.layout.cornerRadius
        color: control.buttonStyle.background
        border.color: control.buttonStyle.outline
        border.width: control.buttonStyle.outlineWidth
        FocusFrame { target: control }
    }
}
