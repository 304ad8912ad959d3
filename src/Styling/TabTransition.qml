import QtQuick
import Orvane

// Hosts one tab's screen. When its tab is chosen it fades in while moving in from the
// trailing edge; when another tab is chosen it fades out towards the leading edge.
// Its identity is "tab-" followed by the index.
Item {
    id: host
    required property int tabIndex
    required property int selectedIndex
    default property alias content: holder.data
    readonly property bool isSelected: tabIndex === selectedIndex
    objectName: ORVNEStyle.tabIdentity(tabIndex)
    clip: true

    visible: isSelected || leaving.running
    onIsSelectedChanged: {
        if (isSelected) {
            leaving.stop()
            entering.restart()
        } else {
            entering.stop()
            leaving.restart()
        }
    }

    Item {
        id: holder
        width: host.width
        height: host.height
    }

    ParallelAnimation {
        id: entering
        NumberAnimation { target: holder; property: "x"; from: host.width; to: 0
                          duration: ORVNEStyle.tabAnimationMs; easing.type: Easing.InOutQuad }
        NumberAnimation { target: holder; property: "opacity"; from: 0; to: 1
                          duration: ORVNEStyle.tabAnimationMs; easing.type: Easing.InOutQuad }
    }
    ParallelAnimation {
        id: leaving
        NumberAnimation { target: holder; property: "x"; from: 0; to: -host.width
                          duration: ORVNEStyle.tabAnimationMs; easing.type: Easing.InOutQuad }
        NumberAnimation { target: holder; property: "opacity"; from: 1; to: 0
                          duration: ORVNEStyle.tabAnimationMs; easing.type: Easing.InOutQuad }
        onFinished: { holder.x = 0; holder.opacity = 1 }
    }
}
