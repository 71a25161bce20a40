/*
 * Picks start frames from the sound's length, then cuts and signs an excerpt at each, pairing the
 * signature's bytes with its start in seconds. Each start succeeds or is skipped on its own, so
 * the list stays in time order but may be shorter than the starts.
 */
#include "recognition/ProbeMaker.h"

#include "core/AnalysisRate.h"
#include "signature/SignatureGenerator.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

namespace sonark::Probes {

namespace {

// Recognition's one sample rate (Audio::format16k).
constexpr double kSampleRate = analysisRate;

}  // namespace

QList<Probe> make(std::span<const float> samples) {
    const auto n = static_cast<std::int64_t>(samples.size());
    std::vector<std::int64_t> starts;
    if (n > probeFrames) {
        // The middles of the six sixths of [0, n - 12 s]: 1/12, 3/12, ... 11/12.
        const double d = static_cast<double>(n - probeFrames);
        // With 1,392,000 frames d is 1,200,000: the starts are 100,000, 300,000 and so on to
        // 1,100,000, and the last probe ends at 1,292,000.
        for (int k = 1; k <= 11; k += 2) starts.push_back(static_cast<std::int64_t>(d * k / 12.0));
    } else {
        starts.push_back(0);
    }

    QList<Probe> probes;
    for (const std::int64_t s : starts) {
        const std::int64_t left = n - s;
        // Only the single start at 0 can fail this, empty input included; the six starts lie below
        // n - probeFrames, so a full probe fits after each.
        if (left < leastProbeFrames) continue;
        const std::int64_t length = std::min(probeFrames, left);
        try {
            const std::vector<std::uint8_t> bytes =
                SignatureGenerator::sign(samples.subspan(static_cast<std::size_t>(s), static_cast<std::size_t>(length)))
                    .dataRepresentation();
            if (bytes.empty()) continue;
            probes.append(Probe{static_cast<double>(s) / kSampleRate,
                                QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<qsizetype>(bytes.size()))});
        } catch (const std::exception&) {
            // A probe the engine refuses is left out; the others still count.
        }
    }
    return probes;
}

}  // namespace sonark::Probes
