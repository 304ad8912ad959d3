import QtQuick
import Qt5Compat.GraphicalEffects

// A drop shadow (or glow) blurred live by shaders, as the soft shadows and the orb's glow use
// it where the scene is drawn with them. It sits in a file of its own and is loaded only by
// its address (ORVNEStyle.liveDropShadow, as a Loader's source), never by name: the graphical
// effects module is then loaded only where shaders run, not at every start.
DropShadow {
    horizontalOffset: 0
    verticalOffset: 0
    radius: 0
    samples: 2 * radius + 1
    transparentBorder: true
}
