import QtQuick
import Orvane

// The countdown as a glowing disc: the elapsed fraction sets its size, brightness, glow
// and colour (orange while paused), and the disc swells and shrinks gently. The pulse
// only runs while the orb can be seen.
Item {
    id: orb
    property real progress: 0
    property bool isActive: false
    property bool isPaused: false
    readonly property alias model: orbModel
    readonly property color orbColor: ORVNEStyle.system[orbModel.colorName]
    // Its tab shown and its window neither hidden nor minimised.
    readonly property bool onScreen: visible && Window.visibility !== Window.Hidden
                                     && Window.visibility !== Window.Minimized

    // The disc as drawn: it moves by half pixels, so the layout around the orb is not worked
    // out again at every second of the countdown.
    implicitWidth: drawnSize
    implicitHeight: drawnSize

    GlowingOrbModel {
        id: orbModel
        progress: orb.progress
        isActive: orb.isActive
        isPaused: orb.isPaused
    }
    Component.onCompleted: orbModel.appear()

    // The sizes as drawn, to the half pixel: the glow is blurred again only when they move.
    readonly property real drawnSize: Math.max(0, Math.round(orbModel.orbSize * 2) / 2)
    readonly property real drawnGlow: Math.max(0, Math.round(orbModel.glowRadius))
    // The brightness as drawn, in steps of one colour level: a countdown moves it by far less
    // than a level a second, and the disc is drawn again only when it visibly changes.
    readonly property real drawnIntensity: Math.round(orbModel.glowIntensity * 255) / 255

    // Where the scene is drawn with shaders, the glow is blurred live as the disc's drop
    // shadow; the software renderer runs no shaders, and draws the same disc and glow from an
    // image blurred once for each look (colour, size and glow radius).
    readonly property bool glowFromImage: GraphicsInfo.api === GraphicsInfo.Software
    readonly property bool glowLive: GraphicsInfo.api !== GraphicsInfo.Software
                                     && GraphicsInfo.api !== GraphicsInfo.Unknown

    // The main disc with its glow, drawn at the glow intensity.
    Item {
        id: disc
        objectName: "orbDisc"
        // Room around the disc for its glow.
        readonly property real margin: orb.drawnGlow + 2
        anchors.centerIn: parent
        width: orb.drawnSize + 2 * margin
        height: width
        // The pulse moves the disc's edge by whole pixels, so a frame is drawn only when
        // the disc visibly changes size (a few times a second, not at every animation tick).
        scale: pulse.scale
        opacity: orb.drawnIntensity
        // The live disc and glow overlap: one layer, so that the opacity applies to the whole.
        layer.enabled: orb.glowLive
        layer.smooth: true

        Loader {
            objectName: "orbLiveGlow"
            anchors.fill: parent
            active: orb.glowLive
            sourceComponent: Item {
                Rectangle {
                    id: discShape
                    anchors.centerIn: parent
                    width: orb.drawnSize
                    height: width
                    radius: width / 2
                    color: orb.orbColor
                    antialiasing: true
                }
                Loader {
                    anchors.fill: discShape
                    source: ORVNEStyle.liveDropShadow
                    onLoaded: {
                        item.source = discShape
                        item.radius = Qt.binding(() => orb.drawnGlow)
                        item.color = Qt.binding(() => orb.orbColor)
                        item.cached = true
                    }
                }
            }
        }
        Loader {
            anchors.centerIn: parent
            active: orb.glowFromImage
            sourceComponent: GlowImage {
                objectName: "orbGlow"
                color: orb.orbColor
                shapeWidth: orb.drawnSize
                shapeHeight: orb.drawnSize
                cornerRadius: orb.drawnSize / 2
                radius: orb.drawnGlow
                drawsShape: true
            }
        }
    }

    // The highlight: up and to the left of the centre; it does not pulse.
    Item {
        id: highlight
        objectName: "orbHighlight"
        readonly property color color: Qt.rgba(1, 1, 1, 0.3)
        width: orb.drawnSize * 0.6
        height: width
        x: (orb.width - width) / 2 - orb.drawnSize * 0.1
        y: (orb.height - height) / 2 - orb.drawnSize * 0.1
        opacity: orb.drawnIntensity

        Rectangle {
            anchors.fill: parent
            visible: !orb.glowFromImage
            radius: width / 2
            color: highlight.color
            antialiasing: true
        }
        // The software renderer draws a round Rectangle as corner images with fills between
        // them: under the orb's scale their edges part and show as a cross. In a layer they
        // meet, but the layer draws the highlight's fractional size onto whole pixels a little
        // larger than its texture holds, which cuts the disc flat at its right and bottom.
        // There the disc is drawn from one image, as the orb's own disc is: a glow of no
        // radius is the disc alone.
        Loader {
            anchors.centerIn: parent
            active: orb.glowFromImage
            sourceComponent: GlowImage {
                color: highlight.color
                shapeWidth: highlight.width
                shapeHeight: highlight.height
                cornerRadius: highlight.width / 2
                radius: 0
            }
        }
    }

    // Swells to 1.05 and back, 2 s each way, while pulsing; settles back to 1 with an
    // ease-out when the pulse stops; holds still while the orb cannot be seen.
    OrbPulse {
        id: pulse
        objectName: "orbPulse"
        pulsing: orbModel.pulsing
        settleDuration: orbModel.pulseStopDuration
        running: orb.onScreen
        size: orb.drawnSize
    }
}
