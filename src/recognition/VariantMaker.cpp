#include "recognition/VariantMaker.h"

#include "core/AnalysisRate.h"
#include "media/MediaError.h"
#include "recognition/VariantsError.h"
#include "signature/Analysis.h"
#include "signature/PeakPicker.h"
#include "signature/SignatureGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>

namespace sonark::Variants {

namespace {

// Recognition's one sample rate (Audio::format16k), mono.
constexpr int kSampleRate = analysisRate;
// Tail rendered past the altered sound's own length, so a time-pitch effect's
// last grains are let out: four render blocks of 8,192 frames.
constexpr std::int64_t kTailFrames = 32768;
// A copy of 1 s or less holds too little to fingerprint.
constexpr std::int64_t kLeastFrames = 16000;
// The copies' tempo factors, 8 % either way, and a semitone for the key
// (2^(1/12) = 1.0595 to four places); the track itself covers the changes
// near 1, the copies those near them.
constexpr float kSlow = 0.92f;
constexpr float kFast = 1.08f;
constexpr float kSemitone = 1.0595f;

}  // namespace

const std::array<Row, 6>& rows() {
    static const std::array<Row, 6> table{{
        {Family::speed, kSlow, kSlow},
        {Family::speed, kFast, kFast},
        {Family::stretch, kSlow, 1.0f},
        {Family::stretch, kFast, 1.0f},
        {Family::pitch, 1.0f, kSemitone},
        {Family::pitch, 1.0f, 1.0f / kSemitone},
    }};
    return table;
}

RenderEffect effectUnit(Family family, float rate, float pitch) {
    switch (family) {
    case Family::speed: return RenderEffect::varispeed(rate);
    case Family::stretch: return RenderEffect::timePitch(rate, 0);
    case Family::pitch: {
        const float cents = 1200.0f * std::log2(pitch);
        return RenderEffect::timePitch(1, cents);
    }
    }
    return RenderEffect::varispeed(rate);
}

std::vector<float> render(std::span<const float> samples, Family family, float rate, float pitch) {
    const RenderEffect effect = effectUnit(family, rate, pitch);
    const OfflineRenderer renderer(kSampleRate, 1, effect);
    const std::int64_t target =
        static_cast<std::int64_t>(static_cast<double>(samples.size()) / effect.rate) + kTailFrames;
    std::vector<float> out;
    try {
        out = renderer.render(samples, target);
    } catch (const MediaError& error) {
        // The renderer sizes the output up front; running out of memory there
        // is this copy's output buffer that cannot be made.
        if (error.is(MediaCode::outOfMemory)) throw VariantsError(VariantsError::Code::noOutputBuffer);
        throw;
    } catch (const std::bad_alloc&) {
        throw VariantsError(VariantsError::Code::noOutputBuffer);
    }
    if (static_cast<std::int64_t>(out.size()) <= kLeastFrames) throw VariantsError(VariantsError::Code::cameOutEmpty);
    return out;
}

namespace {

QByteArray bytesOf(const Signature& signature) {
    const std::vector<std::uint8_t> bytes = signature.dataRepresentation();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

std::vector<Peak> movedPeaks(const std::vector<Peak>& peaks, double time, double key, int perSecond) {
    // A frame's peak stands for the middle of its frame, half a frame after
    // the frame's start: it is that middle that moves with the sound.
    const double middle = analysis::frameSize / 2.0 / analysis::hop;
    const double lowQuarterHz = analysis::lowHz * 4;
    const double highQuarterHz = analysis::highBin * analysis::binHz * 4;
    std::vector<Peak> moved;
    moved.reserve(peaks.size());
    for (Peak peak : peaks) {
        const double quarterHz = std::round(peak.quarterHz * key);
        if (quarterHz < lowQuarterHz || quarterHz > highQuarterHz) continue;
        const double frame = std::round((peak.frame + middle) * time - middle);
        peak.quarterHz = static_cast<std::uint16_t>(quarterHz);
        peak.frame = static_cast<std::uint32_t>(std::max(frame, 0.0));
        moved.push_back(peak);
    }
    std::sort(moved.begin(), moved.end());
    // Played faster, a second holds more peaks than `perSecond`.
    if (time < 1) moved = PeakThinner::thin(moved, perSecond);
    return moved;
}

Signature moved(const Signature& track, const Row& row) {
    const double time = 1.0 / static_cast<double>(row.rate);
    const double key = row.family == Family::stretch ? 1.0 : static_cast<double>(row.pitch);
    std::vector<Peak> peaks = movedPeaks(track.peaks(), time, key, PeakThinner::perSecond);
    const auto samples = static_cast<std::uint32_t>(std::min<double>(
        static_cast<double>(track.samples()) / static_cast<double>(row.rate) + static_cast<double>(kTailFrames),
        static_cast<double>(UINT32_MAX)));
    return Signature(samples, std::move(peaks));
}

QList<Stored> make(std::span<const float> samples, const Signature& track) {
    QList<Stored> copies;
    for (const Row& row : rows()) {
        // Any failure of one copy leaves that copy out; the others still count.
        try {
            // A speed copy is one resampling pass, cheap to render, and its
            // own peaks hold up under noise a little better than moved ones;
            // the time-pitch renderer of the others costs far more than
            // moving their peaks, which match as well.
            QByteArray bytes = row.family == Family::speed
                                   ? bytesOf(SignatureGenerator::sign(render(samples, row.family, row.rate, row.pitch)))
                                   : bytesOf(moved(track, row));
            if (!bytes.isEmpty()) copies.append(Stored{row.family, row.rate, row.pitch, std::move(bytes)});
        } catch (const std::exception&) {
            continue;
        }
    }
    return copies;
}

QList<Stored> make(std::span<const float> samples) {
    Signature track;
    try {
        track = SignatureGenerator::sign(samples);
    } catch (const std::exception&) {
        return {};  // the engine refuses the sound: no copy of it would sign either
    }
    return make(samples, track);
}

QList<Stored> make(std::span<const float> samples, const RenderFunction& renderRow) {
    QList<Stored> copies;
    for (const Row& row : rows()) {
        // Any failure of one copy leaves that copy out; the others still count.
        try {
            const std::vector<float> altered = renderRow(samples, row);
            const std::vector<std::uint8_t> bytes = SignatureGenerator::sign(altered).dataRepresentation();
            if (bytes.empty()) continue;
            copies.append(Stored{row.family, row.rate, row.pitch,
                                 QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()))});
        } catch (const std::exception&) {
            continue;
        }
    }
    return copies;
}

}  // namespace sonark::Variants
