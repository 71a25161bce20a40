#include "recognition/QueryCopies.h"

#include "recognition/HitsGrouping.h"
#include "recognition/WindowCutter.h"
#include "signature/Analysis.h"
#include "signature/PeakPicker.h"
#include "signature/Signature.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace sonark::QueryCopies {

namespace {

constexpr double windowHop = double(WindowCutter::hop) / double(WindowCutter::rate);
constexpr std::uint32_t hopFrames = std::uint32_t(WindowCutter::hop / analysis::hop);

QByteArray bytesOf(const Signature& signature) {
    const std::vector<std::uint8_t> bytes = signature.dataRepresentation();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

}  // namespace

QList<QByteArray> movedWindows(const Moments::Queries& video, const Variants::Row& row) {
    // Windows overlap by half: each gives the frames nearest its own middle,
    // where its peaks are not cut by its edges.
    const qsizetype n = video.size();
    std::vector<Peak> peaks;
    std::uint64_t samples = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const Signature* window = video.query(k);
        if (!window) continue;
        const std::uint32_t base = std::uint32_t(k) * hopFrames;
        const std::uint32_t from = k == 0 ? 0 : base + hopFrames / 2;
        const std::uint32_t to =
            k + 1 < n ? base + hopFrames + hopFrames / 2 : std::numeric_limits<std::uint32_t>::max();
        for (Peak peak : window->peaks()) {
            peak.frame += base;
            if (peak.frame >= from && peak.frame < to) peaks.push_back(peak);
        }
        const std::uint64_t end = std::uint64_t(k) * std::uint64_t(WindowCutter::hop) + window->samples();
        samples = std::max(samples, end);
    }
    if (samples == 0) return {};

    // The inverse of a copy's move (Variants::moved), kept to a query's peaks.
    const double time = row.rate;
    const std::vector<Peak> moved =
        Variants::movedPeaks(peaks, time, 1.0 / double(row.pitch), PeakThinner::queryPerSecond);

    QList<QByteArray> windows;
    const auto spans = WindowCutter::spans(std::int64_t(std::llround(double(samples) * time)));
    auto first = moved.begin();
    for (const SoundWindow& span : spans) {
        const std::uint32_t start = std::uint32_t(span.start / analysis::hop);
        const std::uint32_t end = start + analysis::framesIn(span.samples);
        first = std::lower_bound(first, moved.end(), start, [](const Peak& p, std::uint32_t f) { return p.frame < f; });
        std::vector<Peak> part;
        for (auto p = first; p != moved.end() && p->frame < end; ++p) {
            Peak peak = *p;
            peak.frame -= start;
            part.push_back(peak);
        }
        windows.append(bytesOf(Signature(span.samples, std::move(part))));
    }
    return windows;
}

void add(Moments::Listened& into, Moments::Listened pass, const Variants::Row* row) {
    if (!row) {
        into.windows = pass.windows;
        into.failedWindows = pass.failedWindows;
        // Moved passes keep no bass line: only the video as heard has one.
        into.bassVotes = std::move(pass.bassVotes);
        into.bassHeard = std::move(pass.bassHeard);
    }
    if (pass.agreeing) {
        if (!into.agreeing) into.agreeing.emplace();
        into.agreeing->unite(*pass.agreeing);
    }
    const double time = row ? double(row->rate) : 1.0;
    const qint64 last = std::max<qint64>(into.windows, 1) - 1;
    // The video's window nearest the pass's window k.
    const auto at = [&](qint64 k) { return std::clamp<qint64>(std::llround(double(k) / time), 0, last); };
    // A pass seeks a line its neighbours confirm (no landmark of its own)
    // only in the windows it leaves without a match, as one session holding
    // the track with its copies would seek none where a copy matched. Where
    // another pass matched the track there with `heardOverLine` landmarks or
    // more, the line gives way, whichever pass came first: left in, the lines
    // of a passage the track plays again in another key outnumbered the
    // windows heard as they are. A weaker match is what chance and a track's
    // similar passages draw, and a line through several windows tells more.
    for (const auto& [key, score] : pass.scores) {
        if (score < heardOverLine)
            continue;
        const std::pair k{key.first, at(key.second)};
        if (const auto kept = into.loose.find(k.first); kept != into.loose.end())
            std::erase_if(kept->second,
                          [&](const Fingerprint::Observation& o) { return o.index == k.second && o.landmarks <= 0; });
    }
    const auto place = [&](const QString& trackID, std::vector<Fingerprint::Observation>& observations) {
        std::vector<Fingerprint::Observation>& kept = into.loose[trackID];
        for (Fingerprint::Observation& o : observations) {
            const qint64 k = at(o.index);
            if (o.landmarks <= 0) {
                const auto heard = into.scores.find({trackID, k});
                if (heard != into.scores.end() && heard->second >= heardOverLine)
                    continue;
            }
            // The moved sound runs at the track's own time: its window at
            // time x k starts that far from where the pass's window did.
            o.trackTime += windowHop * (time * double(k) - double(o.index)) * o.variantRate;
            o.index = k;
            o.windowStart = double(k) * windowHop;
            if (row) {
                o.family = Variants::toText(row->family);
                o.variantRate *= time;
                o.variantPitch = double(row->pitch);
            }
            kept.push_back(std::move(o));
        }
    };
    for (Moments::Listened::Track& track : pass.tracks)
        place(track.hit.trackID, track.observations);
    for (auto& [trackID, observations] : pass.loose)
        place(trackID, observations);
    for (const auto& [key, score] : pass.scores) {
        const std::pair k{key.first, at(key.second)};
        double& best = into.scores[k];
        if (score > best) {
            const auto elsewhere = pass.elsewhere.find(key);
            into.elsewhere[k] = elsewhere == pass.elsewhere.end() ? 0.0 : elsewhere->second;
        }
        best = std::max(best, score);
    }
}

std::vector<qint64> matchedWindows(const Moments::Listened& pass) {
    // Every match `listen` observes has its score kept, by track and window.
    std::vector<qint64> out;
    for (const auto& [key, score] : pass.scores)
        out.push_back(key.second);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<qint64> movedIndices(const std::vector<qint64>& windows, const Variants::Row& row) {
    std::vector<qint64> out;
    out.reserve(windows.size());
    // `add` places the moved pass's window k at the video's window k / rate.
    for (const qint64 k : windows)
        out.push_back(std::llround(double(k) * double(row.rate)));
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

Moments::Listened grouped(Moments::Listened joined) {
    for (auto& [trackID, observations] : joined.loose) {
        std::stable_sort(observations.begin(), observations.end(),
                         [](const Fingerprint::Observation& a, const Fingerprint::Observation& b) {
                             return a.index < b.index;
                         });
        auto hit = Fingerprint::groupHit(trackID, observations);
        // As one pass's tracks are placed: two neighbouring windows on one
        // line, beside a stray, where no line joins them all.
        if (!hit && Fingerprint::distinctWindows(observations) >= Fingerprint::fewestLineWindows)
            hit = Fingerprint::neighbourPair(trackID, observations);
        if (hit)
            joined.tracks.push_back({std::move(*hit), std::move(observations)});
    }
    joined.loose.clear();
    return joined;
}

}  // namespace sonark::QueryCopies
