#include "playback/DropboxSpeedTest.h"

#include "foundation/SettingsStore.h"

#include <algorithm>
#include <limits>

namespace sonark {

std::optional<DropboxSpeedTest::Result> DropboxSpeedTest::best(const std::vector<Result>& results) {
    if (results.empty()) return std::nullopt;
    double top = 0;
    for (const Result& r : results) top = std::max(top, r.mbps);
    if (!(top > 0)) return std::nullopt;
    std::optional<Result> chosen;
    for (const Result& r : results) {
        if (!(r.mbps >= 0.9 * top)) continue;
        if (!chosen || r.conns < chosen->conns) chosen = r;
    }
    return chosen;
}

void DropboxSpeedTest::save(SettingsStore& settings, int lanes, double mbps, double now) {
    settings.set(QString::fromLatin1(lanesKey), qint64(lanes));
    settings.set(QString::fromLatin1(rateKey), mbps);
    settings.set(QString::fromLatin1(testedAtKey), now);
}

std::optional<PlaySpeedTest> loadPlaySpeedTest(const SettingsStore& settings) {
    const std::optional<SettingValue> at = settings.value(QString::fromLatin1(DropboxSpeedTest::testedAtKey));
    if (!at) return std::nullopt;
    double seconds = 0;
    if (const double* d = std::get_if<double>(&*at))
        seconds = *d;
    else if (const qint64* i = std::get_if<qint64>(&*at))
        seconds = double(*i);
    else
        return std::nullopt;  // a text or flag is no date
    PlaySpeedTest test;
    const qint64 lanes = settings.integer(QString::fromLatin1(DropboxSpeedTest::lanesKey), 0);
    test.lanes = int(std::clamp<qint64>(lanes, 0, std::numeric_limits<int>::max()));
    test.mbps = settings.doubleValue(QString::fromLatin1(DropboxSpeedTest::rateKey), 0);
    test.at = seconds;
    return test;
}

}  // namespace sonark
