import QtQuick
import QtQuick.Controls.Basic
import Orvane

// A single-line field for a secret (the API key), shown as dots unless `revealed`.
// Assistive technology names it by `accessibleName` and reads only what it shows, never
// the hidden secret: Platform/SecretFieldAccessible serves it in place of Qt's own
// accessible field, which drops the name of a password field and reads out its text.
TextField {
    // What a screen reader calls the field: the text of its label.
    property string accessibleName
    // True while the secret is shown in clear.
    property bool revealed: false
    echoMode: revealed ? TextInput.Normal : TextInput.Password
    passwordCharacter: "•"
    Accessible.name: accessibleName
}
