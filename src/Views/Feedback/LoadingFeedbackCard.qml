import QtQuick
import QtQuick.Controls.Basic
import Orvane

// Shown while the coaching request runs: a spinning indicator and one line.
FeedbackCard {
    id: card
    padding: 24
    spacing: 16
    Accessible.role: Accessible.StaticText
    Accessible.name: loadingText.text

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        running: card.visible
        scale: 0.8
        implicitWidth: 32
        implicitHeight: 32
    }
    Text {
        id: loadingText
        objectName: "loadingText"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("Generating personalized feedback...")
        font.pixelSize: 14
        color: ORVNEStyle.colors.secondaryText
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
}
