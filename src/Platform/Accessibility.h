#pragma once

class QQuickItem;

// What assistive technology (a screen reader on the AT-SPI bus) is told, where Qt 6.4's
// own accessibility falls short.
//
// Fields that hold a secret. Qt's accessible text field serves a field in password mode
// badly: once accessibility is on it gives the field no name at all (a screen reader
// announces an unlabelled edit box), it hands the field's real text, the secret itself, to
// any AT-SPI client that asks for the field's text, and every change of the text goes out
// in a text-changed event that carries the text. Fields of the style kit's SecretField get
// this layer's accessible object instead: the name comes from the field's
// `accessibleName`, its description from its placeholder, and its text is what the field
// shows (dots while the secret is hidden), never the secret itself; the text-changed
// events of a hidden secret carry dots too. Every other field and editor gets the same
// object, named by its `Accessible.name`, its text what it holds.
//
// Sheets and alerts. A modal popup (a sheet, an alert) takes the window's pointer and
// keyboard, but Qt keeps offering what lies beneath it to assistive technology, where it
// stays "showing" and can be pressed. Here the window's accessibility tree holds only the
// topmost modal popup (and anything opened over it) while one is open; the buttons, fields
// and editors it covers read as not showing and refuse to be pressed or focused, and an
// editor it covers lets no caret move or selection be made, even through a reference to it
// taken before it was covered.
//
// Buttons. Qt's accessible object for a Qt Quick item reports a disabled button as enabled
// and sensitive. Buttons get this layer's object instead: its state follows the button's
// enabled state as it is drawn, and a press of a disabled button does nothing.
//
// Windows being torn down. While a screen reader listens, Qt's AT-SPI bridge follows the
// hide event of every item being destroyed; for a menu bar's items it ends in a crash.
// Before windows go, assistive technology stops being told about changes.
namespace Accessibility {

// Puts this layer in front of Qt's own and silences change events once the application is
// about to quit. Safe to call more than once; call it before the first window is shown.
void install();

// While silenced, no change reaches assistive technology (it can still read the tree).
// For tearing windows down while the application goes on running, as tests do.
void setSilenced(bool silenced);

// False when a modal popup of the item's window (a sheet, an alert) lies over the item:
// then assistive technology can neither see nor press it.
bool isReachable(const QQuickItem* item);

} // namespace Accessibility
