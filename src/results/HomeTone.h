#pragma once

#include <QString>

namespace sonark::HomeCards {

// How a line of a Home card is to be read: the colour of its dot.
enum class Tone { plain, good, attention, problem };

inline QString toText(Tone tone) {
    switch (tone) {
    case Tone::good: return QStringLiteral("good");
    case Tone::attention: return QStringLiteral("attention");
    case Tone::problem: return QStringLiteral("problem");
    case Tone::plain: break;
    }
    return QStringLiteral("plain");
}

}  // namespace sonark::HomeCards
