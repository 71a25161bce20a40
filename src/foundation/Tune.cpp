/*
 * Reads each tunable from the given settings under its own key at the moment of the call, falling
 * back to the built-in default, and lowers the ranges per request after a refusal.
 */
#include "foundation/Tune.h"

namespace sonark::Tune {

namespace {
const QString parallelKey = QStringLiteral("tune.parallel");
const QString multiRangeKey = QStringLiteral("tune.multiRange");
const QString rangesKey = QStringLiteral("tune.rangesPerRequest");
const QString sessionsKey = QStringLiteral("tune.sessions");
}  // namespace

qint64 parallel(const SettingsStore& settings) { return settings.integer(parallelKey, defaultParallel); }

bool multiRange(const SettingsStore& settings) { return settings.boolValue(multiRangeKey, defaultMultiRange); }

qint64 rangesPerRequest(const SettingsStore& settings) { return settings.integer(rangesKey, defaultRangesPerRequest); }

qint64 sessions(const SettingsStore& settings) { return settings.integer(sessionsKey, defaultSessions); }

bool lowerRangesPerRequest(int ranges, SettingsStore& settings) {
    const int half = ranges / 2;
    // Several requests of the old size can be refused in a row: with 32 stored, a refused 32
    // stores 16, and a second refused 32 finds 16 >= 16 and changes nothing.
    if (half >= rangesPerRequest(settings)) return false;
    // The stored value never drops below 4.
    settings.set(rangesKey, qint64(ranges >= 8 ? half : 4));
    return true;
}

}  // namespace sonark::Tune
