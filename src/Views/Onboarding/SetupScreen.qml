import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// Onboarding's second screen: switching on the browser extension, and the API key.
StyledScrollView {
    id: screen
    objectName: "setupScreen"
    required property OnboardingModel flow

    // The keyboard to the first control, the key field.
    function focusFirstControl() {
        keyEntry.focusField()
    }

    ColumnLayout {
        width: screen.availableWidth
        spacing: ORVNEStyle.layout.spacingLarge

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: ORVNEStyle.layout.spacingMedium
            spacing: ORVNEStyle.layout.spacingSmall
            StyledText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Complete Setup")
                font: ORVNEStyle.typography.heading1
                color: ORVNEStyle.colors.primaryText
                textFormat: Text.PlainText
            }
            StyledText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Configure the browser extension and AI to start focusing")
                font: ORVNEStyle.typography.body
                color: ORVNEStyle.colors.secondaryText
                textFormat: Text.PlainText
            }
        }

        CardStyle {
            objectName: "extensionCard"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(screen.availableWidth - 2 * ORVNEStyle.layout.spacingMedium, 640)
            Layout.preferredHeight: extensionColumn.implicitHeight + 2 * padding
            shadowColor: Qt.rgba(0, 0, 0, 0.05)
            shadowBlur: 8
            ColumnLayout {
                id: extensionColumn
                width: parent.width
                spacing: ORVNEStyle.layout.spacingMedium
                RowLayout {
                    SymbolImage { symbol: "globe"; size: 16; color: ORVNEStyle.system.blue }
                    StyledText {
                        text: qsTr("Browser Extension Setup")
                        font: ORVNEStyle.typography.heading3
                        color: ORVNEStyle.colors.primaryText
                        textFormat: Text.PlainText
                    }
                    Item { Layout.fillWidth: true }
                }
                ColumnLayout {
                    spacing: ORVNEStyle.layout.spacingSmall
                    Repeater {
                        model: [
                            { number: "1.", text: qsTr("Open your browser (Chromium or Firefox)") },
                            { number: "2.", text: qsTr("Open its extensions page (chrome://extensions or about:addons)") },
                            { number: "3.", text: qsTr("Find ORVNEExtension in the list") },
                            { number: "4.", text: qsTr("Switch it on (✓) to enable it") }
                        ]
                        RowLayout {
                            required property var modelData
                            StyledText {
                                Layout.preferredWidth: 20
                                text: modelData.number
                                font: ORVNEStyle.typography.emphasis
                                color: ORVNEStyle.colors.accent
                                textFormat: Text.PlainText
                            }
                            StyledText {
                                text: modelData.text
                                font: ORVNEStyle.typography.body
                                color: ORVNEStyle.colors.primaryText
                                textFormat: Text.PlainText
                            }
                            Item { Layout.fillWidth: true }
                        }
                    }
                }
            }
        }

        CardStyle {
            objectName: "aiCard"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(screen.availableWidth - 2 * ORVNEStyle.layout.spacingMedium, 640)
            Layout.preferredHeight: aiColumn.implicitHeight + 2 * padding
            Layout.bottomMargin: ORVNEStyle.layout.spacingMedium
            shadowColor: Qt.rgba(0, 0, 0, 0.05)
            shadowBlur: 8
            ColumnLayout {
                id: aiColumn
                width: parent.width
                spacing: ORVNEStyle.layout.spacingMedium
                RowLayout {
                    SymbolImage { symbol: "brain.head.profile"; size: 16; color: ORVNEStyle.system.purple }
                    StyledText {
                        text: qsTr("Gemini AI Configuration")
                        font: ORVNEStyle.typography.heading3
                        color: ORVNEStyle.colors.primaryText
                        textFormat: Text.PlainText
                    }
                    Item { Layout.fillWidth: true }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    APIKeyField {
                        id: keyEntry
                        Layout.fillWidth: true
                        entry: screen.flow
                        outlined: true
                        eyeTint: ORVNEStyle.colors.secondaryText
                    }
                    SecondaryButton {
                        objectName: "keyPageButton"
                        Layout.minimumWidth: 130
                        icon.source: ORVNEStyle.icon("link")
                        text: qsTr("Get Free API Key")
                        onClicked: screen.flow.openKeyPage()
                    }
                    StyledText {
                        Layout.fillWidth: true
                        text: qsTr("Click the button above to open the Gemini page. Press Get Gemini API, and if it asks, just make or pick a project. You'll then see your key—copy it and paste it here. This key lets the app connect to Gemini to power the AI features. Don't worry, the key stays safe on this computer in the system keyring.")
                        font: ORVNEStyle.typography.caption
                        color: ORVNEStyle.colors.secondaryText
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                    RowLayout {
                        objectName: "keyringWaiting"
                        Layout.fillWidth: true
                        visible: screen.flow.isWaitingForKeyring
                        spacing: ORVNEStyle.layout.spacingSmall
                        BusyIndicator {
                            Layout.preferredWidth: 18
                            Layout.preferredHeight: 18
                            padding: 0
                            palette.dark: ORVNEStyle.colors.accent
                            running: parent.visible
                        }
                        StyledText {
                            objectName: "keyringWaitingText"
                            Layout.fillWidth: true
                            text: screen.flow.waitingText
                            font: ORVNEStyle.typography.caption
                            color: ORVNEStyle.colors.secondaryText
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                        }
                    }
                    LongText {
                        objectName: "setupError"
                        Layout.fillWidth: true
                        visible: screen.flow.errorText !== ""
                        text: screen.flow.errorText
                        font: ORVNEStyle.typography.caption
                        color: ORVNEStyle.system.red
                        wrapMode: Text.Wrap
                    }
                    SecondaryButton {
                        objectName: "continueWithoutKeyButton"
                        visible: screen.flow.canContinueWithoutKey
                        enabled: !screen.flow.isWaitingForKeyring
                        text: qsTr("Continue Without Key")
                        onClicked: screen.flow.continueWithoutKey()
                    }
                }
            }
        }
    }
}
