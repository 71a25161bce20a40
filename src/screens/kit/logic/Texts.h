#pragma once

// Outside text (file names, track titles, folder names, what a server said)
// is always shown as it is. Each Qt text field reads some characters its own
// way; these make a plain text safe for one kind of field:
// - menus and buttons take "&" as the mark of a mnemonic, and a tab as the
//   start of the shortcut column;
// - a window title takes "[*]" as the place of the modified mark;
// - tooltips and the fields that guess the format (a message box's
//   informative text) read anything that looks like a tag as rich text.
#include <QString>

namespace sonark::kit {

// For QAction and button texts: "&" doubled, tabs become spaces.
QString menuText(const QString& plain);

// The text a menu or button shows for `text` made by menuText (its mnemonic
// marks taken away): the plain text back.
QString shownMenuText(const QString& text);

// For setWindowTitle: a literal "[*]" survives.
QString windowTitle(const QString& plain);

// For fields that guess the format: the text as escaped rich text that shows
// exactly `plain`, line breaks and runs of spaces kept.
QString message(const QString& plain);

// A tooltip showing exactly `plain` (tooltips guess the format too).
QString tooltip(const QString& plain);

}  // namespace sonark::kit
