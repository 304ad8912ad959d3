import QtQuick
import Orvane

// A borderless button that shows only a symbol. It has no text, so give it an
// `Accessible.name` that says what it does.
ButtonBase {
    id: control
    property string symbol
    property real symbolSize: 18
    property color tint: ORVNEStyle.colors.secondaryText

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    padding: 4
    focusPolicy: Qt.StrongFocus
    opacity: (down ? ORVNEStyle.pressedOpacity : 1.0) * (enabled ? 1.0 : 0.5)

    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (control.enabled) control.clicked()

    contentItem: SymbolImage {
        symbol: control.symbol
        size: control.symbolSize
        color: control.tint
    }
    background: Item {
        implicitWidth: 26
        implicitHeight: 26
        FocusFrame { target: control; controlRadius: 4 }
    }
}
