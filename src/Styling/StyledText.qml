import QtQuick
import Orvane

// A text a user reads. A plain Text is in no accessibility tree; this one is a static text
// whose accessible name is the text shown, so screen readers read what the eye reads. It
// is plain text by default, as every text from the user, the store or a service must be.
// Bound a text from outside (a reply, a stored value) with LongText instead.
Text {
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
