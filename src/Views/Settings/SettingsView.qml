import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The Settings tab: the classification server's state, the API key and what ORVNE does
// with both.
Rectangle {
    id: view
    objectName: "settingsView"
    color: ORVNEStyle.colors.background
    // True while the tab is on screen; every time it comes on screen the key is reloaded.
    property bool shown: true
    onShownChanged: if (shown) settings.loadAPIKey()
    Component.onCompleted: if (shown) settings.loadAPIKey()

    property alias settings: settings
    SettingsModel {
        id: settings
        objectName: "settingsModel"
        server: app.server
    }

    StyledScrollView {
        id: scroll
        anchors.fill: parent

        ColumnLayout {
            width: scroll.availableWidth
            spacing: ORVNEStyle.layout.spacingLarge

            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: ORVNEStyle.layout.spacingMedium
                spacing: ORVNEStyle.layout.spacingSmall
                StyledText {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Settings")
                    font: ORVNEStyle.typography.heading1
                    color: ORVNEStyle.colors.primaryText
                    textFormat: Text.PlainText
                }
                StyledText {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Configure your AI and server preferences")
                    font: ORVNEStyle.typography.body
                    color: ORVNEStyle.colors.secondaryText
                    textFormat: Text.PlainText
                }
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: false
                Layout.preferredWidth: Math.min(scroll.availableWidth - 2 * ORVNEStyle.layout.spacingMedium, 640)
                Layout.bottomMargin: ORVNEStyle.layout.spacingMedium
                spacing: 20

                SettingsGroup {
                    objectName: "serverGroup"
                    Layout.fillWidth: true
                    title: qsTr("Server Status")
                    ColumnLayout {
                        width: parent.width
                        spacing: 12
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            Rectangle {
                                objectName: "statusDot"
                                width: 8
                                height: 8
                                radius: 4
                                color: settings.isRunning ? ORVNEStyle.system.green : ORVNEStyle.system.red
                            }
                            StyledText {
                                objectName: "statusText"
                                text: settings.statusText
                                font.pixelSize: ORVNEStyle.fontSize.body
                                font.weight: Font.Medium
                                color: ORVNEStyle.colors.primaryText
                                textFormat: Text.PlainText
                            }
                            Item { Layout.fillWidth: true }
                            BorderedButton {
                                objectName: "restartButton"
                                visible: settings.isRunning
                                small: true
                                text: qsTr("Restart")
                                onClicked: settings.restart()
                            }
                            BorderedButton {
                                objectName: "startButton"
                                visible: !settings.isRunning
                                small: true
                                prominent: true
                                text: qsTr("Start")
                                onClicked: settings.start()
                            }
                        }
                        LongText {
                            objectName: "serverErrorText"
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            visible: settings.hasServerError
                            text: settings.serverError
                            font: ORVNEStyle.typography.caption
                            color: ORVNEStyle.system.red
                            wrapMode: Text.Wrap
                        }
                        StyledText {
                            Layout.bottomMargin: 8
                            text: qsTr("The classification server runs locally on port 3000")
                            font: ORVNEStyle.typography.caption
                            color: ORVNEStyle.system.secondary
                            textFormat: Text.PlainText
                        }
                    }
                }

                SettingsGroup {
                    objectName: "aiGroup"
                    Layout.fillWidth: true
                    title: qsTr("Gemini AI Configuration")
                    ColumnLayout {
                        width: parent.width
                        spacing: 12
                        APIKeyField {
                            Layout.topMargin: 8
                            Layout.fillWidth: true
                            entry: settings
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            BorderedButton {
                                objectName: "saveButton"
                                text: qsTr("Save API Key")
                                enabled: settings.canSave
                                prominent: true
                                onClicked: settings.saveAPIKey()
                            }
                            BorderedButton {
                                objectName: "getKeyButton"
                                text: qsTr("Get API Key")
                                onClicked: settings.openKeyPage()
                            }
                            Item { Layout.fillWidth: true }
                        }
                        RowLayout {
                            objectName: "keyringWaiting"
                            Layout.fillWidth: true
                            visible: settings.isWaitingForKeyring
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
                                text: settings.waitingText
                                font: ORVNEStyle.typography.caption
                                color: ORVNEStyle.system.secondary
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                            }
                        }
                        StyledText {
                            Layout.fillWidth: true
                            Layout.bottomMargin: 8
                            text: qsTr("Get your free API key from Google AI Studio. The key is stored securely on your device.")
                            font: ORVNEStyle.typography.caption
                            color: ORVNEStyle.system.secondary
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                        }
                    }
                }

                SettingsGroup {
                    objectName: "aboutGroup"
                    Layout.fillWidth: true
                    title: qsTr("About")
                    ColumnLayout {
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: [
                                qsTr("ORVNE uses AI to intelligently classify web content based on your session goals."),
                                qsTr("• Server runs locally for privacy"),
                                qsTr("• No data is sent to external servers except Gemini AI for classification"),
                                qsTr("• Your API key is stored securely in the system keyring")
                            ]
                            StyledText {
                                required property string modelData
                                required property int index
                                Layout.fillWidth: true
                                Layout.topMargin: index === 0 ? 8 : 0
                                Layout.bottomMargin: index === 3 ? 8 : 0
                                text: modelData
                                font: ORVNEStyle.typography.caption
                                color: ORVNEStyle.system.secondary
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                            }
                        }
                    }
                }
            }
        }
    }

    AlertDialog {
        objectName: "apiKeySavedAlert"
        titleText: qsTr("API Key Saved")
        messageText: qsTr("Your API key has been saved and the server will restart to use the new configuration.")
        buttonText: qsTr("OK")
        visible: settings.showingAPIKeyAlert
        onButtonClicked: settings.showingAPIKeyAlert = false
    }
    AlertDialog {
        objectName: "apiKeyNotSavedAlert"
        titleText: qsTr("API Key Not Saved")
        messageText: settings.saveError
        buttonText: qsTr("OK")
        visible: settings.saveError !== ""
        onButtonClicked: settings.saveError = ""
    }
}
