#pragma once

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
// events of a hidden secret carry dots too.
//
// Windows being torn down. While a screen reader listens, Qt's AT-SPI bridge follows the
// hide event of every item being destroyed; for a menu bar's items it ends in a crash.
// Before windows go, assistive technology stops being told about changes.
namespace Accessibility {

// Puts the secret-field layer in front of Qt's own and silences change events once the
// application is about to quit. Safe to call more than once; call it before the first
// window is shown.
void install();

// While silenced, no change reaches assistive technology (it can still read the tree).
// For tearing windows down while the application goes on running, as tests do.
void setSilenced(bool silenced);

} // namespace Accessibility
