import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvane

// The Timer tab: every focus session starts and runs here. In set-up it shows the chosen
// duration and "Start Session", which leads through the duration and goal sheets; while a
// session runs it shows the countdown beside the orb with Pause/Resume and Stop, which
// opens the reflection sheet. The flow itself lives in the engine's Timer controller.
Rectangle {
    id: view
    objectName: "timerView"
    required property SessionViewModel sessionViewModel
    // True while the tab is on screen; each time it turns true the tab comes into view.
    property bool shown: true
    readonly property TimerScreenController controller: TimerFlow.controller(sessionViewModel)
    readonly property real selectedDuration: controller ? controller.selectedDuration : 0
    color: ORVNEStyle.colors.background
    Accessible.name: qsTr("Timer")

    // The orb's frame is 250 high, less where the window is too short for the layout around
    // it, so that each layout fits without scrolling; the orb is drawn to the frame's scale.
    // What lies around the orb: each layout's own parts, the timer display's margins and
    // time, and the spacer's gap and bottom padding below the layout.
    readonly property real orbFrameMaximum: 250
    readonly property real orbFrameMinimum: 140
    readonly property real displayExtra: 3 * ORVNEStyle.layout.spacingLarge + timeMetrics.height
    readonly property real belowLayout: ORVNEStyle.layout.spacingLarge + ORVNEStyle.layout.spacingMedium
    readonly property real setupOrbFrame: orbFrameFor(setupHeader.implicitHeight
        + ORVNEStyle.layout.spacingMedium + 3 * ORVNEStyle.layout.spacingLarge
        + startSessionButton.implicitHeight)
    readonly property real runningOrbFrame: orbFrameFor(ORVNEStyle.layout.spacingMedium
        + sessionTitle.implicitHeight + pauseSlot.implicitHeight
        + 4 * ORVNEStyle.layout.spacingLarge + controlRow.implicitHeight)
    function orbFrameFor(aroundInLayout) {
        const room = scroll.availableHeight - aroundInLayout - displayExtra - belowLayout
        return Math.max(orbFrameMinimum, Math.min(orbFrameMaximum, Math.floor(room)))
    }
    FontMetrics {
        id: timeMetrics
        font: ORVNEStyle.typography.timerDisplay
    }

    onShownChanged: if (controller) controller.shown = shown
    Component.onCompleted: if (controller) controller.shown = shown
    Component.onDestruction: if (controller) controller.shown = false

    StyledScrollView {
        id: scroll
        anchors.fill: parent

        ColumnLayout {
            width: scroll.availableWidth
            spacing: ORVNEStyle.layout.spacingLarge

            // Set-up layout.
            ColumnLayout {
                objectName: "setupLayout"
                Layout.alignment: Qt.AlignHCenter
                Layout.leftMargin: ORVNEStyle.layout.spacingMedium
                Layout.rightMargin: ORVNEStyle.layout.spacingMedium
                visible: view.controller.isSetupMode
                // A hidden layout takes no keys: a closing sheet hands the focus back to
                // the control that had it, which the other layout may have hidden by then.
                enabled: view.controller.isSetupMode
                spacing: ORVNEStyle.layout.spacingLarge

                ColumnLayout {
                    id: setupHeader
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: ORVNEStyle.layout.spacingMedium
                    spacing: ORVNEStyle.layout.spacingSmall
                    StyledText {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Session Setup")
                        textFormat: Text.PlainText
                        font: ORVNEStyle.typography.heading1
                        color: ORVNEStyle.colors.primaryText
                    }
                    StyledText {
                        Layout.alignment: Qt.AlignHCenter
                        text: qsTr("Configure your focus session and start orvane")
                        textFormat: Text.PlainText
                        font: ORVNEStyle.typography.body
                        color: ORVNEStyle.colors.secondaryText
                    }
                }

                Loader {
                    Layout.fillWidth: true
                    active: view.controller.isSetupMode
                    sourceComponent: timerDisplay
                }

                PrimaryButton {
                    id: startSessionButton
                    objectName: "startSessionButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: ORVNEStyle.layout.spacingLarge
                    Layout.minimumWidth: 140 + leftPadding + rightPadding
                    text: qsTr("Start Session")
                    icon.source: ORVNEStyle.icon("play.fill")
                    onClicked: view.controller.startSessionPressed()
                }
            }

            // Running layout.
            ColumnLayout {
                objectName: "runningLayout"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: ORVNEStyle.layout.spacingMedium
                Layout.leftMargin: ORVNEStyle.layout.spacingMedium
                Layout.rightMargin: ORVNEStyle.layout.spacingMedium
                visible: !view.controller.isSetupMode
                enabled: !view.controller.isSetupMode
                spacing: ORVNEStyle.layout.spacingLarge

                StyledText {
                    id: sessionTitle
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("⏱️ Session")
                    textFormat: Text.PlainText
                    font: ORVNEStyle.typography.heading1
                    color: ORVNEStyle.colors.primaryText
                }

                // Shown while paused; it grows and fades in, and shrinks and fades out. Its
                // place is kept while it is hidden, so Pause and Resume never move.
                Item {
                    id: pauseSlot
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: pausePill.implicitWidth
                    implicitHeight: pausePill.implicitHeight
                    Rectangle {
                        id: pausePill
                        objectName: "pausePill"
                        readonly property bool wanted: view.controller.isPaused
                        anchors.centerIn: parent
                        implicitWidth: pauseText.implicitWidth + 2 * ORVNEStyle.layout.spacingMedium
                        implicitHeight: pauseText.implicitHeight + 2 * ORVNEStyle.layout.spacingSmall
                        width: implicitWidth
                        height: implicitHeight
                        radius: ORVNEStyle.layout.cornerRadius
                        color: Qt.rgba(ORVNEStyle.colors.warning.r, ORVNEStyle.colors.warning.g,
                                       ORVNEStyle.colors.warning.b, 0.1)
                        visible: wanted || opacity > 0.01
                        opacity: wanted ? 1 : 0
                        scale: wanted ? 1 : 0.6
                        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                        StyledText {
                            id: pauseText
                            anchors.centerIn: parent
                            text: qsTr("⏸️ Paused")
                            textFormat: Text.PlainText
                            font: ORVNEStyle.typography.bodyLarge
                            color: ORVNEStyle.colors.warning
                        }
                    }
                }

                Loader {
                    Layout.fillWidth: true
                    active: !view.controller.isSetupMode
                    sourceComponent: timerDisplay
                }

                RowLayout {
                    id: controlRow
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: ORVNEStyle.layout.spacingLarge
                    spacing: ORVNEStyle.layout.spacingMedium
                    PrimaryButton {
                        id: pauseButton
                        objectName: "pauseButton"
                        Layout.minimumWidth: 90 + leftPadding + rightPadding
                        text: view.controller.isTimerActive ? qsTr("Pause") : qsTr("Resume")
                        icon.source: ORVNEStyle.icon(view.controller.isTimerActive ? "pause.fill" : "play.fill")
                        onClicked: view.controller.toggleTimer()
                    }
                    SecondaryButton {
                        objectName: "stopButton"
                        Layout.minimumWidth: 90 + leftPadding + rightPadding
                        text: qsTr("Stop")
                        icon.source: ORVNEStyle.icon("stop.fill")
                        onClicked: view.controller.resetTimer()
                    }
                }
            }

            Item { Layout.fillHeight: true; Layout.bottomMargin: ORVNEStyle.layout.spacingMedium }
        }
    }

    // The orb over the time; each layout makes its own, so a layout coming on screen
    // starts a fresh orb.
    Component {
        id: timerDisplay
        ColumnLayout {
            readonly property real orbFrame: view.controller.isSetupMode ? view.setupOrbFrame
                                                                         : view.runningOrbFrame
            spacing: ORVNEStyle.layout.spacingLarge
            GlowingOrbView {
                objectName: "glowingOrb"
                Layout.fillWidth: true
                Layout.preferredHeight: parent.orbFrame
                Layout.topMargin: ORVNEStyle.layout.spacingLarge
                scale: parent.orbFrame / view.orbFrameMaximum
                progress: view.controller.orbProgress
                isActive: view.controller.isTimerActive
                isPaused: view.controller.isPaused
            }
            StyledText {
                objectName: "timeText"
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: ORVNEStyle.layout.spacingLarge
                text: view.controller.timeText
                textFormat: Text.PlainText
                font: ORVNEStyle.typography.timerDisplay
                color: ORVNEStyle.colors.primaryText
            }
        }
    }

    // The keyboard starts on the first control of the layout on screen, and shows it: Pause
    // once a countdown runs, "Start Session" once it has ended. A sheet that closes hands
    // the focus back to the window's content, so each of them starts it there again.
    function focusFirstControl() {
        if (!view.shown)
            return
        const first = view.controller.isSetupMode ? startSessionButton : pauseButton
        ORVNEStyle.focusWithRing(first)
    }
    Connections {
        target: view.controller
        function onIsSetupModeChanged() { view.focusFirstControl() }
    }

    DurationSelectionView {
        controller: view.controller
        presented: view.controller.showDurationSelection && view.shown
        onDismissed: view.controller.showDurationSelection = false
        onClosed: view.focusFirstControl()
    }
    SessionNotesView {
        controller: view.controller
        presented: view.controller.showSessionNotes && view.shown
        onDismissed: view.controller.showSessionNotes = false
        onClosed: view.focusFirstControl()
    }
    // The reflection comes up over the window whichever tab shows: the end of a countdown
    // asks for it half a second later, and that step runs even if the user has chosen
    // another tab meanwhile.
    SessionReflectionView {
        controller: view.controller
        presented: view.controller.showSessionReflection
        onDismissed: view.controller.showSessionReflection = false
        onClosed: view.focusFirstControl()
    }

    // 0.1 s after the application becomes active again while the goal sheet shows, the
    // window's keyboard focus is dropped.
    Connections {
        target: view.controller.sessionNotes
        function onFocusResetRequested() { view.dropKeyboardFocus() }
    }
    function dropKeyboardFocus() {
        if (Window.activeFocusItem)
            Window.activeFocusItem.focus = false
    }
}
