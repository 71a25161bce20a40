/*
 * Reduces a time window of sound to one peak per column by streaming mono blocks from an
 * AudioReader, so memory grows with the column count and not with the window. The peaks are then
 * scaled against the loudest column.
 */
#include "media/Waveform.h"

#include "media/AudioReader.h"
#include "media/MediaError.h"

#include <algorithm>
#include <cmath>

namespace sonark {

std::optional<Waveform::Peaks> Waveform::peaks(const std::string& path, int count, double from, double to,
                                               std::stop_token stop) {
    if (!(to > from) || count <= 0 || !std::isfinite(from) || !std::isfinite(to)) return std::nullopt;
    OutputSettings settings;
    settings.sampleRate = sampleRate;
    settings.channels = 1;
    const double start = std::max(from, 0.0);
    std::vector<float> columns(static_cast<std::size_t>(count), 0.0f);
    // Samples a column, halves away from zero; under 2 is 1.
    const double perColumn = std::round((to - from) * sampleRate / count);
    const std::int64_t per = perColumn < 2 || !std::isfinite(perColumn) ? 1 : static_cast<std::int64_t>(perColumn);
    std::int64_t counted = 0;
    try {
        AudioReader reader(path, 0, settings, AudioRange{start, to - start}, std::move(stop));
        for (auto block = reader.next(); !block.empty(); block = reader.next()) {
            for (float x : block) {
                // As a 16-bit sample: -32,768 is the loudest, at 1.
                const double s = std::clamp(std::round(static_cast<double>(x) * 32768.0), -32768.0, 32767.0);
                const std::int64_t column = counted / per;
                if (column < count) {
                    auto& v = columns[static_cast<std::size_t>(column)];
                    v = std::max(v, static_cast<float>(std::fabs(s) / 32768.0));
                }
                ++counted;
            }
            if (counted / per >= count) break;  // every column is filled
        }
        // Only a stop discards the columns here; after another read failure those filled so far
        // are still returned.
        if (reader.status() == AudioReader::Status::failed && reader.error() &&
            reader.error()->is(MediaCode::interrupted))
            return std::nullopt;
    } catch (const MediaError&) {
        return std::nullopt;
    }
    if (counted == 0) return std::nullopt;
    // With a loudest column of 0.01 the divisor is 0.05, so that column comes out at 0.2 instead
    // of 1.
    const float reference = std::max(*std::max_element(columns.begin(), columns.end()), quietest);
    for (float& v : columns) v = std::min(1.0f, v / reference);
    return Peaks{from, to, std::move(columns)};
}

}  // namespace sonark
