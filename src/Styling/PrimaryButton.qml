import QtQuick
import Orvane

// White text on an accent-filled rounded box.
AnyButtonStyle {
    buttonStyle: ORVNEStyle.primaryButtonStyle
}
