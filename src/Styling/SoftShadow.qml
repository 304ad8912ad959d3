import QtQuick
import Orvane

// The soft shadow (or glow) of a rounded rectangle, laid over the rectangle's own place
// (anchors.fill: the shape) and drawn behind it. Where the scene is drawn with shaders it is
// a live DropShadow of `shape`, loaded only there; the software renderer runs no shaders, and
// draws the same shadow from an image blurred once for its size.
Item {
    id: shadow
    required property Item shape
    property real cornerRadius: 0
    property color color: "black"
    // As DropShadow's radius; samples are 2 × radius + 1.
    property int radius: 0
    property real horizontalOffset: 0
    property real verticalOffset: 0
    property bool cached: false

    readonly property bool live: GraphicsInfo.api !== GraphicsInfo.Software
                                 && GraphicsInfo.api !== GraphicsInfo.Unknown

    Loader {
        anchors.fill: parent
        active: shadow.live
        source: ORVNEStyle.liveDropShadow
        onLoaded: {
            item.source = Qt.binding(() => shadow.shape)
            item.horizontalOffset = Qt.binding(() => shadow.horizontalOffset)
            item.verticalOffset = Qt.binding(() => shadow.verticalOffset)
            item.radius = Qt.binding(() => shadow.radius)
            item.color = Qt.binding(() => shadow.color)
            item.cached = Qt.binding(() => shadow.cached)
        }
    }
    Loader {
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: Math.round(shadow.horizontalOffset)
        anchors.verticalCenterOffset: Math.round(shadow.verticalOffset)
        active: GraphicsInfo.api === GraphicsInfo.Software
        sourceComponent: GlowImage {
            color: shadow.color
            shapeWidth: shadow.width
            shapeHeight: shadow.height
            cornerRadius: shadow.cornerRadius
            radius: shadow.radius
        }
    }
}
