import QtQuick
import QtQuick.Layouts
import Orvane

// The first step of a session: choose its length, then "Continue". Every choice is at once
// the Timer screen's duration; the engine accepts 5 to 180 minutes and keeps it as the
// default. The close button leaves without storing anything.
Sheet {
    id: sheet
    objectName: "durationSelectionView"
    required property TimerScreenController controller
    readonly property DurationChoice choice: controller.durationChoice

    width: 450
    padding: ORVNEStyle.layout.spacingMedium
    cardRadius: ORVNEStyle.layout.cornerRadius
    cardColor: ORVNEStyle.colors.background
    shadowColor: ORVNEStyle.colors.shadow
    shadowRadius: 10
    shadowOffset: 5

    // The keyboard starts on the first preset, and shows it.
    onOpened: ORVNEStyle.focusWithRing(presets.itemAt(0))

    ColumnLayout {
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("Select Session Duration")
        width: parent.width
        spacing: ORVNEStyle.layout.spacingMedium

        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: ORVNEStyle.layout.spacingMedium
            StyledText {
                Layout.fillWidth: true
                text: qsTr("Select Session Duration")
                textFormat: Text.PlainText
                font: ORVNEStyle.typography.heading1
                color: ORVNEStyle.colors.primaryText
                elide: Text.ElideRight
            }
            SheetCloseButton {
                objectName: "durationCloseButton"
                symbolSize: 20
                onClicked: sheet.controller.showDurationSelection = false
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: ORVNEStyle.layout.spacingMedium
            spacing: ORVNEStyle.layout.spacingMedium
            Repeater {
                id: presets
                model: sheet.choice.presetDurations
                DurationPresetButton {
                    required property int modelData
                    objectName: "preset" + modelData
                    minutes: modelData
                    selected: sheet.choice.selectedPreset === modelData
                    onClicked: sheet.choice.tapPreset(modelData)
                }
            }
        }

        CustomDurationSection {
            Layout.fillWidth: true
            Layout.maximumWidth: Number.POSITIVE_INFINITY
            choice: sheet.choice
        }

        SelectedDurationRow {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: ORVNEStyle.layout.spacingMedium
            choice: sheet.choice
        }

        PrimaryButton {
            objectName: "continueButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: ORVNEStyle.layout.spacingMedium
            Layout.minimumWidth: 100 + leftPadding + rightPadding
            text: qsTr("Continue")
            icon.source: ORVNEStyle.icon("arrow.right")
            // The symbol follows the text.
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
            onClicked: sheet.choice.pressContinue()
        }
    }
}
