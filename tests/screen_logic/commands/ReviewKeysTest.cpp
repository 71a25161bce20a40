/*
 * Checks how a key press in a clip list becomes a decision: letter() finds the Latin letter behind
 * the key, answer() turns a letter into a clip state, and decide() weighs the press against its
 * context. The first two are tested alone, the third with full key presses. An empty Decision
 * means that the key is left for someone else to handle.
 */
#include "screens/commands/logic/ReviewKeys.h"

#include <gtest/gtest.h>

namespace sonark {
namespace review_keys_test {

using ReviewKeys::Decision;
using A = Decision::Action;

// A Latin layout that types what the US layout types at a few keycodes.
std::optional<QString> usLayout(quint32 keycode) {
    // Only the keycodes used in the cases are mapped; any other gives no text, as a real layout
    // may do.
    if (keycode == 29) return QStringLiteral("y");
    if (keycode == 53) return QStringLiteral("x");
    if (keycode == 47) return std::nullopt;  // a dead key types nothing
    return std::nullopt;
}

TEST(ReviewKeysTest, LetterOnAnyLayout) {
    struct Case {
        const char* what;
        QString text;
        std::optional<quint32> keycode;
        bool withLayout;
        const char* letter;
    };
    // The order of sources shows in the rows. ASCII text wins, so "z" on keycode 29 stays "z";
    // other text is looked up by keycode, so «н» on 29 becomes "y". When there is no keycode, or
    // the lookup yields nothing as for 47, the typed text itself comes back in lower case.
    const Case cases[] = {
        {"ASCII, shifted", "Y", 29, true, "y"},
        {"ASCII wins over the key's place", "z", 29, true, "z"},
        {"Cyrillic with a Latin layout", QString::fromUtf8("н"), 29, true, "y"},
        {"Cyrillic ч on the x key", QString::fromUtf8("ч"), 53, true, "x"},
        {"no layout: the fixed table", QString::fromUtf8("н"), 29, false, "y"},
        {"no layout, the d key", QString::fromUtf8("в"), 40, false, "d"},
        {"no keycode: the text", QString::fromUtf8("Н"), std::nullopt, true, "н"},
        {"a key in no table", QString::fromUtf8("ж"), 47, true, "ж"},
    };
    for (const Case& c : cases) {
        // A null layout makes letter() use its built-in keycode table instead of asking the
        // keyboard.
        const ReviewKeys::LayoutLookup layout = c.withLayout ? ReviewKeys::LayoutLookup(usLayout) : nullptr;
        EXPECT_EQ(ReviewKeys::letter(c.text, c.keycode, layout), QString::fromUtf8(c.letter)) << c.what;
    }
}

TEST(ReviewKeysTest, AnswerLetters) {
    struct Case {
        const char* letter;
        std::optional<ClipState> answer;
    };
    // Case does not matter, but the text must be exactly one letter, so "yy" and the empty string
    // give no answer. "d" gives none either, as it is an action and not a clip state.
    const Case cases[] = {
        {"y", ClipState::confirmed}, {"P", ClipState::confirmed}, {"x", ClipState::rejected},
        {"n", ClipState::rejected},  {"u", ClipState::open},      {"d", std::nullopt},
        {"yy", std::nullopt},        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ReviewKeys::answer(c.letter), c.answer) << c.letter;
}

TEST(ReviewKeysTest, WhatAKeyDoesInAList) {
    using KP = ReviewKeys::KeyPress;
    // After the screen come two flags: whether a clip has the focus, and whether the arrows belong
    // to the clip list. The sidebar context clears only the second, so it loses the arrows but
    // keeps the answer letters.
    const ReviewKeys::Context finds{Screen::found(), true, true};
    const ReviewKeys::Context sidebar{Screen::found(), true, false};
    const ReviewKeys::Context noClip{Screen::found(), false, true};
    const ReviewKeys::Context home{Screen(Screen::Kind::home), true, true};
    const int space = 0x20, left = 0x01000012, right = 0x01000014, keyY = 'Y';
    struct Case {
        const char* what;
        KP press;
        ReviewKeys::Context context;
        Decision decision;
    };
    // The flags after the keycode stand for Ctrl, Alt, Meta and a held key, in that order. Holding
    // matters by action: a repeated Y must not answer the next clips as well, while Space and the
    // arrows still act when held.
    const Case cases[] = {
        {"Y answers yes", KP{keyY, "y", 29}, finds, {A::answer, ClipState::confirmed}},
        {"Shift+Y answers yes", KP{keyY, "Y", 29}, finds, {A::answer, ClipState::confirmed}},
        {"P answers yes", KP{'P', "p", 33}, finds, {A::answer, ClipState::confirmed}},
        {"X is not it", KP{'X', "x", 53}, finds, {A::answer, ClipState::rejected}},
        {"N is not it", KP{'N', "n", 57}, finds, {A::answer, ClipState::rejected}},
        {"U clears", KP{'U', "u", 30}, finds, {A::answer, ClipState::open}},
        {"D asks for a different track", KP{'D', "d", 40}, finds, {A::different}},
        {"held Y answers once", KP{keyY, "y", 29, false, false, false, true}, finds, {}},
        {"Ctrl+Y belongs to the menu", KP{keyY, "y", 29, true}, finds, {}},
        {"Alt+Y passes", KP{keyY, "y", 29, false, true}, finds, {}},
        {"Meta+Y passes", KP{keyY, "y", 29, false, false, true}, finds, {}},
        {"no focused clip", KP{keyY, "y", 29}, noClip, {}},
        {"not a review screen", KP{keyY, "y", 29}, home, {}},
        {"other letters pass", KP{'Q', "q", 24}, finds, {}},
        {"Space plays, held too", KP{space, " ", 65, false, false, false, true}, finds, {A::togglePlay}},
        {"Space passes off review screens", KP{space, " ", 65}, home, {}},
        {"left steps back", KP{left, "", 113}, finds, {A::skip, ClipState::open, -5}},
        {"right steps on, held too", KP{right, "", 114, false, false, false, true}, finds, {A::skip, ClipState::open, 5}},
        {"the sidebar keeps its arrows", KP{left, "", 113}, sidebar, {}},
        {"the sidebar still answers", KP{keyY, "y", 29}, sidebar, {A::answer, ClipState::confirmed}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReviewKeys::decide(c.press, c.context, nullptr), c.decision) << c.what;
    // On a Russian layout «н» sits where Y is.
    EXPECT_EQ(ReviewKeys::decide(KP{0x43d, QString::fromUtf8("н"), 29}, finds, usLayout),
              (Decision{A::answer, ClipState::confirmed}));
}

}  // namespace review_keys_test
}  // namespace sonark
