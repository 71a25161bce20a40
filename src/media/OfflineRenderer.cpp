/*
 * Turns a block of interleaved float sound into the same sound at another speed or pitch, cut or
 * padded to a requested length. The constructor refuses settings out of range, and render relies
 * on that when it picks one of two private paths: a libswresample pass, or a study pass and a
 * processing pass through Rubber Band. Both paths feed the source in blocks, look at the stop
 * token between blocks and may return too few samples; render alone adds the closing silence. The
 * resampler or stretcher is local to a call, so nothing carries over from one render to the next.
 */
#include "media/OfflineRenderer.h"

#include "media/FfmpegSupport.h"
#include "media/MediaError.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace sonark {

namespace {

// The copies ask for 0.92-1.08 and about +-100 cents; a wider ask is refused
// so that a stray argument cannot ask for a runaway buffer. 4x either way is
// also the range Rubber Band's offline mode renders cleanly.
constexpr double kMinRate = 0.25;
constexpr double kMaxRate = 4.0;
constexpr double kMaxCents = 2400;  // two octaves

[[noreturn]] void stopped() { throw MediaError(MediaCode::interrupted, "The rendering was stopped."); }

}  // namespace

OfflineRenderer::OfflineRenderer(int sampleRate, int channels, RenderEffect effect)
    : sampleRate_(sampleRate), channels_(channels), effect_(effect) {
    ff::prepareFfmpeg();
    // These bounds also keep the input rate of renderVarispeed within an int and above zero: it
    // lies between 1000 x 0.25 = 250 and 384000 x 4 = 1,536,000.
    if (sampleRate < 1000 || sampleRate > 384000 || channels < 1 || channels > 8)
        throw MediaError(MediaCode::badArgument, "This sound format cannot be rendered.");
    // Written as negated range checks so that a NaN, for which every comparison is false, is
    // refused too.
    if (!(effect.rate >= kMinRate && effect.rate <= kMaxRate) || !(std::fabs(effect.pitchCents) <= kMaxCents))
        throw MediaError(MediaCode::badArgument, "This speed or pitch change cannot be rendered.");
}

std::int64_t OfflineRenderer::alteredFrames(std::int64_t sourceFrames) const {
    // Drops the fraction: 16000 frames at rate 1.08 give 14814, not 14814.8.
    return static_cast<std::int64_t>(static_cast<double>(sourceFrames) / effect_.rate);
}

std::vector<float> OfflineRenderer::render(std::span<const float> source, std::int64_t targetFrames,
                                           std::stop_token stop) const {
    // A negative count must stop here, because the cast to size_t further on would make it
    // enormous. Seven samples in stereo, for example, fail the second test.
    if (targetFrames < 0 || source.size() % static_cast<std::size_t>(channels_) != 0)
        throw MediaError(MediaCode::badArgument, "The sound to render is not whole frames.");
    try {
        // The varispeed path never reads pitchCents, since its pitch follows from the rate.
        std::vector<float> out = effect_.kind == RenderEffect::Kind::varispeed
                                     ? renderVarispeed(source, targetFrames, stop)
                                     : renderTimePitch(source, targetFrames, stop);
        // Neither path returns more than the target, so this only ever adds silence: 14814
        // rendered frames with a target of 16000 get 1186 silent ones.
        out.resize(static_cast<std::size_t>(targetFrames) * channels_, 0.0f);
        return out;
    } catch (const std::bad_alloc&) {
        throw MediaError(MediaCode::outOfMemory, "Out of memory while rendering sound.");
    }
}

std::vector<float> OfflineRenderer::renderVarispeed(std::span<const float> source, std::int64_t targetFrames,
                                                    const std::stop_token& stop) const {
    // Playing at `rate` is reading the samples as if they were taken at
    // rate x the true rate: one resampling pass does it, pitch and all. The
    // input rate is rounded to a whole number of hertz (exact for 0.92 and
    // 1.08 at 16 kHz; off by under 1/16,000 of the rate otherwise).
    const auto inRate = static_cast<int>(std::llround(sampleRate_ * effect_.rate));
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels_);
    SwrContext* raw = nullptr;
    // The output keeps sampleRate_. At 16 kHz and rate 1.08 the input counts as 17280 Hz, so 17280
    // source frames become about 16000.
    int rc = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, sampleRate_, &layout, AV_SAMPLE_FMT_FLT,
                                 inRate, 0, nullptr);
    ff::SwrPtr swr(raw);
    av_channel_layout_uninit(&layout);
    if (rc >= 0) rc = swr_init(swr.get());
    if (rc < 0) throw ff::toMediaError(rc, MediaCode::renderFailed, "The speed change could not be set up.");

    // Counts samples, not frames, as out.size() does.
    const std::size_t want = static_cast<std::size_t>(targetFrames) * channels_;
    std::vector<float> out;
    out.reserve(want);
    const std::size_t sourceFrames = source.size() / channels_;
    std::size_t at = 0;
    while (out.size() < want) {
        if (stop.stop_requested()) stopped();
        // Becomes 0 once the source is used up; the subtraction cannot wrap because `at` advances
        // by n only.
        const std::size_t n = std::min<std::size_t>(blockFrames, sourceFrames - at);
        const bool input = n > 0;
        // The estimate is an upper bound and negative on error. The extra 64 frames leave room to
        // collect the tail even when it is 0.
        const int room = std::max(swr_get_out_samples(swr.get(), static_cast<int>(n)), 0) + 64;
        const std::size_t base = out.size();
        out.resize(base + static_cast<std::size_t>(room) * channels_);
        // Taken after the resize, which may have moved the buffer.
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data() + base)};
        const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(source.data() + at * channels_)};
        // A null input tells the resampler to flush the samples it still holds back.
        const int got = swr_convert(swr.get(), dst, room, input ? src : nullptr, static_cast<int>(n));
        if (got < 0) throw ff::toMediaError(got, MediaCode::renderFailed, "The speed change failed.");
        out.resize(base + static_cast<std::size_t>(got) * channels_);
        at += n;
        if (!input && got == 0) break;  // the resampler's tail is out
    }
    if (out.size() > want) out.resize(want);
    return out;
}

std::vector<float> OfflineRenderer::renderTimePitch(std::span<const float> source, std::int64_t targetFrames,
                                                    const std::stop_token& stop) const {
    using RubberBand::RubberBandStretcher;
    // Offline: a study pass over the whole sound, then the stretch, which
    // comes out aligned with the input (no leading latency to trim). One
    // thread: callers render copies side by side already.
    const RubberBandStretcher::Options options = RubberBandStretcher::OptionProcessOffline |
                                                 RubberBandStretcher::OptionThreadingNever |
                                                 RubberBandStretcher::OptionPitchHighQuality;
    // Rubber Band takes a duration ratio, the inverse of the tempo: rate 1.08 gives about 0.926.
    // The pitch is a frequency ratio: 100 cents give about 1.0595, 1200 give 2.
    RubberBandStretcher stretcher(static_cast<size_t>(sampleRate_), static_cast<size_t>(channels_), options,
                                  1.0 / effect_.rate, std::pow(2.0, effect_.pitchCents / 1200.0));
    const std::size_t frames = source.size() / channels_;
    stretcher.setExpectedInputDuration(frames);
    stretcher.setMaxProcessSize(blockFrames);

    // Rubber Band wants one array per channel; these are refilled for each block of both passes.
    std::vector<std::vector<float>> planes(channels_, std::vector<float>(blockFrames));
    std::vector<float*> planePtrs(channels_);
    for (int c = 0; c < channels_; ++c) planePtrs[c] = planes[c].data();
    auto deinterleave = [&](std::size_t from, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels_; ++c) planes[c][i] = source[(from + i) * channels_ + c];
    };

    // The whole source must be studied before the first process call. `at == 0` lets an empty
    // source through once, as a final block of 0 frames. With 20000 frames the blocks are 8192,
    // 8192 and 3616, and only the last is flagged final.
    for (std::size_t at = 0; at < frames || at == 0; at += blockFrames) {
        if (stop.stop_requested()) stopped();
        const std::size_t n = std::min<std::size_t>(blockFrames, frames - at);
        deinterleave(at, n);
        stretcher.study(planePtrs.data(), n, at + n >= frames);
        if (frames == 0) break;
    }

    const std::size_t want = static_cast<std::size_t>(targetFrames) * channels_;
    std::vector<float> out;
    out.reserve(want);
    std::vector<std::vector<float>> got(channels_, std::vector<float>(blockFrames));
    std::vector<float*> gotPtrs(channels_);
    for (int c = 0; c < channels_; ++c) gotPtrs[c] = got[c].data();
    // Moves what is ready into out, interleaved again. Returns a negative number when the
    // stretcher is finished, so the closing loop can tell that from nothing being ready.
    auto drain = [&] {
        for (;;) {
            const int available = stretcher.available();
            if (available <= 0 || out.size() >= want) return available;
            const std::size_t n = stretcher.retrieve(gotPtrs.data(), std::min<std::size_t>(available, blockFrames));
            if (n == 0) return 0;
            for (std::size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels_; ++c) out.push_back(got[c][i]);
        }
    };

    // Ends early once the target is reached, leaving the rest of the source unprocessed.
    for (std::size_t at = 0; (at < frames || at == 0) && out.size() < want; at += blockFrames) {
        if (stop.stop_requested()) stopped();
        const std::size_t n = std::min<std::size_t>(blockFrames, frames - at);
        deinterleave(at, n);
        stretcher.process(planePtrs.data(), n, at + n >= frames);
        drain();
        if (frames == 0) break;
    }
    // After the final block the stretcher answers -1 once all is retrieved.
    while (out.size() < want) {
        if (stop.stop_requested()) stopped();
        if (drain() < 0) break;
        // No more input will come and no thread works in the background, so waiting on an empty
        // stretcher would loop forever.
        if (stretcher.available() == 0) break;
    }
    // drain adds whole chunks and can overshoot the target.
    if (out.size() > want) out.resize(want);
    return out;
}

}  // namespace sonark
