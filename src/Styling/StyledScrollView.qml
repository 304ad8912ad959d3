import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A vertically scrolling area. Whenever its content is taller than the area, a scroll bar
// stays on screen at the trailing edge, so nothing is cut off unseen; and a control that
// takes keyboard focus inside it is scrolled into view.
ScrollView {
    id: view
    contentWidth: availableWidth
    clip: true
    readonly property bool overflows: contentHeight > availableHeight + 0.5

    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical: ScrollBar {
        objectName: "verticalScrollBar"
        parent: view
        x: view.mirrored ? 0 : view.width - width
        y: view.topPadding
        height: view.availableHeight
        active: view.overflows
        policy: view.overflows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        padding: 2
        contentItem: Rectangle {
            implicitWidth: 6
            implicitHeight: 40
            radius: 3
            color: ORVNEStyle.colors.secondaryText
            opacity: parent.pressed ? 0.8 : 0.5
        }
        background: Rectangle {
            implicitWidth: 10
            color: Qt.rgba(0, 0, 0, 0.03)
        }
    }

    // Scrolls a newly focused control inside the area fully into view.
    Connections {
        target: view.Window.window
        function onActiveFocusItemChanged() {
            const flickable = view.contentItem
            const focused = view.Window.window ? view.Window.window.activeFocusItem : null
            if (!focused || !flickable || !view.overflows)
                return
            let ancestor = focused.parent
            while (ancestor && ancestor !== flickable.contentItem)
                ancestor = ancestor.parent
            if (!ancestor)
                return
            const margin = ORVNEStyle.layout.spacingSmall
            const top = focused.mapToItem(flickable.contentItem, 0, 0).y - margin
            const bottom = top + focused.height + 2 * margin
            if (top < flickable.contentY)
                flickable.contentY = Math.max(0, top)
            else if (bottom > flickable.contentY + flickable.height)
                flickable.contentY = Math.min(flickable.contentHeight - flickable.height,
                                              bottom - flickable.height)
        }
    }
}
