#pragma once

// Which letter a physical key types on the user's Latin keyboard layout, for
// the review keys on a non-Latin layout. Under X11 it reads the keymap
// through xkbcommon; elsewhere (Wayland, offscreen) it knows no layout and
// the review keys fall back to the fixed table of key places.
#include <QString>

#include <optional>

namespace sonark::KeyboardLayout {

// The lowercase ASCII text the key with this XKB keycode types on the first
// Latin layout of the keymap, at its base level; none without a keymap, a
// Latin layout, or when the key types nothing there (a dead key).
std::optional<QString> latinLetter(quint32 keycode);

// Reads the keymap again (after the user changed layouts).
void forget();

}  // namespace sonark::KeyboardLayout
