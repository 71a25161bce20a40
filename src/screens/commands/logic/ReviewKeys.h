#pragma once

// The review keys' pure half: which letter a key press stands for on any
// keyboard layout, which answer a letter gives, and what a key press does in
// a list of finds. The event filter (screens/commands/ReviewKeysFilter) feeds
// it key presses and carries out the decision.
#include "core/Rows.h"
#include "model/finds/Screen.h"

#include <QString>

#include <functional>
#include <optional>

namespace sonark::ReviewKeys {

// The letter the physical key types on the user's Latin layout, if any
// (none: no such layout, or the key types nothing there).
using LayoutLookup = std::function<std::optional<QString>(quint32 keycode)>;

// The lowercase letter a key press stands for: its text when that is one
// ASCII character; else the letter the same key types on a Latin layout;
// else the fixed table of key positions (XKB keycodes of the US layout);
// else its text.
QString letter(const QString& text, std::optional<quint32> keycode, const LayoutLookup& layout);
// The letter the fixed key-position table gives a keycode, if any.
std::optional<QString> fixedLetter(quint32 keycode);

// "y" and "p": yes; "x" and "n": not it; "u": clear; anything else none.
std::optional<ClipState> answer(const QString& letter);

// found, release, new and toReview.
bool isReviewScreen(const Screen& screen);

struct KeyPress {
    int key = 0;          // Qt::Key
    QString text;
    std::optional<quint32> keycode;  // the native scan code (an XKB keycode under X11)
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
    bool autoRepeat = false;
};

struct Context {
    Screen screen;
    bool clipFocused = false;  // the model has a focused clip
    bool arrows = true;        // ← and → step the playing moment (not in the sidebar)
};

struct Decision {
    enum class Action { pass, answer, different, togglePlay, skip };
    Action action = Action::pass;
    ClipState answer = ClipState::open;  // for answer
    int seconds = 0;                     // for skip: -5 or +5

    bool operator==(const Decision&) const = default;
};

// What a key press does. Letters act on the first press only, never with
// Ctrl, Alt or Meta (those belong to the menus), on a review screen with a
// focused clip; Space plays or pauses on a review screen; ← and → step by
// 5 s where `arrows` is on. Everything else passes to the view.
Decision decide(const KeyPress& press, const Context& context, const LayoutLookup& layout);

}  // namespace sonark::ReviewKeys
