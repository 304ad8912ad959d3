pragma Singleton
import QtQuick

// The desktop's semantic colours the feedback sheet draws with. The values are the style
// kit's; the kit itself cannot be imported by a singleton of its module. Tones (a goal's
// outcome, the progress) come from ORVNEStyle.systemColor.
QtObject {
    // The sheet's ground (a light material), the fill of secondary buttons, separators and
    // the ground of text being edited.
    readonly property color material: "#F3F3F5"
    readonly property color secondaryFill: Qt.rgba(0.47, 0.47, 0.5, 0.16)
    readonly property color separator: Qt.rgba(0, 0, 0, 0.18)
    readonly property color textBackground: "#FFFFFF"
}
