#include "RecognitionTestKit.h"
#include "recognition/Moments.h"

#include "MatchingTestKit.h"
#include "signature/BassPass.h"
#include "signature/LineAgreement.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace sonark;
using namespace sonark::matchtest;

namespace {

using Answers = std::map<qint64, std::vector<MatchedMediaItem>>;

// Track `track` heard in windows first..last, playing at rate 1 with track
// time `offset` at video time 0.
void hear(Answers& answers, const QString& track, qint64 first, qint64 last, double offset) {
    for (qint64 k = first; k <= last; ++k)
        answers[k].push_back(item(track, 6.0 * double(k) + offset));
}

using test::range;

}  // namespace

TEST(Moments, NothingMatchedGivesNothingHeard) {
    ScriptedSession session;
    const auto heard = Moments::heard(windowsData(5), session);
    EXPECT_TRUE(heard.hits.empty());
    EXPECT_TRUE(heard.also.empty());
    EXPECT_EQ(heard.failedWindows, 0);
    EXPECT_EQ(session.queries(), 5);
}

TEST(Moments, SeparateRunsGiveAnAlsoHitOnlyWhenFarApartAndWhole) {
    struct Case {
        const char* name;
        std::pair<qint64, qint64> second;  // windows of the second place
        std::vector<qint64> extra;         // single windows of the second place
        bool also;
    };
    const std::vector<Case> cases{
        {"2-6 and 20-26: gap 14", {20, 26}, {}, true},
        {"2-6 and 14-18: gap 8, one run", {14, 18}, {}, false},
        {"second place of three windows with none adjacent", {0, -1}, {30, 32, 34}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answers answers;
        hear(answers, "T", 2, 6, 40);  // track 52..76 s
        hear(answers, "T", c.second.first, c.second.second, -60);  // another part of the track
        for (qint64 k : c.extra)
            hear(answers, "T", k, k, -60);
        ScriptedSession session(answers);
        const auto heard = Moments::heard(windowsData(40), session);
        ASSERT_EQ(heard.hits.size(), 1u);
        if (!c.also) {
            EXPECT_TRUE(heard.also.empty());
            EXPECT_EQ(heard.alsoTracks(), 0);
            continue;
        }
        // The main hit is the longer place; the other becomes the also-hit.
        EXPECT_EQ(heard.hits[0].windowIndices, range(20, 26));
        ASSERT_EQ(heard.also.count("T"), 1u);
        const auto& others = heard.also.at("T");
        ASSERT_EQ(others.size(), 1u);
        EXPECT_EQ(others[0].windowIndices, range(2, 6));
        EXPECT_DOUBLE_EQ(others[0].trackOffset, 52);
        EXPECT_EQ(heard.alsoTracks(), 1);
        EXPECT_EQ(heard.alsoHits(), 1);
    }
}

TEST(Moments, AlsoCandidateSharingAWindowWithTheMainHitIsDropped) {
    // Two runs, 2-6 and 20-26, on one line of the track: the main hit runs
    // through both, so each run's own hit shares its windows and is dropped.
    Answers answers;
    hear(answers, "T", 20, 26, -60);
    hear(answers, "T", 2, 6, -60);
    ScriptedSession session(answers);
    const auto heard = Moments::heard(windowsData(30), session);
    ASSERT_EQ(heard.hits.size(), 1u);
    EXPECT_EQ(heard.hits[0].windows, 12);
    EXPECT_TRUE(heard.also.empty());
}

TEST(Moments, HitsOrderByWindowsThenTrackIdAndReadTheItemsProperties) {
    Answers answers;
    hear(answers, "b", 0, 3, 10);
    hear(answers, "a", 0, 3, 50);
    hear(answers, "c", 0, 5, 90);
    // A media item with the track id alone: the track itself at rate 1.
    for (qint64 k = 0; k <= 2; ++k) {
        MatchedMediaItem bare;
        bare.properties.set("sonark.trackID", std::string("d"));
        bare.predictedCurrentMatchOffset = 6.0 * double(k) + 5;
        bare.score = 20;
        answers[k].push_back(bare);
    }
    // An item without a track id is ignored.
    MatchedMediaItem nameless;
    nameless.properties.set("sonark.family", std::string("orig"));
    answers[1].push_back(nameless);
    // A speed copy's offsets are in the copy's time line.
    for (qint64 k = 0; k <= 2; ++k)
        answers[k].push_back(item("e", (6.0 * double(k) * 1.08 + 20) / 1.08, "speed", 1.08, 1.08));
    ScriptedSession session(answers);
    const auto heard = Moments::heard(windowsData(6), session);
    std::vector<QString> order;
    for (const auto& hit : heard.hits)
        order.push_back(hit.trackID);
    EXPECT_EQ(order, (std::vector<QString>{"c", "a", "b", "d", "e"}));
    EXPECT_EQ(heard.hits[3].family, "orig");
    EXPECT_DOUBLE_EQ(heard.hits[3].trackOffset, 5);
    EXPECT_EQ(heard.hits[4].family, "speed");
    EXPECT_NEAR(*heard.hits[4].playedRate, 1.08, 1e-9);
    EXPECT_NEAR(heard.hits[4].trackOffset, 20, 1e-9);
}

TEST(Moments, UnreadableWindowsAndEngineErrorsOnlyLoseThoseWindows) {
    ScriptedSession session([](const Signature& query) -> std::vector<MatchedMediaItem> {
        const qint64 k = windowOf(query);
        if (k == 3)
            throw std::runtime_error("engine error");
        return {item("T", 6.0 * double(k) + 30)};
    });
    QList<QByteArray> windows = windowsData(6);
    windows[1] = QByteArray("not a signature");
    windows[4].chop(3);  // cut short
    const auto heard = Moments::heard(windows, session);
    EXPECT_EQ(heard.failedWindows, 3);
    ASSERT_EQ(heard.hits.size(), 1u);
    EXPECT_EQ(heard.hits[0].windowIndices, (QList<qint64>{0, 2, 5}));
}

TEST(Moments, OneWindowVideoChecksTheHalvesOfItsWindow) {
    // A real 12 s signature (no peaks needed for the fake session) so that it
    // can be sliced; the session tells the slices apart by their length.
    const auto bytes = Signature(12 * 16000, {}).dataRepresentation();
    const QByteArray window(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    struct Case {
        const char* name;
        double secondHalf;  // track time of the second slice's match of T
        std::optional<bool> agree;
    };
    const std::vector<Case> cases{{"halves 3.2 s apart agree", 33.2, true}, {"5 s apart do not", 35, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int call = 0;
        ScriptedSession session([&](const Signature&) -> std::vector<MatchedMediaItem> {
            switch (call++) {
            case 0:  // the whole window
                return {item("T", 30), item("U", 70)};
            case 1:  // first slice
                return {item("T", 30), item("U", 70)};
            default:  // second slice
                return {item("T", c.secondHalf)};
            }
        });
        const auto heard = Moments::heard({window}, session);
        ASSERT_EQ(heard.hits.size(), 2u);
        EXPECT_EQ(heard.hits[0].trackID, "T");
        EXPECT_EQ(heard.hits[0].halvesAgree, c.agree);
        EXPECT_EQ(heard.hits[1].halvesAgree, std::optional<bool>(false));
    }
    // A window too short for two halves leaves the hits as they were.
    const auto shortBytes = Signature(7 * 16000, {}).dataRepresentation();
    ScriptedSession session([](const Signature&) { return std::vector<MatchedMediaItem>{item("T", 30)}; });
    const auto heard = Moments::heard(
        {QByteArray(reinterpret_cast<const char*>(shortBytes.data()), qsizetype(shortBytes.size()))}, session);
    ASSERT_EQ(heard.hits.size(), 1u);
    EXPECT_FALSE(heard.hits[0].halvesAgree);
}

TEST(Moments, AWindowWithNoLineCountsThePredictedLineItsPeaksShow) {
    // A session that measures, per window, the peaks along a line: `shows`
    // meets 20 frames (4 on a copy) along the track at one time, nothing else.
    class MeasuringSession final : public ScriptedSession {
    public:
        MeasuringSession(Answers answers, std::optional<std::pair<qint64, double>> shows)
            : ScriptedSession(std::move(answers)), shows_(shows) {}
        std::optional<Session::LinePeaks> peaksAlong(const Signature& query, const MatchedMediaItem& line,
                                                     int) override {
            if (shows_ && windowOf(query) == shows_->first &&
                std::abs(line.predictedCurrentMatchOffset - shows_->second) < 0.1)
                return Session::LinePeaks{20, 4};
            return Session::LinePeaks{2, 2};
        }

    private:
        std::optional<std::pair<qint64, double>> shows_;
    };
    struct Case {
        const char* name;
        std::optional<std::pair<qint64, double>> shows;  // window, track time
        QList<qint64> heard;
    };
    // The track is matched in windows 2-4 at track time 6 k + 40.
    const std::vector<Case> cases{
        {"after the matches, in place", {{5, 70}}, {2, 3, 4, 5}},
        {"two windows before, in place", {{0, 40}}, {0, 2, 3, 4}},
        {"elsewhere in the track", {{5, 90}}, {2, 3, 4}},
        {"three windows after", {{7, 82}}, {2, 3, 4}},
        {"no peaks shown", std::nullopt, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answers answers;
        hear(answers, "T", 2, 4, 40);
        MeasuringSession session(answers, c.shows);
        const auto heard = Moments::heard(windowsData(10), session);
        ASSERT_EQ(heard.hits.size(), 1u);
        EXPECT_EQ(heard.hits[0].windowIndices, c.heard);
    }
}

TEST(Moments, ACopyHeardAtItsInverseTempoPlaysTheRecordingAtItsOwn) {
    // Track T plays at its own speed in windows 2-4 (track time 6 k + 40),
    // heard through its copy stretched to 1.08 at the inverse tempo; and, as
    // a check, through that copy as it is (a video played 8 % faster).
    struct Case {
        const char* name;
        double timeScale;
        double rate;  // the hit's played rate
    };
    const std::vector<Case> cases{
        {"at the copy's inverse tempo", 1 / 1.08, 1.0},
        {"at the copy's own tempo", 1.0, 1.08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answers answers;
        for (qint64 k = 2; k <= 4; ++k) {
            const double trackTime = c.rate * 6.0 * double(k) + 40;
            answers[k].push_back(item("T", trackTime / 1.08, QStringLiteral("stretch"), 1.08));
            answers[k].back().timeScale = c.timeScale;
        }
        ScriptedSession session(answers);
        const auto heard = Moments::heard(windowsData(10), session);
        ASSERT_EQ(heard.hits.size(), 1u);
        EXPECT_EQ(heard.hits[0].windowIndices, range(2, 4));
        ASSERT_TRUE(heard.hits[0].playedRate);
        EXPECT_NEAR(*heard.hits[0].playedRate, c.rate, 1e-6);
        EXPECT_NEAR(heard.hits[0].trackOffset, c.rate * 12 + 40, 1e-6);
    }
}

TEST(Moments, ALoopingTrackMatchedAtAnotherPlaceInEachWindowIsOneMoment) {
    // Track T loops every 8 s and plays in windows 4-8 at track time 6 k + 40;
    // each window matches one passage of the loop, whole loops from where the
    // track plays (`late`: seconds), so no three lie on one line. With `loop`
    // the peaks of those windows show the track at any whole loop from there
    // (20 frames, 4 on a moved copy), as a loop's repeated sound does;
    // without, nowhere.
    class LoopSession final : public ScriptedSession {
    public:
        LoopSession(Answers answers, bool loop) : ScriptedSession(std::move(answers)), loop_(loop) {}
        std::optional<Session::LinePeaks> peaksAlong(const Signature& query, const MatchedMediaItem& line,
                                                     int) override {
            const qint64 w = windowOf(query);
            const double off = line.predictedCurrentMatchOffset - (6.0 * double(w) + 40);
            if (loop_ && w >= 4 && w <= 8 && std::abs(off - 8 * std::round(off / 8)) < 0.1)
                return Session::LinePeaks{20, 4};
            return Session::LinePeaks{2, 2};
        }

    private:
        bool loop_;
    };
    struct Case {
        const char* name;
        std::vector<double> late;  // windows 4-8
        bool loop;
        QList<qint64> heard;       // empty: no hit
    };
    const std::vector<Case> cases{
        {"whole loops apart, peaks showing the loop", {16, 16, 8, 0, 0}, true, range(4, 8)},
        {"whole loops apart, peaks showing nothing", {16, 16, 8, 0, 0}, false, {}},
        {"on one line already", {0, 0, 0, 0, 0}, true, range(4, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answers answers;
        for (qint64 k = 4; k <= 8; ++k) {
            answers[k].push_back(item("T", 6.0 * double(k) + 40 + c.late[std::size_t(k - 4)]));
            answers[k].back().score = 20;
        }
        LoopSession session(answers, c.loop);
        const auto heard = Moments::heard(windowsData(12), session);
        if (c.heard.isEmpty()) {
            EXPECT_TRUE(heard.hits.empty());
            continue;
        }
        ASSERT_EQ(heard.hits.size(), 1u);
        EXPECT_EQ(heard.hits[0].trackID, "T");
        EXPECT_EQ(heard.hits[0].windowIndices, c.heard);
    }
}

TEST(Moments, AWeakLineCountsWhereANearbyWindowsMatchPutsTheTrack) {
    // A session that also tells, per window, lines too weak to stand alone.
    class LinedSession final : public ScriptedSession {
    public:
        LinedSession(Answers answers, Answers weak) : ScriptedSession(std::move(answers)), weak_(std::move(weak)) {}
        std::vector<MatchedMediaItem> result(const Signature& query) override {
            last_ = windowOf(query);
            return ScriptedSession::result(query);
        }
        std::vector<Session::WeakLine> weakLines() override {
            std::vector<Session::WeakLine> lines;
            for (const MatchedMediaItem& m : weak_[last_])
                lines.push_back({m, 7});
            return lines;
        }

    private:
        Answers weak_;
        qint64 last_ = -1;
    };
    struct Case {
        const char* name;
        qint64 window;  // of the weak line
        double offset;  // its track time
        QList<qint64> heard;
    };
    // The track is matched in windows 2-4 at track time 6 k + 40.
    const std::vector<Case> cases{
        {"after the matches, in place", 5, 70, {2, 3, 4, 5}},
        {"two windows before, in place", 0, 40, {0, 2, 3, 4}},
        {"elsewhere in the track", 5, 90, {2, 3, 4}},
        {"three windows after", 7, 82, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answers answers, weak;
        hear(answers, "T", 2, 4, 40);
        weak[c.window].push_back(item("T", c.offset));
        LinedSession session(answers, weak);
        const auto heard = Moments::heard(windowsData(10), session);
        ASSERT_EQ(heard.hits.size(), 1u);
        EXPECT_EQ(heard.hits[0].windowIndices, c.heard);
    }
}

TEST(Moments, ATrackMatchedWeaklyInsideAnotherTracksMomentLosesThoseWindows) {
    // Track R plays in windows 3-8 (score 60 a window); track W is matched in
    // some windows too, on a line of its own (or at another place of W,
    // `offset`), with the score given. Each case is heard with both tracks in
    // one shard's catalog, and with W in another shard matched before or after
    // R's: which shard holds a track changes nothing.
    struct Place {
        qint64 first, last;
        double score;
        double offset = 100;  // W's time at window 0 of its line
    };
    struct Case {
        const char* name;
        std::vector<Place> other;
        QList<qint64> kept;  // W's windows after judging; empty: no hit of W
        double mainScore = 60;  // R's landmarks a window
    };
    const std::vector<Case> cases{
        {"two adjacent windows at a sixth of R's landmarks", {{4, 5, 10}}, {}},
        {"three windows at a fifth", {{4, 6, 12}}, {}},
        {"one window of a line with no landmark of its own", {{4, 4, 0}}, {}},
        {"such a line where R too is heard by lines alone", {{4, 4, 0}}, {}, 0},
        {"at half of R's landmarks", {{4, 5, 30}}, {}},
        {"at two thirds of R's landmarks it is heard alongside", {{4, 5, 40}}, {4, 5}},
        // A passage another file of the same music shares, through a
        // telephone band under speech.
        {"one window at 24 of R's 45 landmarks", {{4, 4, 24}}, {}, 45},
        {"a weak share inside R, its own windows after R", {{5, 6, 10}, {9, 10, 10}}, {9, 10}},
        {"windows R does not hold are not contested", {{9, 10, 10}}, {9, 10}},
        // Two catalog files that share a passage: the weaker is matched off
        // its own line too, and that window must not come back as a moment.
        {"a window of W at another place inside R is contested too", {{5, 7, 10}, {4, 4, 10, 300}}, {}},
        {"and one outside R is not", {{5, 7, 10}, {10, 10, 10, 300}}, {10}},
    };
    enum class Split { oneShard, otherShardFirst, otherShardSecond };
    for (const Case& c : cases) {
        for (const Split split : {Split::oneShard, Split::otherShardFirst, Split::otherShardSecond}) {
            SCOPED_TRACE(testing::Message() << c.name << ", split " << int(split));
            Answers main, other;
            for (qint64 k = 3; k <= 8; ++k) {
                main[k].push_back(item("R", 6.0 * double(k) + 40));
                main[k].back().score = c.mainScore;
            }
            Answers& own = split == Split::oneShard ? main : other;
            for (const Place& p : c.other)
                for (qint64 k = p.first; k <= p.last; ++k) {
                    own[k].push_back(item("W", 6.0 * double(k) + p.offset));
                    own[k].back().score = p.score;
                }
            ScriptedSession mainSession(main), otherSession(other);
            Moments::Heard heard;
            if (split == Split::oneShard) {
                heard = Moments::heard(windowsData(20), mainSession);
            } else {
                Moments::Queries queries(windowsData(20), 0);
                std::vector<Moments::Listened> shards;
                for (ScriptedSession* session : split == Split::otherShardFirst
                                                    ? std::vector{&otherSession, &mainSession}
                                                    : std::vector{&mainSession, &otherSession})
                    shards.push_back(Moments::listen(queries, *session));
                heard = Moments::judged(std::move(shards));
            }
            ASSERT_FALSE(heard.hits.empty());
            EXPECT_EQ(heard.hits[0].trackID, "R");
            EXPECT_EQ(heard.hits[0].windowIndices, range(3, 8));
            if (c.kept.isEmpty()) {
                EXPECT_EQ(heard.hits.size(), 1u);
                continue;
            }
            ASSERT_EQ(heard.hits.size(), 2u);
            EXPECT_EQ(heard.hits[1].trackID, "W");
            EXPECT_EQ(heard.hits[1].windowIndices, c.kept);
        }
    }
}

TEST(Moments, OneWindowsMatchThatTellsNoPlaceIsNoMomentOverSeveralShards) {
    struct Case {
        const char* name;
        QList<qint64> windows;  // where track L is matched, on one line
        double score;           // its landmarks there
        double elsewhere;       // landmarks of L's best line at another place
        qint64 oneShard;        // windows of its hit with one shard; 0: no hit
        qint64 twoShards;       // with L's shard and another
    };
    const std::vector<Case> cases{
        {"one window, no landmark", {4}, 0, 0, 1, 0},
        {"one window with landmarks", {4}, 9, 0, 1, 1},
        {"two windows on the line, no landmark", {4, 5}, 0, 0, 2, 2},
        {"one window, under half its landmarks elsewhere", {4}, 20, 9, 1, 1},
        {"one window, half its landmarks elsewhere", {4}, 20, 10, 1, 0},
        {"one window, all its landmarks elsewhere too", {4}, 20, 20, 1, 0},
        {"two windows on the line, all elsewhere too", {4, 5}, 20, 20, 2, 2},
    };
    for (const Case& c : cases) {
        Answers answers;
        for (qint64 k : c.windows) {
            answers[k].push_back(item("L", 6.0 * double(k) + 30));
            answers[k].back().score = c.score;
            answers[k].back().elsewhere = c.elsewhere;
        }
        for (const std::size_t shardCount : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", shards " << shardCount);
            ScriptedSession session(answers), empty;
            Moments::Queries queries(windowsData(10), 0);
            std::vector<Moments::Listened> shards;
            shards.push_back(Moments::listen(queries, session));
            if (shardCount == 2)
                shards.push_back(Moments::listen(queries, empty));
            const auto heard = Moments::judged(std::move(shards));
            const qint64 expected = shardCount == 1 ? c.oneShard : c.twoShards;
            if (expected == 0) {
                EXPECT_TRUE(heard.hits.empty());
                continue;
            }
            ASSERT_EQ(heard.hits.size(), 1u);
            EXPECT_EQ(heard.hits[0].windows, expected);
        }
    }
}

// Over several shards a shard whose glances at a video's windows show no line
// is not matched at all, and one whose glances show a line matches the
// windows around it and, in turn, those a match there reaches; any doubt (a
// session that cannot glance, a glance that fails, a video of one window)
// leaves every window matched. It glances at every other window, and at the
// windows next to one whose glance holds a region of `glanceWarm` votes.
TEST(Moments, AShardMatchesTheWindowsItsGlancesShowALineIn) {
    class GlancingSession final : public ScriptedSession {
    public:
        using ScriptedSession::ScriptedSession;
        std::map<qint64, std::vector<Session::Lead>> glances;
        bool fails = false;
        int glanced = 0;
        std::optional<std::vector<Session::Lead>> glance(const Signature& query, Session::QueryWork&,
                                                         std::size_t n) override {
            ++glanced;
            EXPECT_EQ(n, lineagreement::glanceLeads);
            if (fails)
                throw std::runtime_error("engine failed");
            const auto found = glances.find(windowOf(query));
            return found == glances.end() ? std::vector<Session::Lead>{} : found->second;
        }
    };
    const std::uint32_t v = lineagreement::glanceVotes;
    const std::uint32_t warm = lineagreement::glanceWarm;
    const std::map<qint64, std::vector<Session::Lead>> lineAt3And4{{3, {{1, 40, v}}}, {4, {{1, 46, v}}}};
    struct Case {
        const char* name;
        qint64 windows;
        bool glanceFirst;
        bool canGlance;
        bool fails;
        std::map<qint64, std::vector<Session::Lead>> glances;
        qint64 heardFrom, heardTo;  // the windows whose matches hear the track
        bool heard;
        int queries;  // windows matched (a window alone: then its two halves)
        int glanced;
        std::uint32_t neighbourVotes = lineagreement::glanceVotes;
        std::vector<qint64> alsoAround = {};  // read whatever the glances show
    };
    // Where a case's glances say no more, it glances at the even windows, and
    // at 3 and 5 beside window 4's warm region.
    const std::vector<Case> cases{
        {"no line in any glance", 10, true, true, false, {{3, {{1, 40, v}}}, {4, {{1, 52, v}}}}, 0, 9, false, 0, 7},
        {"a line in two windows, the track all along", 10, true, true, false, lineAt3And4, 0, 9, true, 10, 7},
        // Windows 1 to 6 in full around the line, 0, 7 and 8 for their regions;
        // then 9, which the match of 5 brings in for its regions.
        {"a line in two windows, the track in three", 16, true, true, false, lineAt3And4, 3, 5, true, 10, 10},
        // Window 2 is warm, on no line: window 3 is glanced at.
        {"a line three windows apart", 16, true, true, false,
         {{2, {{1, 20, warm}}}, {3, {{1, 40, v}}}, {6, {{1, 58, v}}}}, 13, 15, false, 11, 12},
        {"a line in two odd windows with no warm window beside them", 10, true, true, false,
         {{3, {{1, 40, v}}}, {5, {{1, 52, v}}}, {4, {{1, 46, warm - 1}}}}, 0, 9, false, 0, 5},
        {"the track only far from the line", 16, true, true, false, lineAt3And4, 11, 13, false, 9, 10},
        // Window 8, read for its regions, matches the track: the windows
        // around it are read in turn.
        {"the track just past the line's reach", 16, true, true, false, lineAt3And4, 8, 10, true, 15, 10},
        {"a session that cannot glance", 10, true, false, false, {}, 0, 9, true, 10, 0},
        {"a glance that fails", 10, true, true, true, {}, 0, 9, true, 10, 1},
        {"one shard: no glance", 10, false, true, false, {}, 0, 9, true, 10, 0},
        {"a video of one window", 1, true, true, false, {}, 0, 0, true, 3, 0},
        // Windows 3 and 4 share half their sound: asked for more votes there,
        // their line is not one.
        {"a line through neighbours asked for more", 10, true, true, false, lineAt3And4, 0, 9, false, 0, 7,
         lineagreement::glanceNeighbourVotes},
        // Windows 2 and 4 are warm: 1, 3 and 5 are glanced at too.
        {"a line two windows apart asked for more through neighbours", 10, true, true, false,
         {{2, {{1, 40, v}}}, {4, {{1, 52, v}}}}, 0, 9, true, 10, 8, lineagreement::glanceNeighbourVotes},
        // No glance shows a line; window 4 is read as if one did, and the
        // matches there read the rest.
        {"a window read whatever the glances show", 10, true, true, false, {}, 0, 9, true, 10, 5,
         lineagreement::glanceVotes, {4}},
        {"a window given past the video's end", 10, true, true, false, {}, 0, 9, false, 0, 5,
         lineagreement::glanceVotes, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answers answers;
        hear(answers, QStringLiteral("T"), c.heardFrom, c.heardTo, 30);
        std::unique_ptr<ScriptedSession> session;
        GlancingSession* glancing = nullptr;
        if (c.canGlance) {
            auto g = std::make_unique<GlancingSession>(answers);
            g->glances = c.glances;
            g->fails = c.fails;
            glancing = g.get();
            session = std::move(g);
        } else {
            session = std::make_unique<ScriptedSession>(answers);
        }
        Moments::Queries queries(windowsData(c.windows), 0, c.glanceFirst, c.neighbourVotes);
        const Moments::Listened listened = Moments::listen(queries, *session, {}, c.alsoAround);
        EXPECT_EQ(listened.windows, c.windows);
        EXPECT_EQ(listened.failedWindows, 0);
        EXPECT_FALSE(listened.nothingMatched());
        EXPECT_EQ(session->queries(), c.queries);
        ASSERT_EQ(listened.tracks.size(), c.heard ? 1u : 0u);
        if (c.heard) {
            EXPECT_EQ(listened.tracks[0].hit.windows, c.heardTo - c.heardFrom + 1);
        }
        if (glancing) {
            EXPECT_EQ(glancing->glanced, c.glanced);
        }
    }
}

// A window that a match made by the agreed lines reaches is read in full in
// turn, and hears what it hears when every window is matched. Track T is
// matched in windows 10-12 (track time 6 k + 40, the glances' line in 10 and
// 11); window 8 has no match of its own, but its peaks show T's line through
// the region window 10 holds 12 s later; and window 7's peaks show the line
// that window 8's match predicts. Window 7 lies beyond the reach of every
// match of a window's own.
TEST(Moments, AWindowAnAgreedLineReachesIsReadInTurn) {
    class LeadingSession final : public ScriptedSession {
    public:
        using ScriptedSession::ScriptedSession;
        std::vector<MatchedMediaItem> result(const Signature& query) override {
            last_ = windowOf(query);
            return ScriptedSession::result(query);
        }
        std::vector<Session::Lead> leads() override {
            if (last_ == 8)
                return {{1, 48, 30}};
            if (last_ == 10)
                return {{1, 60, 30}};
            return {};
        }
        std::optional<std::vector<Session::Lead>> glance(const Signature& query, Session::QueryWork&,
                                                         std::size_t) override {
            const qint64 w = windowOf(query);
            if (w == 10 || w == 11)
                return std::vector<Session::Lead>{{1, std::uint32_t(6 * w), lineagreement::glanceVotes}};
            return std::vector<Session::Lead>{};
        }
        std::vector<Session::WeakLine> linesThrough(const Signature& query, const std::vector<Session::Lead>&, int,
                                                    int) override {
            if (windowOf(query) != 8)
                return {};
            return {{item("T", 6.0 * 8 + 40), 0, 30, 4}};
        }
        std::optional<Session::LinePeaks> peaksAlong(const Signature& query, const MatchedMediaItem& line,
                                                     int) override {
            if (windowOf(query) == 7 && std::abs(line.predictedCurrentMatchOffset - (6.0 * 7 + 40)) < 0.1)
                return Session::LinePeaks{20, 4};
            return Session::LinePeaks{2, 2};
        }

    private:
        qint64 last_ = -1;
    };
    for (const bool glanceFirst : {false, true}) {
        SCOPED_TRACE(glanceFirst ? "glancing" : "every window");
        Answers answers;
        hear(answers, QStringLiteral("T"), 10, 12, 40);
        LeadingSession session(answers);
        Moments::Queries queries(windowsData(16), 0, glanceFirst);
        const Moments::Listened listened = Moments::listen(queries, session);
        ASSERT_EQ(listened.tracks.size(), 1u);
        QList<qint64> heard;
        for (const Fingerprint::Observation& o : listened.tracks[0].observations)
            heard.push_back(o.index);
        std::sort(heard.begin(), heard.end());
        EXPECT_EQ(heard, (QList<qint64>{7, 8, 10, 11, 12}));
    }
}

TEST(Moments, TracksHeardInEqualWindowsAreNotJudgedAgainstEachOther) {
    // The same passage in two catalog tracks (or two recordings of one
    // song): neither is heard in more windows, so both stay, whatever their
    // landmarks.
    Answers answers;
    for (qint64 k = 2; k <= 4; ++k) {
        answers[k].push_back(item("A", 6.0 * double(k) + 10));
        answers[k].back().score = 80;
        answers[k].push_back(item("B", 6.0 * double(k) + 70));
        answers[k].back().score = 9;
    }
    ScriptedSession session(answers);
    const auto heard = Moments::heard(windowsData(10), session);
    ASSERT_EQ(heard.hits.size(), 2u);
    EXPECT_EQ(heard.hits[1].trackID, "B");
    EXPECT_EQ(heard.hits[1].windows, 3);
}

// Where the engine matches nothing, a window's bass line can: a match that
// stands well over every other reference's, with a neighbouring window on
// its line. It is heard over several shards too, where the shard's glances
// show no line at all (a bass passage is what they miss).
TEST(Moments, BassMatchesWithANeighbourOnTheirLineAreHeard) {
    class BassSession final : public ScriptedSession {
    public:
        using ScriptedSession::ScriptedSession;
        std::map<qint64, std::vector<MatchedMediaItem>> bass;
        std::optional<std::vector<Session::Lead>> glance(const Signature&, Session::QueryWork&,
                                                         std::size_t) override {
            return std::vector<Session::Lead>{};
        }
        std::vector<MatchedMediaItem> bassMatches(const Signature& query, std::size_t n) override {
            EXPECT_EQ(n, basspass::kept);
            const auto found = bass.find(windowOf(query));
            return found == bass.end() ? std::vector<MatchedMediaItem>{} : found->second;
        }
    };
    const double strong = 3 * basspass::leastVotes, chance = basspass::leastVotes / 3;
    // Track B's bass line in window k at track time 6 k + 10, and chance for
    // another reference.
    const auto line = [&](qint64 k, double votes, double offset = 10) {
        MatchedMediaItem b = item(QStringLiteral("B"), 6.0 * double(k) + offset);
        b.score = votes;
        MatchedMediaItem other = item(QStringLiteral("X"), 77);
        other.score = chance;
        return std::vector<MatchedMediaItem>{b, other};
    };
    struct Case {
        const char* name;
        std::map<qint64, std::vector<MatchedMediaItem>> bass;
        Answers engine;
        bool glanceFirst;
        QList<qint64> heard;  // B's windows
    };
    Answers engineAt6;
    engineAt6[6].push_back(item(QStringLiteral("B"), 6.0 * 6 + 10));
    Answers otherAt3;
    otherAt3[3].push_back(item(QStringLiteral("A"), 50));
    const std::vector<Case> cases{
        {"three windows on one line", {{2, line(2, strong)}, {3, line(3, strong)}, {4, line(4, strong)}}, {}, false,
         {2, 3, 4}},
        {"over several shards, where no glance shows a line",
         {{2, line(2, strong)}, {3, line(3, strong)}, {4, line(4, strong)}}, {}, true, {2, 3, 4}},
        {"one window alone", {{2, line(2, strong)}}, {}, false, {}},
        {"neighbours at other places", {{2, line(2, strong)}, {3, line(3, strong, 70)}}, {}, false, {}},
        {"too few votes", {{2, line(2, basspass::leastVotes - 1)}, {3, line(3, basspass::leastVotes - 1)}}, {},
         false, {}},
        // The engine's own match of window 6 puts the track where window 5's
        // bass line does.
        {"beside the engine's match", {{4, line(4, chance)}, {5, line(5, strong)}}, engineAt6, false, {5, 6}},
        // A window the engine matched is not the bass line's.
        {"where the engine heard another track", {{2, line(2, strong)}, {3, line(3, strong)}}, otherAt3, false, {}},
        // Where no glance shows a line, the windows around one whose bass
        // line leads are read in full all the same, and the engine's match
        // there is heard; not around too weak a bass line.
        {"the engine's match around a bass line no glance shows", {{4, line(4, chance)}, {5, line(5, strong)}},
         engineAt6, true, {5, 6}},
        {"the engine's match around a weaker bass line", {{5, line(5, basspass::leadVotes)}}, engineAt6, true, {6}},
        {"too weak a bass line to read around", {{5, line(5, basspass::leadVotes - 1)}}, engineAt6, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BassSession session(c.engine);
        session.bass = c.bass;
        Moments::Queries queries(windowsData(10), 0, c.glanceFirst);
        const Moments::Listened listened = Moments::listen(queries, session);
        QList<qint64> heard;
        for (const auto& track : listened.tracks)
            if (track.hit.trackID == QStringLiteral("B"))
                heard = track.hit.windowIndices;
        EXPECT_EQ(heard, c.heard);
    }

    // Over several shards the bass line must also stand over what the other
    // shards' references drew in those windows.
    struct Shards {
        const char* name;
        double elsewhere;  // the most another shard's reference draws
        QList<qint64> heard;
    };
    const Shards others[] = {
        {"the other shard draws chance", chance, {2, 3, 4}},
        {"the other shard draws nearly as much", strong / basspass::overOthers + 1, {}},
    };
    for (const Shards& o : others) {
        SCOPED_TRACE(o.name);
        BassSession holding, other;
        holding.bass = {{2, line(2, strong)}, {3, line(3, strong)}, {4, line(4, strong)}};
        for (qint64 k = 0; k < 10; ++k) {
            MatchedMediaItem y = item(QStringLiteral("Y"), 5);
            y.score = o.elsewhere;
            other.bass[k] = {y};
        }
        Moments::Queries queries(windowsData(10), 0, true);
        std::vector<Moments::Listened> shards;
        shards.push_back(Moments::listen(queries, holding));
        shards.push_back(Moments::listen(queries, other));
        const Moments::Heard heard = Moments::judged(std::move(shards));
        QList<qint64> windows;
        for (const auto& hit : heard.hits)
            if (hit.trackID == QStringLiteral("B"))
                windows = hit.windowIndices;
        EXPECT_EQ(windows, o.heard);
    }
}
