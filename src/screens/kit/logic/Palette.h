#pragma once

// The named colours every screen draws with, each with a light and a dark
// value, and the colours of the confidence tiers. Views use only these plus
// plain white, black and transparent; they define no colours of their own.
// A colour is resolved when it is drawn (kit::colour in the widget kit), so a
// change of look recolours every open window without rebuilding anything.
#include "core/Confidence.h"
#include "screens/kit/logic/Look.h"

#include <QtGlobal>

namespace sonark {

// An sRGB colour, 8 bits a channel.
struct Rgba {
    quint8 r = 0, g = 0, b = 0, a = 255;
    constexpr bool operator==(const Rgba&) const = default;
};

// A colour with its two values. `look` is light or dark (system reads as light).
struct Shade {
    Rgba light;
    Rgba dark;
    constexpr Rgba in(Look look) const { return look == Look::dark ? dark : light; }
    constexpr bool operator==(const Shade&) const = default;
};

constexpr Rgba rgb(quint32 hex, quint8 alpha = 255) {
    return Rgba{quint8((hex >> 16) & 0xFF), quint8((hex >> 8) & 0xFF), quint8(hex & 0xFF), alpha};
}
constexpr Shade shade(quint32 light, quint32 dark) { return Shade{rgb(light), rgb(dark)}; }

struct Palette {
    static constexpr Shade canvas = shade(0xF6F3FB, 0x131019);       // window and full-screen backgrounds
    static constexpr Shade panel = shade(0xFFFFFF, 0x191521);        // plain panels, small filled shapes
    static constexpr Shade card = shade(0xFFFFFF, 0x1E1929);         // cards, resting secondary buttons, the notice bar
    static constexpr Shade cardPressed = shade(0xF1EDF7, 0x241E31);  // pressed or selected surfaces
    // Borders: in the light look the ink at 10 %, so it darkens what lies under it.
    static constexpr Shade hairline = Shade{rgb(0x1A1523, 26), rgb(0x2F2740)};
    static constexpr Shade ink = shade(0x1A1523, 0xFAFAFC);          // primary text
    static constexpr Shade inkMuted = shade(0x6E6880, 0xA49DB4);     // secondary text
    static constexpr Shade inkFaint = shade(0x716A83, 0x8D86A0);     // tertiary text
    static constexpr Shade brand = shade(0x873CFA, 0x873CFA);        // primary buttons, badges, drop highlight
    static constexpr Shade accent = shade(0x7A27EA, 0xA480FF);       // symbols and emphasis
    static constexpr Shade good = shade(0x28B463, 0x46D08A);         // confirm button, confirmed and strong finds
    static constexpr Shade goodInk = shade(0x17733F, 0x46D08A);      // green text and success symbols
    static constexpr Shade warn = shade(0xD9930D, 0xF5C451);         // likely finds
    static constexpr Shade warnInk = shade(0x8F5B00, 0xF5C451);      // amber text
    static constexpr Shade bad = shade(0xB8372D, 0xFF5A3C);          // problems, reject button text
    static constexpr const Shade& maybe = inkFaint;                  // the maybe tier is the faint ink itself
    static constexpr Shade onGood = shade(0x0C1A12, 0x0C1A12);       // text on a good fill

    // A find's tier: the fill of its dots and tinted backgrounds, and its text colour.
    static constexpr const Shade& tierFill(Confidence tier) {
        switch (tier) {
        case Confidence::confirmed:
        case Confidence::strong: return good;
        case Confidence::likely: return warn;
        case Confidence::maybe: break;
        }
        return maybe;
    }
    static constexpr const Shade& tierText(Confidence tier) {
        switch (tier) {
        case Confidence::confirmed:
        case Confidence::strong: return goodInk;
        case Confidence::likely: return warnInk;
        case Confidence::maybe: break;
        }
        return maybe;
    }
};

// The plain colours views may use besides the palette's.
inline constexpr Shade plainWhite = shade(0xFFFFFF, 0xFFFFFF);
inline constexpr Shade plainBlack = shade(0x000000, 0x000000);

}  // namespace sonark
