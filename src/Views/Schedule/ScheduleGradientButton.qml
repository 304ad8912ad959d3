import QtQuick
import Qt5Compat.GraphicalEffects
import Orvane

// The scheduling screens' call to action: white symbol and text on an indigo gradient
// with a soft indigo shadow; flat grey without symbol or shadow while disabled. The change
// between the two looks eases in and out over 0.2 s.
ButtonBase {
    id: control
    property string symbol: "plus"
    property real symbolSize: 14
    property real radius: 12
    property bool stretch: false

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 20
    rightPadding: 20
    topPadding: 12
    bottomPadding: 12
    spacing: 8
    font.pixelSize: 15
    font.weight: Font.DemiBold
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true

    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: control.spacing
            SymbolImage {
                objectName: "buttonSymbol"
                // Fades with the rest of the look; takes its place as soon as it is enabled.
                visible: control.symbol !== "" && (control.enabled || opacity > 0)
                opacity: control.enabled ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                anchors.verticalCenter: parent.verticalCenter
                symbol: control.symbol
                size: control.symbolSize
                color: "white"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: "white"
                textFormat: Text.PlainText
            }
        }
    }

    background: Item {
        implicitHeight: 36
        DropShadow {
            objectName: "buttonShadow"
            anchors.fill: fill
            source: fill
            visible: control.enabled || opacity > 0
            opacity: control.enabled ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            horizontalOffset: 0
            verticalOffset: 4
            radius: 8
            samples: 17
            color: Qt.rgba(0x4F / 255, 0x46 / 255, 0xE5 / 255, 0.25)
        }
        Rectangle {
            id: fill
            objectName: "buttonFill"
            anchors.fill: parent
            radius: control.radius
            opacity: control.down ? 0.88 : 1
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: control.enabled ? Color.hex("4F46E5") : Color.hex("D1D5DB")
                    Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                }
                GradientStop {
                    position: 1
                    color: control.enabled ? Color.hex("4338CA") : Color.hex("D1D5DB")
                    Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: control.radius + 3
            color: "transparent"
            border.color: Color.hex("4F46E5")
            border.width: 2
            opacity: 0.6
            visible: control.visualFocus
        }
    }
}
