import QtQuick
import QtQuick.Layouts
import Orvane

// What an editor tells the user about its limit (EditorText.notice): a warning sign and the
// sentences, shown only while there is something to say.
RowLayout {
    id: notice
    property string text
    objectName: "editorNotice"
    visible: text !== ""
    spacing: 6

    SymbolImage {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        symbol: "exclamationmark.triangle.fill"
        size: 12
        color: ORVNEStyle.colors.warning
    }
    StyledText {
        objectName: "editorNoticeText"
        Layout.fillWidth: true
        text: notice.text
        font: ORVNEStyle.typography.caption
        color: ORVNEStyle.colors.primaryText
        wrapMode: Text.Wrap
    }
}
