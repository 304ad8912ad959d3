import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A vertically scrolling area. Whenever its content is taller than the area, a scroll bar
// stays on screen at the trailing edge, so nothing is cut off unseen; and a control that
// takes keyboard focus inside it is scrolled into view.
//
// An item in the content that is to be seen whole whenever the focus is anywhere in it (a
// calendar, a field in a scrolling box of its own) declares `property bool revealedWhole:
// true`.
ScrollView {
    id: view
    contentWidth: availableWidth
    clip: true
    readonly property bool overflows: contentHeight > availableHeight + 0.5
    // The room kept above and below a control scrolled into view.
    property real revealMargin: ORVNEStyle.layout.spacingSmall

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

    // Scrolls so that `item`, which lies in the content, is in view with `revealMargin`
    // around it.
    function reveal(item) {
        const flickable = view.contentItem
        if (!item || !flickable)
            return
        const top = item.mapToItem(flickable.contentItem, 0, 0).y - revealMargin
        const bottom = top + item.height + 2 * revealMargin
        const first = flickable.originY
        const last = Math.max(first, flickable.originY + flickable.contentHeight - flickable.height)
        if (top < flickable.contentY)
            flickable.contentY = Math.max(first, top)
        else if (bottom > flickable.contentY + flickable.height)
            flickable.contentY = Math.min(last, bottom - flickable.height)
    }

    // Scrolls a newly focused control inside the area fully into view.
    Connections {
        target: view.Window.window
        function onActiveFocusItemChanged() {
            const flickable = view.contentItem
            const focused = view.Window.window ? view.Window.window.activeFocusItem : null
            if (!focused || !flickable || !view.overflows)
                return
            let target = focused
            let ancestor = focused.parent
            while (ancestor && ancestor !== flickable.contentItem) {
                if (ancestor.revealedWhole === true)
                    target = ancestor
                ancestor = ancestor.parent
            }
            if (ancestor)
                view.reveal(target)
        }
    }
}
