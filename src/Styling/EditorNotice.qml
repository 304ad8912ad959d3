import QtQuick
import QtQuick.Layouts
import Orvane

// What an editor tells the user about its limit (an EditorText's notices), shown only while
// there is something to say: how much of a longer text is kept after what the editor shows,
// how that part begins, and "Remove the Rest" to let it go (the keyboard then stays in the
// editor, whose undo brings the rest back); and, told to a screen reader as an alert is, that
// part of a paste was left out, each time anew.
ColumnLayout {
    id: notice
    property EditorText editorText
    objectName: "editorNotice"
    visible: editorText !== null && editorText.notice !== ""
    spacing: 6

    RowLayout {
        objectName: "editorKeptNotice"
        Layout.fillWidth: true
        visible: keptText.text !== ""
        spacing: 6

        SymbolImage {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            symbol: "exclamationmark.triangle.fill"
            size: 12
            color: ORVNEStyle.colors.warning
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            StyledText {
                id: keptText
                objectName: "editorKeptText"
                Layout.fillWidth: true
                text: notice.editorText ? notice.editorText.keptNotice : ""
                font: ORVNEStyle.typography.caption
                color: ORVNEStyle.colors.primaryText
                wrapMode: Text.Wrap
            }
            StyledText {
                objectName: "editorKeptPreview"
                Layout.fillWidth: true
                text: notice.editorText ? notice.editorText.keptPreview : ""
                font: ORVNEStyle.typography.caption
                color: ORVNEStyle.colors.secondaryText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        BorderedButton {
            id: dropButton
            objectName: "dropKeptButton"
            Layout.alignment: Qt.AlignTop
            small: true
            text: qsTr("Remove the Rest")
            onClicked: {
                // The button goes with the rest: the keyboard goes on in the editor.
                if (notice.editorText.editor)
                    notice.editorText.editor.forceActiveFocus()
                notice.editorText.dropKept()
            }
        }
    }

    RowLayout {
        id: cutNotice
        objectName: "editorCutNotice"
        // A screen reader announces an alert as it appears, not when its words change: a cut
        // told again hides the notice for an instant (never drawn) and shows it anew.
        property bool retelling: false
        Layout.fillWidth: true
        visible: cutText.text !== "" && !retelling
        spacing: 6
        Accessible.role: Accessible.AlertMessage
        Accessible.name: cutText.text

        Connections {
            target: notice.editorText
            function onCutToldAgain() {
                cutNotice.retelling = true
                cutNotice.retelling = false
            }
        }

        SymbolImage {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            symbol: "exclamationmark.triangle.fill"
            size: 12
            color: ORVNEStyle.colors.warning
        }
        StyledText {
            id: cutText
            objectName: "editorCutText"
            Layout.fillWidth: true
            text: notice.editorText ? notice.editorText.cutNotice : ""
            font: ORVNEStyle.typography.caption
            color: ORVNEStyle.colors.primaryText
            wrapMode: Text.Wrap
        }
    }
}
