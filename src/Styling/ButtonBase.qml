import QtQuick
import QtQuick.Templates as T

// What every button of the application does with the keyboard: Tab reaches it, and Return
// and Enter press it as Space does. Every button is built on this, never on T.Button itself.
T.Button {
    id: control
    focusPolicy: Qt.StrongFocus

    Keys.onReturnPressed: event => control.pressFromKeyboard(event)
    Keys.onEnterPressed: event => control.pressFromKeyboard(event)

    // One click per key press, however long the key is held, as with Space.
    function pressFromKeyboard(event) {
        if (!event.isAutoRepeat && control.enabled)
            control.clicked()
    }
}
