#include "recognition/QueryCopies.h"

#include "recognition/WindowCutter.h"
#include "signature/Analysis.h"
#include "signature/PeakPicker.h"
#include "signature/Signature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace sonark;

namespace {

constexpr std::uint32_t peakFramesPerSecond = analysis::sampleRate / analysis::hop;

QByteArray movedTestBytes(const Signature& s) {
    const auto bytes = s.dataRepresentation();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A video's windows cut from one stream of peaks, as a scan signs them.
QList<QByteArray> scanWindowsOf(const std::vector<Peak>& stream, std::int64_t samples) {
    QList<QByteArray> out;
    for (const SoundWindow& span : WindowCutter::spans(samples)) {
        const std::uint32_t start = std::uint32_t(span.start / analysis::hop);
        std::vector<Peak> part;
        for (Peak p : stream)
            if (p.frame >= start && p.frame < start + analysis::framesIn(span.samples)) {
                p.frame -= start;
                part.push_back(p);
            }
        out.append(movedTestBytes(Signature(span.samples, std::move(part))));
    }
    return out;
}

// Ten peaks a second at 500 to 4,000 Hz over 40 s.
std::vector<Peak> peakStream() {
    std::vector<Peak> peaks;
    for (std::uint32_t f = 0; f < 40 * peakFramesPerSecond; f += peakFramesPerSecond / 10)
        peaks.push_back({f, std::uint16_t(4 * (500 + 7 * (f % 500))), std::uint8_t(20 + f % 30)});
    return peaks;
}

// Every window's peaks placed back on the video's time line.
std::vector<Peak> joinedPeaks(const QList<QByteArray>& windows) {
    std::vector<Peak> all;
    for (qsizetype k = 0; k < windows.size(); ++k) {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(windows[k].constData()),
                                     std::size_t(windows[k].size()));
        const Signature window = Signature::fromData(bytes);
        for (Peak p : window.peaks()) {
            p.frame += std::uint32_t(k) * std::uint32_t(WindowCutter::hop / analysis::hop);
            all.push_back(p);
        }
    }
    return all;
}

}  // namespace

// Undoing no change cuts the very windows the scan did.
TEST(QueryCopies, NoChangeGivesTheScansWindowsBack) {
    const auto windows = scanWindowsOf(peakStream(), 40 * 16000);
    const Moments::Queries video(windows, 0);
    EXPECT_EQ(QueryCopies::movedWindows(video, {Variants::Family::stretch, 1, 1}), windows);
}

// A peak of the video at 20 s and F Hz, played with a copy's change, lies in
// the track at 20 s x rate and F / key: the moved windows hold it there, and
// there are as many as a scan cuts from the moved length.
TEST(QueryCopies, MovedWindowsHoldTheVideosPeaksWhereTheTrackHasThem) {
    const std::vector<Peak> peaks = peakStream();
    const auto video = Moments::Queries(scanWindowsOf(peaks, 40 * 16000), 0);
    const Peak probe = peaks[200];  // 20 s in
    ASSERT_EQ(probe.frame, 20 * peakFramesPerSecond);
    for (const Variants::Row& row : Variants::rows()) {
        SCOPED_TRACE(Variants::toText(row.family).toStdString() + " " + std::to_string(row.rate) + " " +
                     std::to_string(row.pitch));
        const QList<QByteArray> moved = QueryCopies::movedWindows(video, row);
        EXPECT_EQ(std::size_t(moved.size()), WindowCutter::spans(std::llround(40 * 16000 * double(row.rate))).size());
        const double at = 20 * double(row.rate) * peakFramesPerSecond;
        const double hz = probe.hz() / double(row.pitch);
        bool found = false;
        for (const Peak& p : joinedPeaks(moved))
            found = found || (std::abs(double(p.frame) - at) <= 1.5 && std::abs(p.hz() - hz) <= 0.25);
        EXPECT_TRUE(found);
    }
}

// Undoing a copy 8 % slower packs the peaks closer: they are thinned back to
// a query's count a second, and those moved above the analysed band dropped.
TEST(QueryCopies, MovedPeaksStayWithinAQuerysCountAndBand) {
    std::vector<Peak> dense;
    for (std::uint32_t f = 0; f < 24 * peakFramesPerSecond; f += 2)
        dense.push_back({f, std::uint16_t(4 * (260 + (f * 37) % 4700)), std::uint8_t(f % 60)});
    const Moments::Queries video(scanWindowsOf(dense, 24 * 16000), 0);
    const auto slower = joinedPeaks(QueryCopies::movedWindows(video, {Variants::Family::speed, 0.92f, 0.92f}));
    ASSERT_FALSE(slower.empty());
    for (const Peak& p : slower) {
        EXPECT_GE(p.hz(), analysis::lowHz);
        EXPECT_LE(p.hz(), analysis::highBin * analysis::binHz);
    }
    // Each window holds at most a query's peaks a second.
    const auto moved = QueryCopies::movedWindows(video, {Variants::Family::speed, 0.92f, 0.92f});
    const auto first = Signature::fromData(
        std::span(reinterpret_cast<const std::uint8_t*>(moved[0].constData()), std::size_t(moved[0].size())));
    EXPECT_LE(double(first.peaks().size()), 1.05 * PeakThinner::queryPerSecond * first.duration());
}

// Windows whose data cannot be read give nothing; a video of none gives no
// windows at all.
TEST(QueryCopies, UnreadableWindowsGiveNoPeaks) {
    auto windows = scanWindowsOf(peakStream(), 40 * 16000);
    for (qsizetype k = 0; k < windows.size(); ++k)
        if (k != 3) windows[k] = QByteArray("not a signature");
    const auto moved = QueryCopies::movedWindows(Moments::Queries(windows, 0), Variants::rows()[2]);
    EXPECT_FALSE(moved.isEmpty());
    for (qsizetype k = 0; k < windows.size(); ++k)
        windows[k] = QByteArray("not a signature");
    EXPECT_TRUE(QueryCopies::movedWindows(Moments::Queries(windows, 0), Variants::rows()[2]).isEmpty());
}

// A moved pass's match at its window k is the video's at k / rate, with the
// track time of that window's start, and is a match of the row's copy. The
// video as heard sets the windows.
TEST(QueryCopies, MovedMatchesArePlacedAtTheVideosWindows) {
    Moments::Listened asHeard;
    asHeard.windows = 20;
    asHeard.failedWindows = 1;
    Moments::Listened pass;
    pass.windows = 22;
    Fingerprint::Observation o;
    o.index = 13;
    o.windowStart = 13 * 6.0;
    o.trackTime = 100;
    pass.loose["T"] = {o};
    pass.scores[{"T", 13}] = 9;
    pass.elsewhere[{"T", 13}] = 2;
    Moments::Listened into;
    QueryCopies::add(into, std::move(asHeard), nullptr);
    const Variants::Row stretch{Variants::Family::stretch, 1.08f, 1.0f};
    QueryCopies::add(into, std::move(pass), &stretch);
    EXPECT_EQ(into.windows, 20);
    EXPECT_EQ(into.failedWindows, 1);
    ASSERT_EQ(into.loose["T"].size(), 1u);
    const Fingerprint::Observation placed = into.loose["T"][0];
    EXPECT_EQ(placed.index, 12);
    EXPECT_DOUBLE_EQ(placed.windowStart, 72);
    // The moved window 13 starts at 78 s of the track's time; the video's
    // window 12 at 72 x 1.08 = 77.76 s.
    EXPECT_NEAR(placed.trackTime, 100 - 0.24, 1e-4);
    EXPECT_EQ(placed.family, "stretch");
    EXPECT_NEAR(placed.variantRate, 1.08, 1e-6);
    EXPECT_EQ(placed.variantPitch, 1.0);
    EXPECT_EQ(into.scores.at({"T", 12}), 9);
    EXPECT_EQ(into.elsewhere.at({"T", 12}), 2);
}

// A moved pass reads around the windows where the video as heard matched a
// track: every window its match, line or stray lies in, once each, and of
// the moved pass's windows the one whose sound starts nearest each, which
// `add` places back on it or, where the copy is slower and two video windows
// share one moved window, on its neighbour.
TEST(QueryCopies, TheMovedWindowsReadAroundAreThoseOfTheMatchesAsHeard) {
    // As `listen` leaves a pass: every match observed has its score.
    Moments::Listened asHeard;
    asHeard.windows = 20;
    Fingerprint::Observation o;
    o.index = 4;
    Moments::Listened::Track track;
    track.observations = {o};
    o.index = 5;
    track.observations.push_back(o);
    asHeard.tracks.push_back(track);
    asHeard.scores[{"T", 4}] = 14;
    asHeard.scores[{"T", 5}] = 12;
    o.index = 11;
    asHeard.loose["U"] = {o};
    asHeard.scores[{"U", 11}] = 9;
    asHeard.scores[{"T", 11}] = 3;
    // A window where only a line confirmed by its neighbours put the track:
    // no landmark of its own.
    asHeard.scores[{"T", 19}] = 0;
    const std::vector<qint64> matched = QueryCopies::matchedWindows(asHeard);
    EXPECT_EQ(matched, (std::vector<qint64>{4, 5, 11, 19}));
    EXPECT_TRUE(QueryCopies::matchedWindows(Moments::Listened()).empty());

    for (const Variants::Row& row : Variants::rows()) {
        SCOPED_TRACE(Variants::toText(row.family).toStdString() + " " + std::to_string(row.rate));
        const std::vector<qint64> moved = QueryCopies::movedIndices(matched, row);
        ASSERT_EQ(moved.size(), matched.size());
        for (std::size_t i = 0; i < moved.size(); ++i) {
            Moments::Listened pass;
            pass.windows = 22;
            Fingerprint::Observation m;
            m.index = moved[i];
            pass.loose["T"] = {m};
            Moments::Listened into;
            Moments::Listened video;
            video.windows = 20;
            QueryCopies::add(into, std::move(video), nullptr);
            QueryCopies::add(into, std::move(pass), &row);
            EXPECT_LE(std::abs(double(moved[i]) - double(matched[i]) * double(row.rate)), 0.5);
            ASSERT_EQ(into.loose["T"].size(), 1u);
            EXPECT_LE(std::abs(into.loose["T"][0].index - matched[i]), 1);
            if (row.rate >= 1) {
                EXPECT_EQ(into.loose["T"][0].index, matched[i]);
            }
        }
    }
}

namespace {

// A track's match in window k at `trackTime` seconds of it, 6 s a window on.
Fingerprint::Observation seenAt(qint64 k, double trackTime, double landmarks) {
    Fingerprint::Observation o;
    o.index = k;
    o.windowStart = double(k) * 6.0;
    o.trackTime = trackTime;
    o.landmarks = landmarks;
    return o;
}

// One pass's matches: track, window, place in the track, landmarks (0: a
// line only its neighbours confirm).
struct Seen {
    QString track;
    qint64 window;
    double trackTime;
    double score;
};

Moments::Listened passOf(const std::vector<Seen>& seen) {
    Moments::Listened pass;
    pass.windows = 20;
    for (const Seen& s : seen) {
        pass.loose[s.track].push_back(seenAt(s.window, s.trackTime, s.score));
        pass.scores[{s.track, s.window}] = s.score;
    }
    return pass;
}

}  // namespace

// A pass seeks lines its neighbours confirm only where it matched nothing;
// where another pass matched the track with landmarks enough, such a line is
// dropped, whichever pass came first. Where no pass matched the track, only
// weakly, or matched another track, it stays.
TEST(QueryCopies, ConfirmedLinesGiveWayToAnotherPassesMatch) {
    const Variants::Row down{Variants::Family::pitch, 1.0f, 0.944f};
    const Variants::Row up{Variants::Family::pitch, 1.0f, 1.059f};
    struct Case {
        const char* name;
        std::vector<Seen> heard, first, second;
        // What stays of "T" and "U": window and place, in the order added.
        std::vector<std::pair<qint64, double>> t, u;
    };
    const std::vector<Case> cases = {
        {"the video as heard matched; a moved pass's line there goes",
         {{"T", 5, 128.5, 90}},
         {{"T", 5, 85.7, 0}, {"T", 7, 97.7, 0}},
         {},
         {{5, 128.5}, {7, 97.7}},
         {}},
        {"a later pass matched; an earlier pass's line there goes",
         {},
         {{"T", 5, 85.7, 0}},
         {{"T", 5, 128.5, 40}},
         {{5, 128.5}},
         {}},
        {"a moved pass matched; the video as heard's line there goes",
         {{"T", 5, 60.0, 0}, {"T", 6, 66.0, 0}},
         {{"T", 5, 128.5, 40}},
         {},
         {{6, 66.0}, {5, 128.5}},
         {}},
        {"two lines, no match: both stay",
         {{"T", 5, 60.0, 0}},
         {{"T", 5, 85.7, 0}},
         {},
         {{5, 60.0}, {5, 85.7}},
         {}},
        {"a weak match leaves the line",
         {{"T", 5, 86.6, 17}},
         {{"T", 5, 42.4, 0}},
         {},
         {{5, 86.6}, {5, 42.4}},
         {}},
        {"another track's match leaves the line",
         {{"U", 5, 20.0, 90}},
         {{"T", 5, 85.7, 0}},
         {},
         {{5, 85.7}},
         {{5, 20.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Moments::Listened into;
        QueryCopies::add(into, passOf(c.heard), nullptr);
        QueryCopies::add(into, passOf(c.first), &down);
        QueryCopies::add(into, passOf(c.second), &up);
        for (const auto& [track, want] : {std::pair{QString("T"), c.t}, std::pair{QString("U"), c.u}}) {
            std::vector<std::pair<qint64, double>> got;
            if (into.loose.contains(track))
                for (const Fingerprint::Observation& o : into.loose.at(track))
                    got.emplace_back(o.index, o.trackTime);
            EXPECT_EQ(got, want) << track.toStdString();
        }
    }
}

// A track that plays one passage again in another key: the pass moved in key
// confirms the video's windows at the other passage only through lines,
// where the video as heard matched them at the passage heard. Those lines no
// longer outnumber the windows heard, so the hit is the passage heard.
TEST(QueryCopies, AMovedPassesLinesDoNotOutnumberTheMatchesAsHeard) {
    const Variants::Row down{Variants::Family::pitch, 1.0f, 0.944f};
    Moments::Listened into;
    QueryCopies::add(into,
                     passOf({{"T", 4, 122.5, 54}, {"T", 5, 128.5, 106}, {"T", 6, 134.5, 98}, {"T", 7, 127.7, 88},
                             {"T", 8, 103.7, 65}}),
                     nullptr);
    QueryCopies::add(into, passOf({{"T", 5, 85.7, 0}, {"T", 6, 91.7, 0}, {"T", 7, 97.7, 0}}), &down);
    const Moments::Listened joined = QueryCopies::grouped(std::move(into));
    ASSERT_EQ(joined.tracks.size(), 1u);
    const Fingerprint::Hit& hit = joined.tracks[0].hit;
    EXPECT_EQ(hit.windowIndices, (QList<qint64>{4, 5, 6}));
    EXPECT_NEAR(hit.trackOffset + (24.0 - hit.clipStart), 122.5, 0.5);
}
