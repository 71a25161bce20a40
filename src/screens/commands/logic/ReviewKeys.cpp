/*
 * Turns a key press into a decision without touching a widget. decide settles Space and the arrows
 * from the key code alone; for the rest it asks letter which lowercase letter the press stands
 * for, then answer which clip state that letter gives. Nothing is kept between calls: what a press
 * means rests on the press, the context and the layout lookup handed in.
 */
#include "screens/commands/logic/ReviewKeys.h"

#include <array>
#include <utility>

namespace sonark::ReviewKeys {

namespace {

bool singleAscii(const QString& text) { return text.size() == 1 && text.at(0).unicode() < 128; }

// Qt::Key values, kept here so this half needs no Qt Gui.
constexpr int keySpace = 0x20;
constexpr int keyLeft = 0x01000012;
constexpr int keyRight = 0x01000014;

}  // namespace

// Goes by place, not by what is printed on the key: keycode 29 gives "y" even where a Cyrillic
// layout types another letter there.
std::optional<QString> fixedLetter(quint32 keycode) {
    // XKB keycodes (evdev + 8) of the letters' places on a US keyboard.
    static const std::array<std::pair<quint32, const char*>, 6> table{{
        {29, "y"}, {33, "p"}, {53, "x"}, {57, "n"}, {30, "u"}, {40, "d"},
    }};
    for (const auto& [code, letter] : table)
        if (code == keycode) return QString::fromLatin1(letter);
    return std::nullopt;
}

QString letter(const QString& text, std::optional<quint32> keycode, const LayoutLookup& layout) {
    const QString typed = text.toLower();
    // A typed ASCII letter wins over the key's place, so a layout that swaps letters is taken at
    // its word.
    if (singleAscii(typed)) return typed;
    if (!keycode) return typed;
    if (layout)
        if (const auto onLayout = layout(*keycode)) {
            const QString lower = onLayout->toLower();
            if (singleAscii(lower)) return lower;
        }
    if (const auto fixed = fixedLetter(*keycode)) return *fixed;
    return typed;
}

std::optional<ClipState> answer(const QString& letter) {
    const QString lower = letter.toLower();
    if (lower == QLatin1String("y") || lower == QLatin1String("p")) return ClipState::confirmed;
    if (lower == QLatin1String("x") || lower == QLatin1String("n")) return ClipState::rejected;
    if (lower == QLatin1String("u")) return ClipState::open;
    return std::nullopt;
}

bool isReviewScreen(const Screen& screen) {
    switch (screen.kind) {
    case Screen::Kind::found:
    case Screen::Kind::release:
    case Screen::Kind::newFinds:
    case Screen::Kind::toReview: return true;
    default: return false;
    }
}

Decision decide(const KeyPress& press, const Context& context, const LayoutLookup& layout) {
    using A = Decision::Action;
    if (press.key == keySpace)
        return isReviewScreen(context.screen) ? Decision{A::togglePlay} : Decision{};
    // Tested before autoRepeat and the modifiers, so a held arrow goes on stepping 5 s with each
    // repeat.
    if (press.key == keyLeft || press.key == keyRight) {
        if (!context.arrows) return {};
        return Decision{A::skip, ClipState::open, press.key == keyLeft ? -5 : 5};
    }
    // Held keys answer once; modified keys belong to the menus.
    if (press.autoRepeat || press.ctrl || press.alt || press.meta) return {};
    if (!isReviewScreen(context.screen) || !context.clipFocused) return {};
    const QString l = letter(press.text, press.keycode, layout);
    if (const auto state = answer(l)) return Decision{A::answer, *state};
    // "d" gives no clip state, so answer returns none for it and it needs its own test.
    if (l == QLatin1String("d")) return Decision{A::different};
    return {};
}

}  // namespace sonark::ReviewKeys
