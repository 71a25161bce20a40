#include "signature/WindowSigner.h"

#include "signature/Analysis.h"
#include "signature/Framer.h"
#include "signature/PeakPicker.h"
#include "signature/SignatureFailure.h"
#include "signature/Spectrogram.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace sonark {

namespace {

// One pass over the frames of the sound. It receives each power spectrum,
// hands it to the picker and, once the picker has judged a frame for the whole
// sound, gives that frame's peaks to every window that holds it. A window
// whose edge cuts the frame's neighbourhood has the frame judged again over
// its own frames.
class Pass : public SpectrumSink, public PeakSink {
public:
    struct Open {
        std::size_t index;
        std::uint32_t first, last;  // frames of the pass
        PeakThinner thinner;
    };

    Pass(std::vector<Open> windows, std::vector<Signature>& out, const std::vector<SoundWindow>& sizes)
        : picker_(*this), windows_(std::move(windows)), out_(out), sizes_(sizes) {}

    PeakPicker& picker() { return picker_; }

    void consume(std::span<const float> power) override {
        picker_.consume(power);
        const std::uint32_t r = picker_.frames() - 1;
        if (r >= std::uint32_t(PeakPicker::timeReach)) {
            const std::uint32_t c = r - PeakPicker::timeReach;
            handOut(c, r, pending_);
            pending_.clear();
        }
    }

    // The picker found a peak of the frame it judges for the whole sound.
    void consume(const Peak& peak, float rank) override { pending_.push_back({peak, rank}); }

    void finish() {
        const std::uint32_t count = picker_.frames();
        picker_.finish();
        if (count == 0)
            return;
        const std::uint32_t last = count - 1;
        const std::uint32_t first = count > std::uint32_t(PeakPicker::timeReach) ? count - PeakPicker::timeReach : 0;
        std::vector<Found> found;
        std::size_t at = 0;
        for (std::uint32_t c = first; c <= last; ++c) {
            found.clear();
            for (; at < pending_.size() && pending_[at].peak.frame == c; ++at)
                found.push_back(pending_[at]);
            handOut(c, std::min(last, c + PeakPicker::timeReach), found);
        }
        pending_.clear();
    }

private:
    struct Found {
        Peak peak;
        float rank;
    };

    // Gives a window the peaks judged over its own frames, counted from its start.
    struct Rebase : PeakSink {
        Open* window = nullptr;
        void consume(const Peak& peak, float rank) override {
            Peak p = peak;
            p.frame -= window->first;
            window->thinner.consume(p, rank);
        }
    };

    void handOut(std::uint32_t c, std::uint32_t to, const std::vector<Found>& found) {
        while (next_ < windows_.size() && windows_[next_].first <= c)
            open_.push_back(next_++);
        const std::uint32_t from = PeakPicker::reachBack(c);
        for (std::size_t i = 0; i < open_.size();) {
            Open& w = windows_[open_[i]];
            Rebase rebase;
            rebase.window = &w;
            const std::uint32_t ownFrom = std::max(w.first, from);
            const std::uint32_t ownTo = std::min(w.last, c + PeakPicker::timeReach);
            if (ownFrom == from && ownTo == to) {
                for (const Found& f : found)
                    rebase.consume(f.peak, f.rank);
            } else {
                picker_.evaluateWithin(c, ownFrom, ownTo, rebase);
            }
            if (c == w.last) {
                out_[w.index] = Signature(sizes_[w.index].samples, w.thinner.finish());
                open_.erase(open_.begin() + std::ptrdiff_t(i));
            } else {
                ++i;
            }
        }
    }

    PeakPicker picker_;
    std::vector<Open> windows_;  // by first frame
    std::vector<Signature>& out_;
    const std::vector<SoundWindow>& sizes_;
    std::vector<Found> pending_;
    std::vector<std::size_t> open_;  // places in `windows_` of the windows holding the current frame
    std::size_t next_ = 0;           // the next window to open
};

}  // namespace

std::vector<Signature> WindowSigner::sign(std::span<const float> sound, std::span<const SoundWindow> windows) {
    std::vector<Signature> out(windows.size());
    if (windows.empty())
        return out;
    const std::vector<SoundWindow> sizes(windows.begin(), windows.end());
    std::uint64_t begin = sound.size(), end = 0;
    for (const SoundWindow& w : windows) {
        if (w.start % analysis::hop != 0)
            throw SignatureFailure("A window to fingerprint does not start on the analysis grid.", "signature.refused");
        if (w.start > sound.size() || w.samples > sound.size() - w.start)
            throw SignatureFailure("A window to fingerprint reaches past the end of the sound.", "signature.refused");
        if (w.samples > Signature::maxSamples)
            throw SignatureFailure("The sound is too long to fingerprint in one piece.", "signature.refused");
        if (analysis::framesIn(w.samples) == 0)
            continue;  // too short for one frame: no peaks
        begin = std::min(begin, w.start);
        end = std::max(end, w.start + w.samples);
    }
    std::vector<Pass::Open> open;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const std::uint32_t frames = analysis::framesIn(windows[i].samples);
        if (frames == 0) {
            out[i] = Signature(windows[i].samples, {});
            continue;
        }
        const auto first = std::uint32_t((windows[i].start - begin) / analysis::hop);
        open.push_back({i, first, first + frames - 1, {}});
    }
    // Every sample of every window is checked, each once, as signing it alone would.
    std::vector<SoundWindow> byStart(sizes);
    std::sort(byStart.begin(), byStart.end(), [](const SoundWindow& a, const SoundWindow& b) { return a.start < b.start; });
    std::uint64_t checked = 0;
    for (const SoundWindow& w : byStart) {
        for (std::uint64_t i = std::max(checked, w.start); i < w.start + w.samples; ++i)
            if (!std::isfinite(sound[i]))
                throw SignatureFailure("The sound holds samples that are not numbers.", "signature.refused");
        checked = std::max(checked, w.start + w.samples);
    }
    if (open.empty())
        return out;
    std::stable_sort(open.begin(), open.end(), [](const Pass::Open& a, const Pass::Open& b) { return a.first < b.first; });

    Pass pass(std::move(open), out, sizes);
    Spectrogram spectrogram(pass);
    Framer framer(spectrogram);
    framer.consume(sound.data() + begin, std::size_t(end - begin));
    pass.finish();
    return out;
}

}  // namespace sonark
