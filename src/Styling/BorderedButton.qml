import QtQuick
import Orvane

// The desktop's ordinary push buttons: bordered (white with a grey outline) and
// bordered prominent (accent-filled), each at the regular or the small control size.
ButtonBase {
    id: control
    property bool prominent: false
    property bool small: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: small ? 10 : 14
    rightPadding: small ? 10 : 14
    topPadding: small ? 3 : 6
    bottomPadding: small ? 3 : 6
    font.pixelSize: small ? ORVNEStyle.fontSize.small : 13
    focusPolicy: Qt.StrongFocus

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (control.enabled) control.clicked()

    contentItem: Text {
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        color: !control.enabled ? ORVNEStyle.colors.secondaryText
             : control.prominent ? ORVNEStyle.system.white : ORVNEStyle.colors.primaryText
    }

    background: Rectangle {
        implicitWidth: control.small ? 48 : 64
        implicitHeight: control.small ? 20 : 26
        radius: 5
        color: {
            if (!control.enabled)
                return Qt.rgba(0, 0, 0, 0.05)
            if (control.prominent)
                return control.down ? Qt.darker(ORVNEStyle.colors.accent, 1.15) : ORVNEStyle.colors.accent
            return control.down ? Qt.rgba(0, 0, 0, 0.08) : ORVNEStyle.system.white
        }
        border.width: control.prominent && control.enabled ? 0 : 1
        border.color: Qt.rgba(0, 0, 0, 0.18)
        FocusFrame { target: control; controlRadius: 5 }
    }
}
