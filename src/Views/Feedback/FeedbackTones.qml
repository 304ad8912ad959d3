pragma Singleton
import QtQuick

// The standard colours the feedback sheet names by tone ("green", "orange", "red",
// "gray"), and the desktop's semantic colours it draws with. The values are the style
// kit's standard colours; the kit itself cannot be imported by a singleton of its module.
QtObject {
    readonly property color green: "#34C759"
    readonly property color orange: "#FF9500"
    readonly property color red: "#FF3B30"
    readonly property color gray: "#8E8E93"

    function color(tone) {
        switch (tone) {
        case "green": return green
        case "orange": return orange
        case "red": return red
        default: return gray
        }
    }
    // The sheet's ground (a light material), the fill of secondary buttons, separators and
    // the ground of text being edited.
    readonly property color material: "#F3F3F5"
    readonly property color secondaryFill: Qt.rgba(0.47, 0.47, 0.5, 0.16)
    readonly property color separator: Qt.rgba(0, 0, 0, 0.18)
    readonly property color textBackground: "#FFFFFF"
}
