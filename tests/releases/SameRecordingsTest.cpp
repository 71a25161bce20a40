/*
 * Pins down what happens to tracks that share an ISRC: nearly equal lengths make the later track
 * an alias, clearly different lengths give a warning to check the tags. Hand-built ReleaseFacts go
 * into sameRecordings, mergeKnownVersions, isrcNote and remixerName, and the results are compared
 * whole, so rounding, wording and curly quotes are part of the contract. Rows bring their own
 * input, so a row can be added or moved without touching its neighbours.
 */
#include "releases/Candidates.h"
#include "releases/ReleaseSuggester.h"

#include "Facts.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace sonark;
using namespace sonark::testing;
namespace RS = sonark::ReleaseSuggester;

namespace {

// The seq settles which of two recordings came first; the first table row lists b before a, yet a
// with seq 1 remains the main track.
ReleaseFacts song(const char* id, const char* title, const char* isrc, double duration, qint64 seq) {
    return facts(id).by("Vanta Mode", title).isrc(isrc, duration, seq);
}

}  // namespace

TEST(SameRecordings, Table) {
    struct Row {
        const char* what;
        QList<ReleaseFacts> tracks;
        // Maps an alias to the id it stands for. An empty target marks a track as a recording of
        // its own.
        std::map<QString, QString> stateAliases;
        // Both halves are keyed by the later track: aliasOf gives the id it stands for, clashes
        // the warning text.
        RS::SameRecordings expected;
    };
    // Three bands of length difference meet here: 0.8 s gives an alias, 1.5 s nothing, 2.5 s a
    // warning. In the chain, b is 0.9 s from a and becomes its alias. Then c, also 0.9 s from b,
    // is measured against a instead, and 1.8 s falls in the silent middle band. In the state alias
    // row b stays tied to a although they differ by 120 s, and no warning is raised.
    const std::vector<Row> rows = {
        {"within 1 s: the later is an alias",
         {song("b", "Low", "X", 200.8, 2), song("a", "Low", "X", 200.0, 1)},
         {},
         {{{u8("b"), u8("a")}}, {}}},
        {"1.5 s apart: neither alias nor warning",
         {song("a", "Low", "X", 200.0, 1), song("b", "Low", "X", 201.5, 2)},
         {},
         {}},
        {"12.6 s apart: the later is warned, rounded up",
         {song("a", "Lowtide", "X", 200.0, 1), song("b", "Other", "X", 212.6, 2)},
         {},
         {{}, {{u8("b"), u8("Same ISRC as “Lowtide”, 13 s longer: check its tags.")}}}},
        {"2.5 s apart is written 3 s, shorter",
         {song("a", "Lowtide", "X", 200.0, 1), song("b", "Other", "X", 197.5, 2)},
         {},
         {{}, {{u8("b"), u8("Same ISRC as “Lowtide”, 3 s shorter: check its tags.")}}}},
        {"A/B/C chain: an alias is no partner",
         {song("a", "Low", "X", 180.0, 1), song("b", "Low", "X", 180.9, 2), song("c", "Low", "X", 181.8, 3)},
         {},
         {{{u8("b"), u8("a")}}, {}}},
        {"ISRCs that differ in case or hyphens never meet",
         {song("a", "Low", "GBABC2400100", 180.0, 1), song("b", "Low", "gbabc2400100", 180.0, 2),
          song("c", "Low", "GB-ABC-24-00100", 250.0, 3)},
         {},
         {}},
        {"a state alias stays; one pointing outside is dropped",
         {song("a", "Low", "X", 180.0, 1), song("b", "Low", "X", 300.0, 2), song("c", "Low", "", 100.0, 3)},
         {{u8("b"), u8("a")}, {u8("c"), u8("gone")}},
         {{{u8("b"), u8("a")}}, {}}},
        {"a recording of its own can still become an alias",
         {song("a", "Low", "X", 180.0, 1), song("b", "Low", "X", 180.5, 2)},
         {{u8("b"), u8("")}},
         {{{u8("b"), u8("a")}}, {}}},
        {"equal seq: the smaller id stands for the recording",
         {song("b", "Low", "X", 180.0, 1), song("a", "Low", "X", 180.5, 1)},
         {},
         {{{u8("b"), u8("a")}}, {}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ReleaseState state;
        state.aliases = row.stateAliases;
        const RS::SameRecordings got = RS::sameRecordings(row.tracks, state);
        // The halves are checked apart so that a failure tells whether the alias or the warning
        // went wrong.
        EXPECT_EQ(got.aliasOf, row.expected.aliasOf);
        EXPECT_EQ(got.clashes, row.expected.clashes);
    }
}

// A known version joins two songs when both tracks are in the list and their artists match apart
// from letter case.
TEST(SameRecordings, KnownVersionsJoinSongsOfOneArtist) {
    const QList<ReleaseFacts> tracks = {facts("1").with([](ReleaseFacts& f) { f.artist = u8("Vanta"), f.songKey = u8("b"); }),
                                        facts("2").with([](ReleaseFacts& f) { f.artist = u8("vanta"), f.songKey = u8("a"); }),
                                        facts("3").with([](ReleaseFacts& f) { f.artist = u8("Other"), f.songKey = u8("c"); }),
                                        facts("4").with([](ReleaseFacts& f) { f.artist = u8("Vanta"), f.songKey = u8("d"); })};
    // Track 2 also names 3, which has another artist, and 4 names an id that is not in the list;
    // neither link may change a song key.
    const std::map<QString, QSet<QString>> versions = {
        {u8("1"), {u8("2")}}, {u8("2"), {u8("1"), u8("3")}}, {u8("4"), {u8("elsewhere")}}};
    QStringList keys;
    for (const ReleaseFacts& f : RS::mergeKnownVersions(tracks, versions)) keys.append(f.songKey);
    // Track 1 arrived with key b and takes a from track 2, while 3 and 4 keep their own keys.
    EXPECT_EQ(keys, (QStringList{u8("a"), u8("a"), u8("c"), u8("d")}));
    // Without known versions the tracks come back equal to the input, order included.
    EXPECT_EQ(RS::mergeKnownVersions(tracks, {}), tracks);
}

TEST(IsrcNote, Table) {
    struct Row {
        const char* what;
        ReleaseFacts track;
        QList<ReleaseFacts> others;
        std::optional<QString> expected;
    };
    // At 200 s this track is the fixed side of each comparison; the others are placed around it.
    const ReleaseFacts t = song("t", "Lowtide", "X", 200, 5);
    // A gap of exactly 2 s is still accepted. Beyond it the gap is rounded to whole seconds: 202.5
    // gives 3 and 189.6, which is 10.4 s shorter, gives 10.
    const std::vector<Row> rows = {
        {"exactly 2 s", t, {song("o", "Other", "X", 202, 1)}, std::nullopt},
        {"2.5 s", t, {song("o", "Other", "X", 202.5, 1)}, u8("“Lowtide” has the ISRC of “Other” (3 s apart): check its tags.")},
        {"10.4 s", t, {song("o", "Other", "X", 189.6, 1)}, u8("“Lowtide” has the ISRC of “Other” (10 s apart): check its tags.")},
        {"only itself", t, {song("t", "Lowtide", "X", 300, 5)}, std::nullopt},
        {"letter case differs", t, {song("o", "Other", "x", 300, 1)}, std::nullopt},
        {"the first of two clashes",
         t,
         {song("o", "Near", "X", 201, 1), song("p", "First", "X", 250, 2), song("q", "Second", "X", 260, 3)},
         u8("“Lowtide” has the ISRC of “First” (50 s apart): check its tags.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QList<ReleaseFacts> all = row.others;
        // The track is part of the list it is checked against, so it has to be skipped by id. The
        // row "only itself" adds a second entry with id t and 300 s, which must not clash either.
        all.prepend(row.track);
        EXPECT_EQ(RS::isrcNote(row.track, all), row.expected);
        // The index built once per plan answers the same.
        EXPECT_EQ(RS::isrcNote(row.track, all, RS::isrcIndex(all)), row.expected);
    }
}

TEST(RemixerName, CutsTheLongestLabelArtist) {
    // The label's names are given folded to lower case; the names to be cut keep their own
    // spelling.
    const QSet<QString> label = {u8("kestrel"), u8("kestrel sound"), u8("dee")};
    // Both "kestrel" and "kestrel sound" fit the start. Cutting the shorter one would leave "Sound
    // Collective".
    EXPECT_EQ(RS::remixerName(u8("Kestrel Sound  Collective"), label), u8("Collective"));
    EXPECT_EQ(RS::remixerName(u8("Kestrel Other"), label), u8("Other"));
    // Cutting here would leave nothing, so the name is kept whole.
    EXPECT_EQ(RS::remixerName(u8("Kestrel Sound"), label), u8("Kestrel Sound"));
    EXPECT_EQ(RS::remixerName(u8("Deacon"), label), u8("Deacon"));
}
