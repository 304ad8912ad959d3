pragma Singleton
import QtQuick
import Orvane

// The application's visual vocabulary: fonts, colours, spacings, corner radius, the
// button styles and the tab transition's timing. Lengths are device-independent pixels.
QtObject {
    id: style

    readonly property QtObject fontSize: QtObject {
        readonly property real small: 12
        readonly property real body: 14
        readonly property real bodyLarge: 16
        readonly property real title: 20
        readonly property real largeTitle: 24
        readonly property real timer: 48
    }

    readonly property QtObject typography: QtObject {
        readonly property font heading1: Qt.font({ family: "Helvetica Neue", pixelSize: style.fontSize.largeTitle })
        readonly property font heading2: Qt.font({ family: "Helvetica Neue", pixelSize: style.fontSize.title })
        readonly property font heading3: Qt.font({ family: "Helvetica Neue", pixelSize: style.fontSize.bodyLarge })
        readonly property font body: Qt.font({ pixelSize: style.fontSize.body, weight: Font.Normal })
        readonly property font bodyLarge: Qt.font({ pixelSize: style.fontSize.bodyLarge, weight: Font.Normal })
        readonly property font caption: Qt.font({ pixelSize: style.fontSize.small, weight: Font.Normal })
        readonly property font emphasis: Qt.font({ pixelSize: style.fontSize.body, weight: Font.Medium })
        readonly property font sessionBody: Qt.font({ pixelSize: style.fontSize.body, weight: Font.Normal })
        readonly property font sessionBodyLarge: Qt.font({ pixelSize: style.fontSize.bodyLarge, weight: Font.Normal })
        readonly property font sessionCaption: Qt.font({ pixelSize: style.fontSize.small, weight: Font.Normal })
        readonly property font sessionEmphasis: Qt.font({ pixelSize: style.fontSize.body, weight: Font.Medium })
        // "Space Mono" when it is installed, else the desktop's monospaced family.
        readonly property font timerDisplay: Qt.font({
            family: Qt.fontFamilies().indexOf("Space Mono") >= 0 ? "Space Mono" : "monospace",
            pixelSize: style.fontSize.timer })
        readonly property font button: Qt.font({ pixelSize: style.fontSize.body, weight: Font.Medium })
        readonly property font form: Qt.font({ pixelSize: style.fontSize.body, weight: Font.Normal })
    }

    // Standard colours of this desktop's light appearance.
    readonly property QtObject system: QtObject {
        readonly property color white: "#FFFFFF"
        readonly property color black: "#000000"
        readonly property color blue: "#007AFF"
        readonly property color gray: "#8E8E93"
        readonly property color red: "#FF3B30"
        readonly property color green: "#34C759"
        readonly property color orange: "#FF9500"
        readonly property color yellow: "#FFCC00"
        readonly property color purple: "#AF52DE"
        readonly property color secondary: "#8A8A8E"
        readonly property color cyan: "#55BEF0"
        // Semantic colours: text and symbols at three levels of emphasis, hairlines,
        // the ground of text editors and of sheets.
        readonly property color label: Qt.rgba(0, 0, 0, 0.85)
        readonly property color tertiaryLabel: Qt.rgba(0, 0, 0, 0.26)
        readonly property color quaternaryLabel: Qt.rgba(0, 0, 0, 0.1)
        readonly property color separator: Qt.rgba(0, 0, 0, 0.1)
        readonly property color textBackground: "#FFFFFF"
        readonly property color material: "#F3F3F5"
    }

    // The desktop's semantic colours of the light appearance, for screens drawn in the
    // system's look rather than the style kit's.
    readonly property QtObject semantic: QtObject {
        readonly property color label: style.system.label
        readonly property color secondaryLabel: Qt.rgba(0, 0, 0, 0.5)
        readonly property color separator: style.system.separator
        readonly property color controlBackground: style.system.white
        readonly property color textBackground: style.system.textBackground
    }

    // The desktop's text styles (pixel sizes): caption, body, headline, title 3, title 2.
    readonly property QtObject textStyle: QtObject {
        readonly property real caption: 10
        readonly property real body: 13
        readonly property real headline: 13
        readonly property real title3: 15
        readonly property real title2: 17
    }

    // A system colour by name: "green", "orange", "red", "yellow", "blue"; grey otherwise.
    // The one lookup for the tones the models name: a goal's outcome (goalStatusTone), a
    // tally, a progress.
    function systemColor(name) {
        switch (name) {
        case "green": return style.system.green
        case "orange": return style.system.orange
        case "red": return style.system.red
        case "yellow": return style.system.yellow
        case "blue": return style.system.blue
        default: return style.system.gray
        }
    }

    readonly property QtObject colors: QtObject {
        readonly property color background: style.system.white
        readonly property color primaryText: Color.hex("1C1C1E")
        readonly property color secondaryText: Color.hex("8E8E93")
        readonly property color accent: style.system.blue
        readonly property color success: Color.hex("34C759")
        readonly property color warning: Color.hex("FF9500")
        readonly property color border: Qt.rgba(style.system.gray.r, style.system.gray.g, style.system.gray.b, 0.3)
        readonly property color shadow: Qt.rgba(0, 0, 0, 0.1)
    }

    readonly property QtObject layout: QtObject {
        readonly property real spacingSmall: 8
        readonly property real spacingMedium: 16
        readonly property real spacingLarge: 24
        readonly property real cornerRadius: 8
        readonly property real padding: 16
    }

    // Button styles: the colours a StyledButton draws with. Both share padding, font,
    // corner radius and the pressed opacity.
    readonly property QtObject primaryButtonStyle: QtObject {
        readonly property string name: "primary"
        readonly property color foreground: style.system.white
        readonly property color background: style.colors.accent
        readonly property color outline: "transparent"
        readonly property real outlineWidth: 0
    }
    readonly property QtObject secondaryButtonStyle: QtObject {
        readonly property string name: "secondary"
        readonly property color foreground: style.colors.accent
        readonly property color background: style.colors.background
        readonly property color outline: style.colors.accent
        readonly property real outlineWidth: 1
    }
    readonly property real buttonHorizontalPadding: 16
    readonly property real buttonVerticalPadding: 10
    readonly property real pressedOpacity: 0.9
    readonly property int pressAnimationMs: 200

    // Keyboard focus: an accent ring just outside the focused control.
    readonly property color focusRingColor: Qt.rgba(style.system.blue.r, style.system.blue.g,
                                                    style.system.blue.b, 0.6)
    readonly property real focusRingWidth: 2
    readonly property real focusRingGap: 1

    // Gives `control` the keyboard focus and shows its ring, as a Tab that reached it would.
    // forceActiveFocus(Qt.TabFocusReason) alone leaves the reason of a control that has the
    // focus already, such as the one a closing sheet hands it back to: its ring stays off.
    function focusWithRing(control) {
        control.forceActiveFocus(Qt.TabFocusReason)
        control.focusReason = Qt.TabFocusReason
    }

    // Alerts and menus.
    readonly property real alertWidth: 340
    readonly property real alertCornerRadius: 12
    readonly property color modalDim: Qt.rgba(0, 0, 0, 0.2)
    readonly property real menuCornerRadius: 6

    // Changing tabs: 0.3 s ease-in-out; the new tab moves in from the trailing edge and
    // the old one out towards the leading edge, both fading.
    readonly property int tabAnimationMs: 300

    function tabIdentity(index) { return "tab-" + index }

    // How an editor wraps `text`: at words, or anywhere once the text holds a word too long
    // for any line (wrapped at words, such a word takes time growing with the square of its
    // length). Texts shown rather than edited go through LongText.
    function editorWrapMode(text) {
        return TextPieces.hasLongWord(text) ? TextEdit.WrapAnywhere : TextEdit.Wrap
    }

    // Bundled symbol images by name ("gear", "eye", "eye.slash", ...).
    function icon(name) { return "qrc:/qt/qml/Orvane/Resources/icons/" + name + ".svg" }
    readonly property url appIcon: "qrc:/qt/qml/Orvane/Resources/AppIcon.svg"
    // A live DropShadow (LiveDropShadow.qml), for a Loader's source where shaders run.
    readonly property url liveDropShadow: "qrc:/qt/qml/Orvane/Styling/LiveDropShadow.qml"
}
