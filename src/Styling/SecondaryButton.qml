import QtQuick
import Orvane

// Accent text in a white, accent-outlined rounded box of the same size as the primary.
AnyButtonStyle {
    buttonStyle: ORVNEStyle.secondaryButtonStyle
}
