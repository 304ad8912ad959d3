import QtQuick
import Orvane

// Shown when no feedback could be had: a warning symbol, a title and the reason.
FeedbackCard {
    id: card
    property string error
    padding: 20
    spacing: 12
    Accessible.role: Accessible.AlertMessage
    Accessible.name: errorTitle.text

    SymbolImage {
        anchors.horizontalCenter: parent.horizontalCenter
        symbol: "exclamationmark.triangle.fill"
        size: 24
        color: ORVNEStyle.colors.warning
    }
    StyledText {
        id: errorTitle
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("Unable to generate feedback")
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: ORVNEStyle.colors.primaryText
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
    LongText {
        objectName: "errorText"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: card.error
        font.pixelSize: 14
        color: ORVNEStyle.colors.secondaryText
        wrapMode: Text.Wrap
    }
}
