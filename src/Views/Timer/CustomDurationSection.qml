import QtQuick
import QtQuick.Layouts
import Orvane

// The "Custom Duration" button and, while it is open, the minutes field with "Set" and
// the field's message.
ColumnLayout {
    id: section
    required property DurationChoice choice
    property bool inlineLayout: false
    spacing: ORVNEStyle.layout.spacingSmall

    SecondaryButton {
        objectName: "customDurationButton"
        Layout.alignment: Qt.AlignHCenter
        // The inline picker's takes the whole width; the sheet's label at most 200.
        Layout.fillWidth: section.inlineLayout
        Layout.preferredWidth: section.inlineLayout ? -1 : 200 + leftPadding + rightPadding
        text: qsTr("Custom Duration")
        icon.source: ORVNEStyle.icon("pencil")
        onClicked: section.choice.toggleCustomInput()
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        visible: section.choice.showCustomInput
        spacing: ORVNEStyle.layout.spacingSmall
        TextInputStyle {
            id: field
            objectName: "customDurationField"
            Layout.preferredWidth: 100
            placeholderText: qsTr("5-180")
            text: section.choice.customDuration
            onTextEdited: section.choice.customDuration = text
            Accessible.name: qsTr("Custom duration in minutes")
        }
        StyledText {
            text: qsTr("minutes")
            textFormat: Text.PlainText
            font: section.inlineLayout ? ORVNEStyle.typography.body : Qt.font({ pixelSize: 13 })
            color: ORVNEStyle.colors.secondaryText
        }
        PrimaryButton {
            objectName: "setCustomDurationButton"
            text: qsTr("Set")
            enabled: section.choice.customInputError === ""
            onClicked: section.choice.pressSet()
        }
    }

    StyledText {
        objectName: "customDurationMessage"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 4
        visible: section.choice.showCustomInput && section.choice.customInputError !== ""
        text: section.choice.customInputError
        textFormat: Text.PlainText
        font: section.inlineLayout ? ORVNEStyle.typography.form : ORVNEStyle.typography.caption
        color: ORVNEStyle.colors.warning
    }
}
