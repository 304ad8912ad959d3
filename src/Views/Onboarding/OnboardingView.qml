import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// First run: a welcome screen and a set-up screen under a page indicator.
Rectangle {
    id: view
    objectName: "onboardingView"
    color: ORVNEStyle.colors.background
    signal finished()

    property alias flow: flow
    OnboardingModel {
        id: flow
        objectName: "onboardingModel"
        server: app.server
        onFinished: view.finished()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Row {
            objectName: "pageDots"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: ORVNEStyle.layout.spacingMedium
            spacing: 8
            Repeater {
                model: 2
                Rectangle {
                    required property int index
                    objectName: "pageDot" + index
                    width: 8
                    height: 8
                    radius: 4
                    color: (flow.currentScreen, flow.isDotActive(index)) ? ORVNEStyle.colors.accent : ORVNEStyle.colors.border
                    Behavior on color { ColorAnimation { duration: 250 } }
                }
            }
        }

        Item {
            id: screenArea
            objectName: "screenArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            WelcomeScreen {
                id: welcome
                anchors.fill: parent
                visible: opacity > 0
                opacity: flow.shownScreen === 0 ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            }
            SetupScreen {
                id: setup
                anchors.fill: parent
                flow: flow
                visible: opacity > 0
                opacity: flow.shownScreen === 1 ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                // Again once it is seen, in case the screen was not yet shown at the change.
                onVisibleChanged: if (visible && flow.shownScreen === 1) focusFirstControl()
            }
        }

        RowLayout {
            objectName: "navigationBar"
            Layout.fillWidth: true
            Layout.leftMargin: ORVNEStyle.layout.spacingMedium
            Layout.rightMargin: ORVNEStyle.layout.spacingMedium
            Layout.bottomMargin: ORVNEStyle.layout.spacingMedium
            SecondaryButton {
                objectName: "backButton"
                visible: flow.showsBack
                text: qsTr("Back")
                onClicked: flow.back()
            }
            Item { Layout.fillWidth: true }
            PrimaryButton {
                id: forwardButton
                objectName: "forwardButton"
                text: flow.forwardTitle
                enabled: flow.canGoForward
                onClicked: flow.forward()
            }
        }
    }

    // Each screen, as it comes on screen, gives the keyboard its first control and shows it:
    // "Next" on the welcome screen, the key field on the set-up screen.
    function focusFirstControl() {
        if (flow.shownScreen === 1)
            setup.focusFirstControl()
        else
            ORVNEStyle.focusWithRing(forwardButton)
    }
    Component.onCompleted: focusFirstControl()
    Connections {
        target: flow
        function onCurrentScreenChanged() { view.focusFirstControl() }
    }

    AlertDialog {
        objectName: "setupCompleteAlert"
        titleText: qsTr("Setup Complete")
        messageText: flow.alertMessage
        buttonText: qsTr("Start Using ORVNE")
        visible: flow.showingAPIKeyAlert
        onButtonClicked: flow.finish()
    }
}
