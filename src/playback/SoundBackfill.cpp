/*
 * Turns hold reasons into their fixed words and back, and tells the two that pass from the rest.
 */
#include "playback/SoundBackfill.h"

namespace sonark::SoundBackfill {

QString rawValue(Hold hold) {
    switch (hold) {
    case Hold::scan: return QStringLiteral("scan");
    case Hold::playback: return QStringLiteral("playback");
    case Hold::cap: return QStringLiteral("cap");
    case Hold::offline: return QStringLiteral("offline");
    case Hold::failing: return QStringLiteral("failing");
    case Hold::budget: return QStringLiteral("budget");
    }
    return {};
}

std::optional<Hold> holdFromRaw(const QString& raw) {
    // Reads back through rawValue, so both directions share one set of words. A new hold must join
    // this list too, or its word reads as none.
    for (Hold hold : {Hold::scan, Hold::playback, Hold::cap, Hold::offline, Hold::failing, Hold::budget})
        if (rawValue(hold) == raw) return hold;
    return std::nullopt;
}

bool passes(Hold hold) { return hold == Hold::scan || hold == Hold::playback; }

}  // namespace sonark::SoundBackfill
