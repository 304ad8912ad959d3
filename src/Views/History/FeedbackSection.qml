import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Orvane

// One block of coaching feedback: a header that opens and closes it, and its text while
// open. Every section starts closed.
ColumnLayout {
    id: section
    property string icon
    property string title
    property string content
    property bool expanded: false
    // Tells the list which item took the keyboard focus, so it can scroll to it.
    signal focused(Item item)
    spacing: 8

    T.AbstractButton {
        id: header
        objectName: "sectionHeader"
        Layout.fillWidth: true
        implicitHeight: headerRow.implicitHeight + 4
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: section.title
        Accessible.onPressAction: header.clicked()
        onClicked: section.expanded = !section.expanded
        onActiveFocusChanged: if (activeFocus) section.focused(header)
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()

        background: Rectangle {
            radius: 4
            color: "transparent"
            border.width: header.visualFocus ? 2 : 0
            border.color: ORVNEStyle.colors.accent
        }
        contentItem: RowLayout {
            id: headerRow
            spacing: 8
            Item {
                implicitWidth: 16
                implicitHeight: 16
                SymbolImage {
                    anchors.centerIn: parent
                    symbol: section.icon
                    size: 12
                    color: ORVNEStyle.colors.accent
                }
            }
            Text {
                text: section.title
                font.pixelSize: 13
                font.weight: Font.Medium
                color: ORVNEStyle.semantic.label
                textFormat: Text.PlainText
            }
            Item { Layout.fillWidth: true }
            SymbolImage {
                objectName: "chevron"
                symbol: section.expanded ? "chevron.up" : "chevron.down"
                size: 10
                color: ORVNEStyle.semantic.secondaryLabel
            }
        }
    }

    // The text is made when the section first opens and kept while it closes and opens again.
    property bool everOpened: false
    onExpandedChanged: if (expanded) everOpened = true
    Loader {
        id: body
        Layout.fillWidth: true
        Layout.preferredHeight: section.expanded && item ? item.implicitHeight : 0
        active: section.expanded || section.everOpened
        visible: opacity > 0
        opacity: section.expanded ? 1 : 0
        transform: Translate { y: section.expanded ? 0 : -6; Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } } }
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Behavior on Layout.preferredHeight { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        sourceComponent: LongText {
            id: bodyText
            objectName: "sectionContent"
            leftPadding: 24
            text: section.content
            font.pixelSize: 13
            lineHeightMode: Text.FixedHeight
            lineHeight: fontMetrics.lineSpacing + 2
            color: ORVNEStyle.semantic.label
            wrapMode: Text.Wrap
            FontMetrics { id: fontMetrics; font: bodyText.font }
        }
    }
}
