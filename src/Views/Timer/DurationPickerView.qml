import QtQuick
import QtQuick.Layouts
import Orvane

// The duration choice laid out in place: the same presets, custom field and messages as
// the duration sheet, without its close and "Continue" buttons. Every accepted choice is
// stored at once as the default session duration. Bind `selectedDuration` (seconds) and
// give it the session engine.
Item {
    id: picker
    objectName: "durationPickerView"
    property alias sessionViewModel: pickerChoice.sessionViewModel
    property alias selectedDuration: pickerChoice.selectedDuration
    readonly property alias choice: pickerChoice

    implicitWidth: column.implicitWidth + 2 * column.inset
    implicitHeight: column.implicitHeight + 2 * column.inset

    DurationChoice {
        id: pickerChoice
        mode: DurationChoice.Inline
    }
    // Each time the picker comes on screen.
    onVisibleChanged: if (visible) pickerChoice.appear()
    Component.onCompleted: if (visible) pickerChoice.appear()

    SoftShadow {
        anchors.fill: card
        shape: card
        cornerRadius: ORVNEStyle.layout.cornerRadius
        radius: 4
        color: ORVNEStyle.colors.shadow
        cached: true
    }
    Rectangle {
        id: card
        anchors.fill: parent
        radius: ORVNEStyle.layout.cornerRadius
        color: ORVNEStyle.colors.background
    }

    ColumnLayout {
        id: column
        readonly property real inset: ORVNEStyle.layout.padding
        anchors.fill: parent
        anchors.margins: inset
        spacing: ORVNEStyle.layout.spacingMedium

        StyledText {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: ORVNEStyle.layout.spacingSmall
            text: qsTr("Select Session Duration")
            textFormat: Text.PlainText
            font: ORVNEStyle.typography.heading2
            color: ORVNEStyle.colors.primaryText
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: ORVNEStyle.layout.spacingMedium
            spacing: ORVNEStyle.layout.spacingMedium
            Repeater {
                model: pickerChoice.presetDurations
                DurationPresetButton {
                    required property int modelData
                    objectName: "pickerPreset" + modelData
                    minutes: modelData
                    inlineLayout: true
                    selected: pickerChoice.selectedPreset === modelData
                    onClicked: pickerChoice.tapPreset(modelData)
                }
            }
        }

        CustomDurationSection {
            Layout.fillWidth: true
            Layout.maximumWidth: Number.POSITIVE_INFINITY
            choice: pickerChoice
            inlineLayout: true
        }

        SelectedDurationRow {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: ORVNEStyle.layout.spacingMedium
            choice: pickerChoice
            inlineLayout: true
        }
    }
}
