/*
 * Checks how two tracks are judged the same recording, versions of each other or unrelated, from
 * where the probes of one land in the other. The first test hands ready-made landings to
 * `Probes::relation`; later ones run `Probes::relate` on signatures and probes taken from
 * synthetic songs, at the end through two encoded files. The fixture's four tracks are built once
 * and shared, so a test that alters a track works on a copy of the list.
 */
#include "recognition/FingerprintReference.h"
#include "recognition/ProbeComparison.h"
#include "recognition/ProbeMaker.h"

#include "media/Audio.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/MusicSynth.h"
#include "support/TempDir.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sonark;
using Probes::Landing;
using Probes::Pair;
using Probes::Relation;

namespace {

// Probes stand at 5, 15, 25 s and so on, the places `landingsAt` counts from, so the first shift
// belongs to the first probe.
Probes::Track trackWith(int probes, double duration) {
    Probes::Track track;
    track.id = "a";
    track.duration = duration;
    for (int i = 0; i < probes; ++i) track.probes.append({5.0 + 10 * i, "p"});
    return track;
}

// Each shift is how much later a probe lies in the other track than in its own: shifts 10.0 and
// 10.4 give landings 5 to 15 and 15 to 25.4.
std::vector<Landing> landingsAt(const std::vector<double>& shifts) {
    std::vector<Landing> landings;
    double at = 5;
    for (double shift : shifts) {
        landings.push_back({at, at + shift});
        at += 10;
    }
    return landings;
}

}  // namespace

TEST(ProbesRelation, FromWhereTheProbesLanded) {
    struct Case {
        const char* name;
        int probes;
        double durationA, durationB;
        std::vector<double> shifts;
        std::optional<Relation> relation;
    };
    // Spread is the largest shift less the smallest: 11.5 - 10.0 = 1.5 still passes as the same
    // recording, 1.6 does not. One landing of six gives no relation while one of one does, so
    // landings are weighed against the number of probes.
    const Case cases[] = {
        {"five of six agree, spread 1.5", 6, 180.0, 180.8, {10.0, 10.4, 10.9, 11.2, 11.5}, Relation::same},
        {"four of six", 6, 180.0, 180.8, {10.0, 10.4, 10.9, 11.2}, Relation::version},
        {"one of six", 6, 180.0, 180.8, {10.0}, std::nullopt},
        {"six agree, lengths 1.0 apart", 6, 180.0, 181.0, {0, 0, 0, 0, 0, 0}, Relation::same},
        {"six agree, lengths 1.2 apart", 6, 180.0, 181.2, {0, 0, 0, 0, 0, 0}, Relation::version},
        {"six spread 1.6", 6, 180.0, 180.0, {0, 0, 0, 0, 0, 1.6}, Relation::version},
        {"one probe, lengths 200 and 230", 1, 200.0, 230.0, {0}, Relation::version},
        {"one probe agreeing", 1, 11.0, 11.4, {0.2}, Relation::same},
        {"no landings", 6, 180.0, 180.0, {}, std::nullopt},
        {"no probes", 0, 180.0, 180.0, {0}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The probe count under test is the first track's; the second has six in every case. With
        // no probes in the first, even a landing gives no relation.
        Probes::Track b = trackWith(6, c.durationB);
        b.id = "b";
        EXPECT_EQ(Probes::relation(trackWith(c.probes, c.durationA), b, landingsAt(c.shifts)), c.relation) << c.name;
    }
}

TEST(ProbesRelate, NothingToCompare) {
    const Probes::Track a = trackWith(6, 30);
    EXPECT_TRUE(Probes::relate({}, {a, a}).empty());
    EXPECT_TRUE(Probes::relate({a}, {a}).empty());
}

// Four tracks made from synthetic songs, signed as the import signs them.
class ProbesRelateTracks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::vector<float> song = test::render(test::makeSong(31, 40));
        const std::vector<float> other = test::render(test::makeSong(47, 40));
        const std::vector<float> unrelated = test::render(test::makeSong(59, 40));

        // The same recording exported again: a little quieter, with 0.3 s more lead-in.
        std::vector<float> again(std::size_t(0.3 * test::kRate), 0.0f);
        // The lead-in makes B 40.3 s long against 40 s, within the 1 s that still passes as the
        // same recording.
        for (float x : song) again.push_back(x * 0.8f);
        // A longer mix: the song's first 30 s, then 30 s of another song.
        std::vector<float> mix = test::excerpt(song, 0, 30);
        // The mix comes to 60 s against the song's 40 s, too far apart for the same recording, so
        // C can only be a version of A or B.
        const std::vector<float> tail = test::excerpt(other, 5, 30);
        mix.insert(mix.end(), tail.begin(), tail.end());

        tracks_ = new std::vector<Probes::Track>{track("A", 1, song), track("B", 2, again), track("C", 3, mix),
                                                 track("D", 4, unrelated)};
    }
    static void TearDownTestSuite() { delete tracks_; }

    static Probes::Track track(const QString& id, qint64 seq, const std::vector<float>& sound) {
        const Fingerprint::Reference reference = Fingerprint::referenceFromBuffer(sound);
        return Probes::Track{id, seq, reference.duration, reference.signature, Probes::make(sound)};
    }

    static std::vector<Probes::Track>* tracks_;
};
std::vector<Probes::Track>* ProbesRelateTracks::tracks_ = nullptr;

TEST_F(ProbesRelateTracks, SameRecordingAndVersions) {
    const std::vector<Pair> expected{{"A", "B", Relation::same}, {"A", "C", Relation::version},
                                     {"B", "C", Relation::version}};
    // Each track is both probed and searched, so a pair can turn up from either side and each
    // track meets itself; the result still has each pair once, and D in none.
    EXPECT_EQ(Probes::relate(*tracks_, *tracks_), expected);
    // Blocks of one catalog track each find the same pairs.
    EXPECT_EQ(Probes::relate(*tracks_, *tracks_, 1), expected);
}

TEST_F(ProbesRelateTracks, PairNamesTheEarlierTrackFirstAndIsDecidedOnce) {
    std::vector<Probes::Track> tracks = *tracks_;
    tracks[0].seq = 9;  // A added after B
    // Sequence 9 against B's 2 makes A the later one, so B is named first although A leads both
    // lists.
    const std::vector<Probes::Track> probed{tracks[0], tracks[1]};
    const std::vector<Pair> pairs = Probes::relate(probed, {tracks[0], tracks[1]});
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0], (Pair{"B", "A", Relation::same}));
}

TEST_F(ProbesRelateTracks, UnreadableSignaturesAreLeftOut) {
    std::vector<Probes::Track> tracks = *tracks_;
    tracks[1].signature = "damaged";          // B cannot be found
    tracks[2].probes[0].signature = "junk";   // one probe of C cannot be matched
    const std::vector<Pair> expected{{"A", "C", Relation::version}};
    EXPECT_EQ(Probes::relate({tracks[0], tracks[2]}, tracks), expected);
    // Only tracks compared with count: A's landings in a track not listed are dropped.
    EXPECT_TRUE(Probes::relate({tracks[0]}, {tracks[0], tracks[3]}).empty());
}

TEST(ProbesRelateFiles, OneTrackExportedTwiceIsTheSame) {
    test::TempDir dir;
    const test::Sound song{test::render(test::makeSong(31, 20)), 16000, 1};
    std::vector<Probes::Track> tracks;
    const std::pair<QString, test::MediaFixtures::Kind> exports[] = {
        {"take.flac", test::MediaFixtures::Kind::flac}, {"take.m4a", test::MediaFixtures::Kind::m4a}};
    // The FLAC file gets sequence 1 and the M4A file 2, so the expected pair names take.flac
    // first.
    qint64 seq = 0;
    for (const auto& [name, kind] : exports) {
        const QString path = dir.file(name);
        test::MediaFixtures::writeAudio(path.toStdString(), song, kind);
        const Fingerprint::Reference reference = Fingerprint::reference(path);
        const std::optional<std::vector<float>> sound = Audio::decode(path.toStdString(), std::nullopt);
        ASSERT_TRUE(sound.has_value());
        tracks.push_back({name, ++seq, reference.duration, reference.signature, Probes::make(*sound)});
    }
    const std::vector<Pair> expected{{"take.flac", "take.m4a", Relation::same}};
    EXPECT_EQ(Probes::relate(tracks, tracks), expected);
}
