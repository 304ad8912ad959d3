import QtQuick
import QtQuick.Layouts
import Orvane

// Above the window's content for as long as the data store cannot save: what failed and why,
// the finished sessions kept until they can be saved, and Try Again.
Rectangle {
    id: banner
    objectName: "storeFailureBanner"
    required property StoreStatus status
    visible: status.failing
    implicitHeight: visible ? row.implicitHeight + 2 * ORVNEStyle.layout.spacingSmall + 1 : 0
    color: Qt.rgba(ORVNEStyle.colors.warning.r, ORVNEStyle.colors.warning.g,
                   ORVNEStyle.colors.warning.b, 0.14)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: status.noticeTitle
    Accessible.description: status.noticeText

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: ORVNEStyle.layout.spacingMedium
        anchors.rightMargin: ORVNEStyle.layout.spacingMedium
        spacing: ORVNEStyle.layout.spacingMedium

        SymbolImage {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            symbol: "exclamationmark.triangle.fill"
            size: 18
            color: ORVNEStyle.colors.warning
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            StyledText {
                objectName: "storeFailureTitle"
                Layout.fillWidth: true
                text: banner.status.noticeTitle
                font.pixelSize: ORVNEStyle.textStyle.body
                font.weight: Font.DemiBold
                color: ORVNEStyle.colors.primaryText
                wrapMode: Text.Wrap
            }
            StyledText {
                objectName: "storeFailureText"
                Layout.fillWidth: true
                text: banner.status.noticeText
                font.pixelSize: ORVNEStyle.textStyle.body
                color: ORVNEStyle.colors.primaryText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            }
        }
        BorderedButton {
            objectName: "storeTryAgainButton"
            Layout.alignment: Qt.AlignVCenter
            // While the store is tried, the button says so and cannot be pressed again.
            enabled: !banner.status.trying
            text: banner.status.trying ? qsTr("Trying…") : qsTr("Try Again")
            onClicked: banner.status.retry()
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: ORVNEStyle.colors.border
    }
}
