import QtQuick
import Orvane

// The Insights screen's card: its content padded by 16 on a white, rounded ground with a
// faint shadow (black at 5 %, 8 wide, 2 down). Its width comes from the page; its content
// sets its height.
CardStyle {
    shadowColor: Qt.rgba(0, 0, 0, 0.05)
    shadowBlur: 8
    shadowOffset: 2
    implicitWidth: 2 * padding
}
