#include "Landing.h"

#include "media/Audio.h"
#include "signature/Analysis.h"
#include "signature/Framer.h"
#include "signature/Landmarks.h"
#include "signature/PeakPicker.h"
#include "signature/SignatureGenerator.h"
#include "signature/Spectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace sonark;

namespace {

constexpr int frameReach = 2;
constexpr double hzReach = 0.02;
constexpr std::uint32_t windowLength = 192000;

// Octave bands from 250 Hz: 250-500, 500-1k, 1k-2k, 2k-4k, 4k-5k.
int octaveOf(double hz) { return std::clamp(int(std::floor(std::log2(hz / 250.0))), 0, 4); }
const char* octaveNames[5] = {"250-500", "500-1k", "1k-2k", "2k-4k", "4k-5k"};

struct Candidate {
    Peak peak;
    float rank;
};

// One window signed as a scan signs it, with what the picker saw on the way:
// every power row, every candidate before thinning, and the kept peaks.
struct Seen : SpectrumSink, PeakSink {
    std::vector<std::vector<float>> rows;
    std::vector<Candidate> candidates;
    std::vector<Peak> kept;
    PeakPicker picker{static_cast<PeakSink&>(*this)};
    void consume(std::span<const float> power) override {
        rows.emplace_back(power.begin(), power.end());
        picker.consume(power);
    }
    void consume(const Peak& p, float rank) override { candidates.push_back({p, rank}); }
};

std::unique_ptr<Seen> see(const std::vector<float>& sound, std::uint64_t start) {
    auto seen = std::make_unique<Seen>();
    Spectrogram spectrogram(*seen);
    struct Frames : FrameSink {
        Spectrogram* s;
        void consume(std::span<const float> f) override { s->consume(f); }
    } frames;
    frames.s = &spectrogram;
    Framer framer(frames);
    const std::uint64_t end = std::min<std::uint64_t>(sound.size(), start + windowLength);
    if (start < end)
        framer.consume(sound.data() + start, std::size_t(end - start));
    seen->picker.finish();
    PeakThinner thinner;
    for (const Candidate& c : seen->candidates)
        thinner.consume(c.peak, c.rank);
    seen->kept = thinner.finish(PeakThinner::queryPerSecond);
    return seen;
}

bool near(const Peak& a, std::int64_t aFrame, const Peak& b) {
    return std::llabs(aFrame - std::int64_t(b.frame)) <= frameReach && std::abs(a.hz() - b.hz()) <= hzReach * a.hz();
}

struct Tally {
    long refPeaks = 0;
    long landed[5] = {}, missed[5] = {};
    long thinnedOut = 0, lowContrast = 0, beaten = 0, underFloor = 0;
    long queryPeaks = 0, strays[5] = {};
    long windows = 0;  // each one's peaks counted over its frames away from the edges
    long strayTopRanked = 0, landedTopRanked = 0;  // among the 10 best ranked each second
    double landedDb = 0, strayDb = 0;
    // Reference peaks by how far the music stands above the floor at their
    // place (the query without the floor against what the floor added around
    // it): under 0, 0-5, 5-10, 10-15 and over 15 dB; and of those, landed.
    long bySnr[5] = {}, landedBySnr[5] = {};
    // The reference's triplets in the window (away from its edges); those whose
    // three peaks the query holds; those it makes too. And of those held, the
    // places of their two targets among the query anchor's targets (the last
    // place for one past `targetPlaces` or not a target at all).
    long refTriplets = 0, held = 0, made = 0;
    static constexpr int targetPlaces = 12;
    long heldAt[targetPlaces + 1][targetPlaces + 1] = {};
};

// Why the query missed reference peak `r` (at query frame `f`).
void classify(const Seen& q, const Peak& r, std::int64_t f, Tally& t) {
    for (const Candidate& c : q.candidates)
        if (near(r, f, c.peak)) {
            ++t.thinnedOut;
            return;
        }
    // The loudest query bin within reach of the reference peak.
    const int k0 = int(std::lround(r.hz() / analysis::binHz));
    const int kReach = std::max(1, int(std::lround(k0 * hzReach)));
    float best = -1;
    int bk = k0;
    std::int64_t bf = f;
    for (std::int64_t g = f - frameReach; g <= f + frameReach; ++g) {
        if (g < 0 || g >= std::int64_t(q.rows.size()))
            continue;
        for (int k = std::max(1, k0 - kReach); k <= std::min(analysis::bins - 2, k0 + kReach); ++k)
            if (q.rows[g][k] > best) {
                best = q.rows[g][k];
                bk = k;
                bf = g;
            }
    }
    if (best < 0)
        return;
    if (best < Spectrogram::fullScalePower() * 1e-7) {
        ++t.underFloor;
        return;
    }
    // Loudest of its neighbourhood (+-5 % and +-5 frames)?
    const int fr = std::max(1, int(bk * 0.05 + 0.5));
    bool top = true;
    for (std::int64_t g = bf - PeakPicker::timeReach; g <= bf + PeakPicker::timeReach && top; ++g) {
        if (g < 0 || g >= std::int64_t(q.rows.size()))
            continue;
        for (int k = bk - fr; k <= std::min(analysis::bins - 1, bk + fr); ++k)
            if (q.rows[g][k] > best)
                top = false;
    }
    if (top)
        ++t.lowContrast;
    else
        ++t.beaten;
}

// A triplet's three peaks: frame and octaves above 250 Hz, the anchor first.
struct TripletPlaces {
    double frame[3], pitch[3];
};

TripletPlaces placesOf(const landmarks::Triplet& t, double shift) {
    const double anchor = t.anchorFrame + shift;
    return {{anchor, anchor + double(t.ratio) * t.span, anchor + t.span}, {t.pitch, t.pitch + t.step1, t.pitch + t.step2}};
}

// Which of the reference's triplets the query could make (it holds all three
// peaks, each within the reach of `near`) and which it does make: a query
// anchor pairs its first `landmarks::queryTargets` targets, and the query's
// own extra peaks can push the reference's targets past them.
void countTriplets(const Seen& q, const std::vector<Peak>& ref, std::int64_t lag, Tally& t) {
    const double frames = analysis::framesIn(windowLength);
    const double pitchReach = std::log2(1.0 + hzReach), edge = PeakPicker::timeReach + frameReach;
    const std::vector<double> queryPitch = landmarks::pitchesOf(q.kept);
    // The query peak nearest to a place within reach, or -1.
    auto at = [&](double frame, double pitch) {
        int best = -1;
        double bestDistance = 1e9;
        for (std::size_t i = 0; i < q.kept.size(); ++i) {
            const double df = std::abs(double(q.kept[i].frame) - frame), dp = std::abs(queryPitch[i] - pitch);
            if (df <= frameReach + 0.5 && dp <= pitchReach && df + dp * 100 < bestDistance) {
                bestDistance = df + dp * 100;
                best = int(i);
            }
        }
        return best;
    };
    std::vector<std::size_t> targets;
    for (const auto& r : landmarks::make(ref, landmarks::Side::reference)) {
        const TripletPlaces p = placesOf(r, -double(lag));
        if (p.frame[0] < edge || p.frame[2] >= frames - edge)
            continue;
        ++t.refTriplets;
        int peak[3];
        for (int k = 0; k < 3; ++k)
            peak[k] = at(p.frame[k], p.pitch[k]);
        if (peak[0] < 0 || peak[1] < 0 || peak[2] < 0)
            continue;
        ++t.held;
        landmarks::targetsOf(q.kept, queryPitch, std::size_t(peak[0]), Tally::targetPlaces, targets);
        auto place = [&](int i) {
            const auto found = std::find(targets.begin(), targets.end(), std::size_t(i));
            return int(found - targets.begin());  // targetPlaces when not among them
        };
        const int first = place(peak[1]), second = place(peak[2]);
        ++t.heldAt[first][second];
        // The query pairs every two of its anchor's first targets, the earlier
        // one first (landmarks::make).
        t.made += first < second && second < landmarks::queryTargets;
    }
}

void count(const Seen& q, const std::vector<Peak>& ref, std::int64_t lag, Tally& t) {
    const std::uint32_t frames = analysis::framesIn(windowLength);
    ++t.windows;
    std::vector<bool> landedQuery(q.kept.size(), false);
    for (const Peak& r : ref) {
        const std::int64_t f = std::int64_t(r.frame) - lag;
        // Away from the window's edges, where the window alone sees less.
        if (f < PeakPicker::timeReach + frameReach || f >= std::int64_t(frames) - PeakPicker::timeReach - frameReach)
            continue;
        ++t.refPeaks;
        bool hit = false;
        for (std::size_t i = 0; i < q.kept.size(); ++i)
            if (near(r, f, q.kept[i])) {
                hit = true;
                landedQuery[i] = true;
            }
        (hit ? t.landed : t.missed)[octaveOf(r.hz())]++;
        if (!hit)
            classify(q, r, f, t);
    }
    countTriplets(q, ref, lag, t);
    // The rank of each kept peak among the kept peaks within half a second.
    for (std::size_t i = 0; i < q.kept.size(); ++i) {
        const Peak& p = q.kept[i];
        if (p.frame < std::uint32_t(PeakPicker::timeReach + frameReach) ||
            p.frame >= frames - PeakPicker::timeReach - frameReach)
            continue;
        ++t.queryPeaks;
        int above = 0;
        for (const Peak& o : q.kept)
            if (std::abs(int(o.frame) - int(p.frame)) <= 50 && o.strength > p.strength)
                ++above;
        const bool topRanked = above < 10;
        if (landedQuery[i]) {
            t.landedTopRanked += topRanked;
            t.landedDb += p.strength / 2.0;
        } else {
            t.strays[octaveOf(p.hz())]++;
            t.strayTopRanked += topRanked;
            t.strayDb += p.strength / 2.0;
        }
    }
}

// How far the clean query's power at each reference peak's place stands above
// the mean power the floor added in its neighbourhood, and whether the query
// with the floor landed on it.
void bySnr(const Seen& clean, const Seen& noisy, const std::vector<Peak>& ref, std::int64_t lag, Tally& t) {
    const std::uint32_t frames = analysis::framesIn(windowLength);
    for (const Peak& r : ref) {
        const std::int64_t f = std::int64_t(r.frame) - lag;
        if (f < PeakPicker::timeReach + frameReach || f >= std::int64_t(frames) - PeakPicker::timeReach - frameReach ||
            f >= std::int64_t(std::min(clean.rows.size(), noisy.rows.size())) - PeakPicker::timeReach)
            continue;
        const int k = int(std::lround(r.hz() / analysis::binHz));
        const int fr = std::max(1, int(k * 0.05 + 0.5));
        double added = 0;
        int n = 0;
        for (std::int64_t g = f - PeakPicker::timeReach; g <= f + PeakPicker::timeReach; ++g)
            for (int j = k - fr; j <= std::min(analysis::bins - 1, k + fr); ++j, ++n)
                added += std::max(0.0, double(noisy.rows[g][j]) - double(clean.rows[g][j]));
        const double music = std::max<double>(clean.rows[f][k], std::max(clean.rows[f][k - 1], clean.rows[f][k + 1]));
        const double db = 10 * std::log10(music / std::max(added / n, 1e-30));
        const int b = std::clamp(int(std::floor(db / 5.0)) + 1, 0, 4);
        ++t.bySnr[b];
        for (const Peak& p : noisy.kept)
            if (near(r, f, p)) {
                ++t.landedBySnr[b];
                break;
            }
    }
}

std::int64_t bestLag(const Seen& q, const std::vector<Peak>& ref, std::int64_t around) {
    std::int64_t best = around;
    long most = -1;
    for (std::int64_t lag = around - 30; lag <= around + 30; ++lag) {
        long n = 0;
        for (const Peak& r : ref) {
            const std::int64_t f = std::int64_t(r.frame) - lag;
            if (f < 0 || f >= std::int64_t(q.rows.size()))
                continue;
            for (const Peak& p : q.kept)
                if (std::llabs(f - std::int64_t(p.frame)) <= 1 && std::abs(r.hz() - p.hz()) <= 0.01 * r.hz()) {
                    ++n;
                    break;
                }
        }
        if (n > most) {
            most = n;
            best = lag;
        }
    }
    return best;
}

void print(const std::string& label, const char* which, const Tally& t) {
    const auto share = [](long a, long b) { return b ? double(a) / double(b) : 0.0; };
    long landed = 0;
    for (long x : t.landed)
        landed += x;
    const long landedQ = t.queryPeaks - (t.strays[0] + t.strays[1] + t.strays[2] + t.strays[3] + t.strays[4]);
    std::printf("%s %s: reference peaks %ld, landed %.2f; by octave", label.c_str(), which, t.refPeaks,
                share(landed, t.refPeaks));
    for (int o = 0; o < 5; ++o)
        std::printf(" %s %.2f (%ld)", octaveNames[o], share(t.landed[o], t.landed[o] + t.missed[o]),
                    t.landed[o] + t.missed[o]);
    const long missed = t.refPeaks - landed;
    std::printf("\n  missed %ld: thinned out %.2f, under the least contrast %.2f, beaten in its neighbourhood %.2f, "
                "under the floor %.2f\n",
                missed, share(t.thinnedOut, missed), share(t.lowContrast, missed), share(t.beaten, missed),
                share(t.underFloor, missed));
    // Frames counted per window: all but `timeReach + frameReach` at either edge.
    const double seconds = double(t.windows) *
                           (analysis::framesIn(windowLength) - 2 * (PeakPicker::timeReach + frameReach)) * analysis::hop /
                           analysis::sampleRate;
    std::printf("  query peaks %ld (%.1f a second): on the reference %.2f (mean %.1f dB, %.2f in the top 10 a second); "
                "strays by octave",
                t.queryPeaks, seconds > 0 ? double(t.queryPeaks) / seconds : 0.0, share(landedQ, t.queryPeaks),
                landedQ ? t.landedDb / double(landedQ) : 0.0, share(t.landedTopRanked, landedQ));
    for (int o = 0; o < 5; ++o)
        std::printf(" %s %ld", octaveNames[o], t.strays[o]);
    const long strays = t.queryPeaks - landedQ;
    std::printf(" (mean %.1f dB, %.2f in the top 10 a second)\n", strays ? t.strayDb / double(strays) : 0.0,
                share(t.strayTopRanked, strays));
    std::printf("  reference triplets %ld: all three peaks held %.3f, made by the query %.3f (%.2f of those held)\n",
                t.refTriplets, share(t.held, t.refTriplets), share(t.made, t.refTriplets), share(t.made, t.held));
    if (t.held) {
        // What pairing the first n targets would make of the triplets held.
        std::printf("  held triplets with both targets among the query anchor's first");
        for (int n = 3; n <= 8; ++n) {
            long within = 0;
            for (int b = 0; b < n; ++b)
                for (int c = b + 1; c < n; ++c)
                    within += t.heldAt[b][c];
            std::printf(" %d: %.3f", n, share(within, t.held));
        }
        std::printf("\n  held triplets by their targets' places (first, second: share):");
        std::vector<std::pair<long, std::pair<int, int>>> places;
        for (int b = 0; b <= Tally::targetPlaces; ++b)
            for (int c = 0; c <= Tally::targetPlaces; ++c)
                if (t.heldAt[b][c])
                    places.push_back({t.heldAt[b][c], {b, c}});
        std::sort(places.begin(), places.end(), std::greater<>());
        for (std::size_t i = 0; i < places.size() && i < 12; ++i)
            std::printf(" %d,%d: %.3f", places[i].second.first, places[i].second.second, share(places[i].first, t.held));
        std::printf("\n");
    }
    if (t.bySnr[0] + t.bySnr[1] + t.bySnr[2] + t.bySnr[3] + t.bySnr[4]) {
        const char* names[5] = {"<0", "0-5", "5-10", "10-15", ">15"};
        std::printf("  reference peaks by the music's height over the floor (landed):");
        for (int b = 0; b < 5; ++b)
            std::printf(" %s dB %ld (%.2f)", names[b], t.bySnr[b], share(t.landedBySnr[b], t.bySnr[b]));
        std::printf("\n");
    }
}

}  // namespace

int landingMain(const char* jobsFile) {
    std::ifstream in(jobsFile);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", jobsFile);
        return 2;
    }
    std::map<std::string, std::vector<Peak>> refs;
    std::map<std::string, std::vector<float>> queries;
    std::map<std::string, std::pair<Tally, Tally>> tallies;
    const auto sound = [&](std::map<std::string, std::vector<float>>& cache, const std::string& path,
                           std::optional<double> most) -> const std::vector<float>* {
        auto it = cache.find(path);
        if (it == cache.end()) {
            auto s = Audio::decode(path, most);
            if (!s)
                return nullptr;
            it = cache.emplace(path, std::move(*s)).first;
        }
        return &it->second;
    };
    std::map<std::string, std::vector<float>> refSounds;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string ref, noisy, clean, startText, offsetText, label;
        if (!std::getline(fields, ref, '\t') || !std::getline(fields, noisy, '\t') || !std::getline(fields, clean, '\t') ||
            !std::getline(fields, startText, '\t') || !std::getline(fields, offsetText, '\t') ||
            !std::getline(fields, label))
            continue;
        if (!refs.count(ref)) {
            const auto* s = sound(refSounds, ref, 1200.0);
            if (!s)
                continue;
            // What the catalog indexes of the reference.
            refs[ref] = PeakThinner::thin(SignatureGenerator::sign(*s).peaks(), PeakThinner::indexedPerSecond);
            refSounds.erase(ref);
        }
        const auto* n = sound(queries, noisy, std::nullopt);
        const auto* c = sound(queries, clean, std::nullopt);
        if (!n || !c)
            continue;
        const auto start = std::uint64_t(std::llround(std::stod(startText) * analysis::sampleRate));
        const auto seenClean = see(*c, start), seenNoisy = see(*n, start);
        const std::int64_t lag = bestLag(*seenClean, refs[ref], std::llround(std::stod(offsetText) * 100.0));
        std::vector<Peak> window;
        for (const Peak& p : refs[ref])
            if (std::int64_t(p.frame) >= lag && std::int64_t(p.frame) < lag + std::int64_t(seenClean->rows.size()))
                window.push_back(p);
        count(*seenClean, window, lag, tallies[label].first);
        count(*seenNoisy, window, lag, tallies[label].second);
        bySnr(*seenClean, *seenNoisy, window, lag, tallies[label].second);
    }
    for (const auto& [label, t] : tallies) {
        print(label, "without the floor", t.first);
        print(label, "with the floor", t.second);
    }
    return 0;
}
