#include "signature/WindowSigner.h"

#include "signature/Analysis.h"
#include "signature/BassBand.h"
#include "signature/Finite.h"
#include "signature/Framer.h"
#include "signature/PeakPicker.h"
#include "signature/SignatureFailure.h"
#include "signature/Spectrogram.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace sonark {

namespace {

struct Open {
    std::size_t index;           // the caller's place of the window
    std::uint64_t start;         // first sample
    std::uint32_t samples;       // length
    std::uint32_t first, last;   // frames of the pass
    PeakThinner thinner;
};

// Where a pass takes its windows from and gives their peaks back to.
class WindowSource {
public:
    // Adds to `open`, in order of first frame, each window not added yet whose
    // first frame is `c` or earlier.
    virtual void admit(std::uint32_t c, std::vector<Open>& open) = 0;
    // The window's last frame was judged: its peaks are all in its thinner.
    virtual void close(Open& window) = 0;

protected:
    ~WindowSource() = default;
};

// One pass over the frames of the sound. It receives each power spectrum,
// hands it to the picker and, once the picker has judged a frame for the whole
// sound, gives that frame's peaks to every window that holds it. A window
// whose edge cuts the frame's neighbourhood has the frame judged again over
// its own frames.
class Pass : public SpectrumSink, public PeakSink {
public:
    explicit Pass(WindowSource& source) : picker_(*this), source_(source) {}

    // The windows holding the frames not yet handed out, in order of first frame.
    std::vector<Open>& open() { return open_; }

    float* nextSpectrum() override { return picker_.nextSpectrum(); }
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
        source_.admit(c, open_);
        const std::uint32_t from = PeakPicker::reachBack(c);
        for (std::size_t i = 0; i < open_.size();) {
            Open& w = open_[i];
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
                source_.close(w);
                open_.erase(open_.begin() + std::ptrdiff_t(i));
            } else {
                ++i;
            }
        }
    }

    PeakPicker picker_;
    WindowSource& source_;
    std::vector<Found> pending_;
    std::vector<Open> open_;
};

// The windows of one sound, all known before the pass.
class GivenWindows : public WindowSource {
public:
    GivenWindows(std::vector<Open> windows, std::vector<Signature>& out, std::span<const float> sound)
        : windows_(std::move(windows)), out_(out), sound_(sound) {}

    void admit(std::uint32_t c, std::vector<Open>& open) override {
        for (; next_ < windows_.size() && windows_[next_].first <= c; ++next_)
            open.push_back(std::move(windows_[next_]));
    }
    void close(Open& w) override {
        out_[w.index] = Signature(w.samples, w.thinner.finish(PeakThinner::queryPerSecond),
                                  bassband::peaksOf(sound_.subspan(w.start, w.samples)));
    }

private:
    std::vector<Open> windows_;  // by first frame
    std::vector<Signature>& out_;
    std::span<const float> sound_;
    std::size_t next_ = 0;  // the next window to open
};

}  // namespace

std::vector<Signature> WindowSigner::sign(std::span<const float> sound, std::span<const SoundWindow> windows) {
    std::vector<Signature> out(windows.size());
    if (windows.empty())
        return out;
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
    std::vector<Open> open;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const std::uint32_t frames = analysis::framesIn(windows[i].samples);
        if (frames == 0) {
            out[i] = Signature(windows[i].samples, {});  // under one bass frame too
            continue;
        }
        const auto first = std::uint32_t((windows[i].start - begin) / analysis::hop);
        open.push_back({i, windows[i].start, windows[i].samples, first, first + frames - 1, {}});
    }
    // Every sample of every window is checked, each once, as signing it alone would.
    std::vector<SoundWindow> byStart(windows.begin(), windows.end());
    std::sort(byStart.begin(), byStart.end(), [](const SoundWindow& a, const SoundWindow& b) { return a.start < b.start; });
    std::uint64_t checked = 0;
    for (const SoundWindow& w : byStart) {
        const std::uint64_t from = std::max(checked, w.start);
        if (from < w.start + w.samples && !allFinite(sound.subspan(from, w.start + w.samples - from)))
            throw SignatureFailure("The sound holds samples that are not numbers.", "signature.refused");
        checked = std::max(checked, w.start + w.samples);
    }
    if (open.empty())
        return out;
    std::stable_sort(open.begin(), open.end(), [](const Open& a, const Open& b) { return a.first < b.first; });

    GivenWindows given(std::move(open), out, sound);
    Pass pass(given);
    Spectrogram spectrogram(pass);
    Framer framer(spectrogram);
    framer.consume(sound.data() + begin, std::size_t(end - begin));
    pass.finish();
    return out;
}

// The grid's windows, added as the pass reaches them. While the sound goes on
// a window is taken as whole; when it ends, the windows it cuts are shortened
// to it or, under `least`, dropped.
struct WindowStreamSigner::Stream final : WindowSource {
    explicit Stream(Grid g) : grid(g), pass(*this), spectrogram(pass), framer(spectrogram) {}

    void admit(std::uint32_t c, std::vector<Open>& open) override {
        while (more && next / analysis::hop <= c) {
            std::uint32_t samples = grid.length;
            if (ended) {
                if (next >= total || total - next < grid.least) {
                    more = false;
                    return;
                }
                samples = std::uint32_t(std::min<std::uint64_t>(samples, total - next));
            }
            const auto first = std::uint32_t(next / analysis::hop);
            open.push_back({0, next, samples, first, first + analysis::framesIn(samples) - 1, {}});
            next += grid.step;
        }
    }

    void close(Open& w) override {
        Signed done{w.start, w.samples, std::nullopt};
        if (!holdsBad(w.start, w.start + w.samples)) {
            const std::span<const float> own(held.data() + (w.start - heldFrom), w.samples);
            done.signature = Signature(w.samples, w.thinner.finish(PeakThinner::queryPerSecond),
                                       bassband::peaksOf(own));
        }
        out.push_back(std::move(done));
        // Windows close in order of start, so no later one reaches back here.
        const std::uint64_t kept = w.start + grid.step;
        while (!bad.empty() && bad.front().second <= kept)
            bad.pop_front();
        const auto drop = std::size_t(std::min<std::uint64_t>(kept - std::min(kept, heldFrom), held.size()));
        held.erase(held.begin(), held.begin() + std::ptrdiff_t(drop));
        heldFrom += drop;
    }

    bool holdsBad(std::uint64_t from, std::uint64_t to) const {
        return std::any_of(bad.begin(), bad.end(), [&](const auto& run) { return run.first < to && run.second > from; });
    }

    // Feeds the samples, each one that is not a number as a silent one: the
    // windows holding it are refused, and no other window sees its frames.
    void feed(std::span<const float> samples) {
        const auto isBad = [](float x) { return !std::isfinite(x); };
        // Held first: feeding the framer closes the windows the block ends.
        if (allFinite(samples)) {
            held.insert(held.end(), samples.begin(), samples.end());
            framer.consume(samples.data(), samples.size());
            total += samples.size();
            return;
        }
        clean.assign(samples.begin(), samples.end());
        for (std::size_t i = 0; i < clean.size(); ++i) {
            if (!isBad(clean[i]))
                continue;
            clean[i] = 0;
            const std::uint64_t at = total + i;
            if (!bad.empty() && bad.back().second == at)
                bad.back().second = at + 1;
            else
                bad.emplace_back(at, at + 1);
        }
        held.insert(held.end(), clean.begin(), clean.end());
        framer.consume(clean.data(), clean.size());
        total += samples.size();
    }

    Grid grid;
    Pass pass;
    Spectrogram spectrogram;
    Framer framer;
    std::uint64_t total = 0;  // samples received
    std::uint64_t next = 0;   // start of the next window to add
    bool more = true;         // windows remain to be added
    bool ended = false;
    std::deque<std::pair<std::uint64_t, std::uint64_t>> bad;  // runs of samples that are not numbers, [from, to)
    std::vector<float> clean;
    // The sound from the start of the first window not closed yet, whose
    // bass line is analysed alone when it closes.
    std::vector<float> held;
    std::uint64_t heldFrom = 0;
    std::vector<Signed> out;
};

WindowStreamSigner::WindowStreamSigner(Grid grid) {
    if (grid.step == 0 || grid.step % analysis::hop != 0 || grid.length > Signature::maxSamples ||
        grid.least < std::uint32_t(analysis::frameSize) || grid.least > grid.length)
        throw std::invalid_argument("WindowStreamSigner: the grid of windows is not one the engine can cut");
    stream_ = std::make_unique<Stream>(grid);
}

WindowStreamSigner::~WindowStreamSigner() = default;

std::vector<WindowStreamSigner::Signed> WindowStreamSigner::consume(std::span<const float> samples) {
    if (stream_->ended)
        throw SignatureFailure("More sound was given after the fingerprint was made.", "signature.refused");
    if (!samples.empty())
        stream_->feed(samples);
    return std::exchange(stream_->out, {});
}

std::vector<WindowStreamSigner::Signed> WindowStreamSigner::finish() {
    Stream& s = *stream_;
    if (s.ended)
        return {};
    s.ended = true;
    // The windows the end cuts: the frames handed out so far lie inside them
    // as shortened, since the last of them is the sound's last frame.
    std::vector<Open>& open = s.pass.open();
    std::erase_if(open, [&](const Open& w) { return s.total - w.start < s.grid.least; });
    for (Open& w : open) {
        if (w.start + w.samples <= s.total)
            continue;
        w.samples = std::uint32_t(s.total - w.start);
        w.last = w.first + analysis::framesIn(w.samples) - 1;
    }
    s.pass.finish();
    return std::exchange(s.out, {});
}

std::uint64_t WindowStreamSigner::samples() const { return stream_->total; }

}  // namespace sonark
