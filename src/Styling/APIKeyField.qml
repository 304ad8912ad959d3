import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The API key's label, its masked field and the eye button that shows or hides the key,
// bound to an API-key entry (onboarding's or Settings'). The field is named by its label,
// "API Key", and is read as a password text: a screen reader never hears the key.
ColumnLayout {
    id: keyEntry
    // The entry the field edits: its apiKey, isAPIKeyVisible, eyeIcon and
    // toggleKeyVisibility().
    required property QtObject entry
    // Onboarding's look: black text in a black outline of radius 6 that turns blue with
    // focus. Otherwise the kit's rounded field, its outline accent and thicker with focus.
    property bool outlined: false
    property color eyeTint: ORVNEStyle.system.secondary
    spacing: 12

    // Gives the key field the keyboard, and shows it.
    function focusField() {
        ORVNEStyle.focusWithRing(keyField)
    }

    StyledText {
        id: apiKeyLabel
        text: qsTr("API Key")
        font.pixelSize: ORVNEStyle.fontSize.body
        font.weight: Font.Medium
        color: ORVNEStyle.colors.primaryText
        textFormat: Text.PlainText
    }
    RowLayout {
        Layout.fillWidth: true
        SecretField {
            id: keyField
            objectName: "apiKeyField"
            Layout.fillWidth: true
            accessibleName: apiKeyLabel.text
            placeholderText: qsTr("Enter your Gemini API key")
            placeholderTextColor: ORVNEStyle.colors.secondaryText
            text: keyEntry.entry.apiKey
            onTextEdited: keyEntry.entry.apiKey = text
            revealed: keyEntry.entry.isAPIKeyVisible
            font: ORVNEStyle.typography.body
            color: keyEntry.outlined ? ORVNEStyle.system.black : ORVNEStyle.colors.primaryText
            selectByMouse: true
            padding: 6
            background: Rectangle {
                objectName: "apiKeyOutline"
                implicitHeight: 30
                radius: 6
                color: ORVNEStyle.colors.background
                border.width: keyField.activeFocus && !keyEntry.outlined ? 2 : 1
                border.color: keyEntry.outlined
                              ? (keyField.activeFocus ? ORVNEStyle.system.blue : ORVNEStyle.system.black)
                              : (keyField.activeFocus ? ORVNEStyle.colors.accent : Qt.rgba(0, 0, 0, 0.2))
            }
        }
        IconButton {
            objectName: "eyeButton"
            symbol: keyEntry.entry.eyeIcon
            tint: keyEntry.eyeTint
            Accessible.name: keyEntry.entry.isAPIKeyVisible ? qsTr("Hide API key")
                                                            : qsTr("Show API key")
            onClicked: keyEntry.entry.toggleKeyVisibility()
        }
    }
}
