/*
 * Decodes a track's sound, signs it and boils it down to a small waveform. reference() feeds
 * referenceSound() into referenceFromBuffer(), which also serves callers that already hold the
 * samples. Nothing here checks the rate of samples passed in, and the duration is right only at 16
 * kHz mono.
 */
#include "recognition/FingerprintReference.h"

#include "core/AnalysisRate.h"
#include "core/FileNames.h"
#include "media/Audio.h"
#include "recognition/FingerprintError.h"
#include "signature/SignatureGenerator.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace sonark::Fingerprint {

namespace {

// Recognition's one sample rate (Audio::format16k).
constexpr double kSampleRate = analysisRate;
// The floor of the scaling, so silence gives zeros rather than a division by 0.
constexpr float kPeakFloor = 0.0001f;

}  // namespace

std::vector<float> referenceSound(const QString& path) {
    std::optional<std::vector<float>> samples = Audio::decode(fileSystemName(path).toStdString(), Reference::maxSeconds);
    if (!samples || samples->empty()) throw FingerprintError::noSound();
    return std::move(*samples);
}

Reference reference(const QString& path) {
    return referenceFromBuffer(referenceSound(path));
}

Reference referenceFromBuffer(std::span<const float> samples) {
    SignatureGenerator generator;
    generator.append(samples);
    const std::vector<std::uint8_t> bytes = generator.signature().dataRepresentation();
    Reference reference;
    // Copies the bytes, as the vector ends with this call.
    reference.signature = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    reference.duration = static_cast<double>(samples.size()) / kSampleRate;
    reference.waveform = waveform(samples);
    return reference;
}

QByteArray waveform(std::span<const float> samples, int points) {
    const auto frames = static_cast<std::int64_t>(samples.size());
    if (frames == 0 || points <= 0) return {};
    // 1,000 frames over 64 points give steps of 15, so the last 40 frames go unread. The minimum
    // of 1 keeps short sound from getting empty steps: 40 frames fill points 0 to 39.
    const std::int64_t step = std::max<std::int64_t>(frames / points, 1);
    // Single precision throughout, as the stored points are.
    std::vector<float> levels(static_cast<std::size_t>(points), 0.0f);
    for (int i = 0; i < points; ++i) {
        const std::int64_t start = step * i;
        const std::int64_t end = std::min(start + step, frames);
        if (start >= end) continue;
        float sum = 0;
        for (std::int64_t f = start; f < end; ++f) sum += samples[static_cast<std::size_t>(f)] * samples[static_cast<std::size_t>(f)];
        levels[static_cast<std::size_t>(i)] = std::sqrt(sum / static_cast<float>(end - start));
    }
    // Sound whose loudest step is under the floor stays below 1: a peak of 0.00005 scales to 0.5.
    const float peak = std::max(*std::max_element(levels.begin(), levels.end()), kPeakFloor);
    // May start uninitialized because the loop writes all four bytes of every point.
    QByteArray out(static_cast<qsizetype>(points) * 4, Qt::Uninitialized);
    for (int i = 0; i < points; ++i) {
        const float scaled = std::min(levels[static_cast<std::size_t>(i)] / peak, 1.0f);
        qToLittleEndian(scaled, out.data() + static_cast<qsizetype>(i) * 4);
    }
    return out;
}

}  // namespace sonark::Fingerprint
