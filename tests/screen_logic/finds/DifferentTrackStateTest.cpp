/*
 * Follows the choice of a different track for a find from candidates to final pick.
 * TrackCandidates turns a catalog and a list of finds into clips and search entries;
 * DifferentTrack lays such entries out as rows, and its State moves a highlight over them and
 * turns it into a choice. The row tests skip the catalog and use entries built by hand, joined to
 * clips only through a song key. Lists are mostly compared by row id, where a prefix tells the
 * section. Formatted numbers depend on the process-wide default locale, so it is set before the
 * texts that need it are checked.
 */
#include "model/review/TrackCandidates.h"
#include "results/FindList.h"
#include "screens/finds/logic/DifferentTrackState.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace sonark {
namespace different_track_state_test {

using DifferentTrack::Row;
using Kind = DifferentTrack::Row::Kind;
using Entry = TrackSearch::Entry;

// The file name is built from t.title, not from the parameter, which is already moved from at that
// point. The ".wav" ending matters later, when the search words of an entry are checked not to
// contain it.
TrackRow trackOf(QString id, QString artist, QString title, bool typed = false, bool excluded = false) {
    TrackRow t;
    t.id = std::move(id);
    t.artist = std::move(artist);
    t.title = std::move(title);
    t.fileName = t.title + QStringLiteral(".wav");
    t.isTyped = typed;
    t.excluded = excluded;
    return t;
}

// Leaving out the recording gives a find that can be matched to others only through its video. The
// windows count is what orders the songs in alsoHeard.
Clip findOf(QString video, QString track, qint64 windows, QString recording = {}) {
    Clip c;
    c.videoID = std::move(video);
    c.trackID = std::move(track);
    c.windows = windows;
    c.recording = std::move(recording);
    c.sourceKind = SourceRow::Kind::photos;
    c.fileName = QStringLiteral("IMG_1.MOV");
    return c;
}

// Builds an entry without a catalog. The song key is "k:" plus the id, so a test can tie a clip to
// entry "a" by writing "k:a".
Entry entryOf(QString id, QString artist, QString title, QStringList trackIDs = {}) {
    Entry e;
    e.id = id;
    // With no track list the entry's own id is its single track, so versions is at least 1; {"n",
    // "n2", "n3"} gives 3.
    e.trackIDs = trackIDs.isEmpty() ? QStringList{id} : trackIDs;
    e.artist = artist;
    e.title = title;
    e.versions = e.trackIDs.size();
    e.songKey = QStringLiteral("k:") + id;
    const QString ft = TrackSearch::fold(title);
    const QString fa = TrackSearch::fold(artist);
    e.titles = {ft, fa + u' ' + ft};
    e.fields = {ft, fa};
    // Skipping empty parts keeps an entry without an artist from getting an empty word.
    e.words = (ft + u' ' + fa).split(u' ', Qt::SkipEmptyParts);
    return e;
}

QStringList idsOf(const QList<Row>& rows) {
    QStringList ids;
    for (const Row& row : rows) ids.append(row.id());
    return ids;
}

// A small catalog: Ann – A (two versions), Ann – B, Bo – C.
class TrackCandidatesFixture : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so a test gets its own catalog and can't see changes
    // made by another.
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Only tracks are passed and the other arguments stay empty, so a1 and a2 have to become
        // one song from their own artist and title.
        catalog = Grouping::Catalog({trackOf("a1", "Ann", "A"), trackOf("a2", "Ann", "A (Live)"),
                                     trackOf("b", "Ann", "B"), trackOf("c", "Bo", "C")},
                                    {}, {}, {});
    }
    // Asks the grouping code for the key with the catalog's own folds and aliases, so tests can
    // compare songs without spelling out a key. Pass only ids from SetUp: value() gives a default
    // row for an unknown id.
    QString keyOf(const QString& track) const {
        return Grouping::trackSongKey(catalog.trackByID.value(track), catalog.trackByID, catalog.folds,
                                      catalog.aliasOf);
    }
    Grouping::Catalog catalog;
};

// Of the six clips two remain. Song b is heard with 3 and 7 windows and is shown by the 7; song A
// is shown by its 5, because the clip with 50 is rejected; the clip with 90 belongs to another
// recording. The selected find's own song is left out. The result is b2 (7), then a (5).
TEST_F(TrackCandidatesFixture, AlsoHeardIsTheRecordingsOtherSongsOncePerSong) {
    // The cases below need a1 and a2 to share a key, otherwise the rejected clip would say nothing
    // about song A. The assert ends the test if they don't.
    ASSERT_EQ(keyOf("a1"), keyOf("a2")) << "the fixture's two versions are one song";
    Clip mine = findOf("v1", "c", 10, "rec");
    Clip b1 = findOf("v1", "b", 3, "rec");
    Clip b2 = findOf("v2", "b", 7, "rec");
    Clip a = findOf("v3", "a1", 5, "rec");
    Clip aRejected = findOf("v3", "a2", 50, "rec");
    aRejected.state = ClipState::rejected;
    Clip elsewhere = findOf("v9", "a1", 90, "other");
    // The weaker b1 comes before b2 and the rejected clip before a, so taking the first clip of a
    // song would give a different result.
    const FindList all({mine, b1, aRejected, b2, a, elsewhere});

    const QList<Clip> heard = TrackCandidates::alsoHeard({mine}, all, catalog);
    ASSERT_EQ(heard.size(), 2);
    EXPECT_EQ(heard[0].id(), b2.id()) << "more windows first, one row per song";
    EXPECT_EQ(heard[1].id(), a.id());

    EXPECT_TRUE(TrackCandidates::alsoHeard({mine, elsewhere}, all, catalog).isEmpty()) << "two recordings";
    EXPECT_TRUE(TrackCandidates::alsoHeard({}, all, catalog).isEmpty());

    // A Photos find without a recording is keyed by its own video only.
    Clip photo = findOf("p1", "c", 1);
    Clip sameVideo = findOf("p1", "b", 1);
    // Has more windows than sameVideo but another video. Both recordings are empty, and two empty
    // recordings must not count as the same one.
    Clip otherVideo = findOf("p2", "a1", 9);
    const QList<Clip> photos = TrackCandidates::alsoHeard({photo}, FindList({photo, otherVideo, sameVideo}), catalog);
    ASSERT_EQ(photos.size(), 1);
    EXPECT_EQ(photos[0].id(), sameVideo.id());

    // Ties keep the list's order.
    Clip tieFirst = findOf("v5", "b", 4, "rec");
    Clip tieSecond = findOf("v6", "b", 4, "rec");
    // value(0) gives a default clip when the list is empty, so a missing result fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(TrackCandidates::alsoHeard({mine}, FindList({tieFirst, tieSecond}), catalog).value(0).id(),
              tieFirst.id());
}

// Checks how the tracks of one song collapse into one entry: one track lends its id, while
// versions, clips, recency and release are gathered over the whole song. The facts are lookups by
// track id.
TEST_F(TrackCandidatesFixture, EntriesStandForWholeSongs) {
    TrackCandidates::EntryFacts facts;
    ReleaseGroup ep;
    ep.id = "r1";
    ep.name = "Night Drive EP";
    facts.releases = {ep};
    // Only a2 has a listed release, and the entry for its song must still carry that name. Track c
    // points to a release id that is not in the list.
    facts.releaseOfTrack = {{"a2", "r1"}, {"c", "gone"}};
    facts.clipsPerTrack = {{"a1", 2}, {"a2", 3}};
    const QList<TrackRow> three = {trackOf("x1", "Ann", "Night", false, true), trackOf("x2", "Ann", "Night"),
                                   trackOf("x3", "Ann", "Night", false, true)};
    // The positions are z 0, x3 1 and x1 2. The entry takes the smallest one among its tracks, 1,
    // even though x3 is excluded and another track lends the id.
    const auto entry = TrackCandidates::searchEntry("k", three, TrackCandidates::recentPositions({"z", "x3", "x1"}),
                                                    facts);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, QStringLiteral("x2")) << "the first track not excluded stands for the song";
    EXPECT_EQ(entry->versions, 3) << "excluded tracks still count as versions";
    EXPECT_EQ(entry->recency, 1);
    EXPECT_EQ(entry->titles, (QStringList{"night", "ann night"}));

    // With every track excluded the first one is used after all, so the song stays findable.
    // Without recent picks the recency stays unset rather than 0, since 0 is the position of the
    // latest pick.
    const auto allExcluded = TrackCandidates::searchEntry(
        "k", {trackOf("e1", "Ann", "E", false, true), trackOf("e2", "Ann", "E", false, true)}, {}, facts);
    EXPECT_EQ(allExcluded->id, QStringLiteral("e1"));
    EXPECT_FALSE(allExcluded->recency);
    EXPECT_FALSE(TrackCandidates::searchEntry("k", {}, {}, facts));

    // An entry is typed only if all its tracks are: two typed tracks give true, one typed and one
    // ordinary track give false.
    const auto typed = TrackCandidates::searchEntry("k", {trackOf("t1", "", "T", true), trackOf("t2", "", "T", true)},
                                                    {}, facts);
    EXPECT_TRUE(typed->typed);
    EXPECT_EQ(typed->titles, (QStringList{"t", "t"})) << "no artist: the title twice";
    const auto mixed = TrackCandidates::searchEntry("k", {trackOf("t1", "", "T", true), trackOf("f", "", "T")}, {},
                                                    facts);
    EXPECT_FALSE(mixed->typed);

    // Four tracks give three entries, because a1 and a2 share one.
    const QList<Entry> entries = TrackCandidates::searchEntries(catalog, {"c"}, facts);
    ASSERT_EQ(entries.size(), 3);
    for (const Entry& e : entries) {
        if (e.songKey != keyOf("a1")) continue;
        EXPECT_EQ(e.release, QStringLiteral("Night Drive EP"));
        // The sum over both versions, 2 for a1 and 3 for a2.
        EXPECT_EQ(e.clips, 5);
        EXPECT_EQ(e.trackIDs, (QStringList{"a1", "a2"}));
        EXPECT_TRUE(e.fields.contains(QStringLiteral("night drive ep")));
        EXPECT_TRUE(e.words.contains(QStringLiteral("live"))) << "file names without extension are searched";
        EXPECT_FALSE(e.words.contains(QStringLiteral("wav")));
    }
    // applyRecency changes the list in place, so it works on a copy. Song b gets position 0, song
    // A gets 1 through its second version a2, and the song in neither place ends up with no
    // recency.
    QList<Entry> again = entries;
    TrackCandidates::applyRecency(again, {"b", "a2"});
    for (const Entry& e : again)
        EXPECT_EQ(e.recency, e.songKey == keyOf("b") ? std::optional<qint64>(0)
                             : e.songKey == keyOf("a1") ? std::optional<qint64>(1)
                                                        : std::nullopt);
}

// Row ids show the section: "a:" and the clip id for also heard, "r:" for recent, "t:" for the
// other tracks, and "type" for the last row. A song goes into the first section that claims it, in
// that order.
TEST(DifferentTrackRows, SectionsListEachSongOnce) {
    const QList<Entry> entries = {entryOf("a", "Ann", "Alpha"), entryOf("b", "Bo", "Beta"),
                                  entryOf("c", "Cy", "Gamma"), entryOf("d", "Di", "Delta")};
    Clip heard = findOf("v", "a", 3);
    struct Case {
        const char* name;
        QString query;
        // The string is the clip's song key. It has to equal an entry's songKey for that entry to
        // be dropped from the later sections.
        QList<std::pair<Clip, QString>> alsoHeard;
        QStringList recent;
        QStringList ids;
    };
    // In the second case song a is both heard and recent, so it takes "a:v#a" and is gone from
    // recent, leaving r:b, t:c and t:d. With the query "beta" the heard song a and the recent c
    // don't match and disappear, while b stays under recent.
    const QList<Case> cases = {
        {"empty query lists everything by artist", "", {}, {}, {"t:a", "t:b", "t:c", "t:d", "type"}},
        {"also heard and recent shows once, under Also heard",
         "",
         {{heard, "k:a"}},
         {"a", "b"},
         {"a:v#a", "r:b", "t:c", "t:d", "type"}},
        {"unknown recent ids give nothing, two of one song once",
         "",
         {},
         {"gone", "c", "c"},
         {"r:c", "t:a", "t:b", "t:d", "type"}},
        {"an active query keeps matched songs only", "beta", {{heard, "k:a"}}, {"b", "c"}, {"r:b", "type"}},
        {"no match leaves the type-it row", "zzz", {{heard, "k:a"}}, {"a"}, {"type"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(idsOf(DifferentTrack::buildRows(c.query, entries, c.alsoHeard, c.recent)), c.ids) << c.name;

    // One builder kept across keystrokes lists what a fresh build lists, and
    // its rows point into the entries it was given.
    const QList<std::pair<Clip, QString>> pairs = {{heard, "k:a"}, {findOf("v", "x", 1), "k:gone"}};
    // The builder shares ownership of the entries, and its rows hold plain pointers into them, so
    // the list must stay alive and unchanged while rows are in use. The second pair has a key that
    // no entry carries.
    DifferentTrack::RowBuilder builder(std::make_shared<const QList<Entry>>(entries), pairs, {"c", "b"});
    // The queries grow letter by letter, then shrink, switch to another word, match nothing and
    // end empty. A result kept from an earlier query must not leak into a later one that isn't an
    // extension of it.
    for (const char* typed : {"", "d", "de", "del", "delta", "de", "a", "alpha", "zzz", ""}) {
        const QList<Row> kept = builder.rows(QString::fromUtf8(typed));
        EXPECT_EQ(kept, DifferentTrack::buildRows(QString::fromUtf8(typed), entries, pairs, {"c", "b"})) << typed;
        for (const Row& row : kept) {
            if (row.entry) {
                EXPECT_TRUE(row.entry >= &builder.entries().front() && row.entry <= &builder.entries().back());
            }
        }
    }
    // The clip whose key has no entry is still listed on an empty query. Recent keeps the given
    // order c, b, which leaves only d for the last section.
    EXPECT_EQ(idsOf(builder.rows("")), (QStringList{"a:v#a", "a:v#x", "r:c", "r:b", "t:d", "type"}));

    // Openings over one shared list of entries (the songs of one publish)
    // share what the entries alone decide, never what one opening's finds and
    // recent picks add: each lists what a fresh build lists.
    const auto shared = std::make_shared<const QList<Entry>>(entries);
    // Both clips have the same key, and no entry carries it.
    const QList<std::pair<Clip, QString>> twoGone = {{findOf("v", "x", 1), "k:gone"}, {findOf("w", "y", 2), "k:gone"}};
    struct Opening {
        QList<std::pair<Clip, QString>> alsoHeard;
        QStringList recent;
    };
    const Opening openings[] = {{pairs, {"c", "b"}}, {{}, {}}, {twoGone, {"d"}}, {pairs, {}}, {{}, {"a"}}};
    // In the second round each opening runs after all the others have used the shared entries, so
    // anything one of them left behind would show up here.
    for (int round = 0; round < 2; ++round)
        for (const Opening& o : openings) {
            DifferentTrack::RowBuilder opened(shared, o.alsoHeard, o.recent);
            for (const char* typed : {"", "a", "zzz"})
                EXPECT_EQ(idsOf(opened.rows(QString::fromUtf8(typed))),
                          idsOf(DifferentTrack::buildRows(QString::fromUtf8(typed), entries, o.alsoHeard, o.recent)))
                    << typed;
        }

    // The seventh recent entry never shows, even when earlier ones are skipped.
    QList<Entry> many;
    QStringList recent;
    for (int i = 0; i < 8; ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        many.append(entryOf(id, "Ann", QStringLiteral("Song %1").arg(QChar(u'a' + i))));
        recent.append(id);
    }
    // Song s0 is heard, so it leaves the recent section, but its place is not refilled: of the
    // first six recent ids s1 to s5 remain, and s6, the seventh, goes to the ordinary tracks.
    const QList<Row> rows = DifferentTrack::buildRows("", many, {{heard, "k:s0"}}, recent);
    EXPECT_EQ(idsOf(rows).mid(0, 7), (QStringList{"a:v#a", "r:s1", "r:s2", "r:s3", "r:s4", "r:s5", "t:s6"}));
    // Only the first row of a section has a title. Row 0 opens Also heard, row 1 Recent and row 6
    // Your tracks; row 2 lies inside a section, and the type-it row has none.
    EXPECT_EQ(DifferentTrack::sectionTitle(rows, 0), QStringLiteral("Also heard"));
    EXPECT_EQ(DifferentTrack::sectionTitle(rows, 1), QStringLiteral("Recent"));
    EXPECT_EQ(DifferentTrack::sectionTitle(rows, 2), std::nullopt);
    EXPECT_EQ(DifferentTrack::sectionTitle(rows, 6), QStringLiteral("Your tracks"));
    EXPECT_EQ(DifferentTrack::sectionTitle(rows, rows.size() - 1), std::nullopt);
}

// The rows are 0 for the find's own song, 1 and 2 for other songs, and 3 for typing. The highlight
// moves between 1 and 3 and stops at both ends.
TEST(DifferentTrackRows, HighlightSkipsTheFindsOwnSongWithoutWrapping) {
    const QList<Entry> entries = {entryOf("a", "Ann", "Alpha"), entryOf("b", "Bo", "Beta"),
                                  entryOf("c", "Cy", "Gamma")};
    DifferentTrack::State s;
    // Has to be set before setRows, which places the first highlight and skips own songs while
    // doing so.
    s.ownSongs = {"k:a"};
    s.setRows(DifferentTrack::buildRows("", entries, {}, {}));
    ASSERT_EQ(idsOf(s.rows), (QStringList{"t:a", "t:b", "t:c", "type"}));
    EXPECT_EQ(s.picked, 1) << "never the own song first";
    EXPECT_FALSE(DifferentTrack::isPickable(s.rows[0], s.ownSongs));
    s.moveHighlight(-1);
    EXPECT_EQ(s.picked, 1) << "up on the first pickable row stays";
    s.click(0);
    EXPECT_EQ(s.picked, 1) << "a click on the own song does nothing";
    s.moveHighlight(1);
    s.moveHighlight(1);
    s.moveHighlight(1);
    EXPECT_EQ(s.picked, 3) << "down on the type-it row stays";
    // Without a highlight, down starts at the first pickable row, 1, and up at the last, 3.
    s.picked.reset();
    s.moveHighlight(1);
    EXPECT_EQ(s.picked, 1);
    s.picked.reset();
    s.moveHighlight(-1);
    EXPECT_EQ(s.picked, 3);

    // Writing the index directly gets past the checks in moveHighlight and click, so choose and
    // canUse must refuse the own song themselves.
    s.picked = 0;
    EXPECT_EQ(s.choose().kind, DifferentTrack::Choice::Kind::nothing) << "choosing the own song does nothing";
    EXPECT_FALSE(s.canUse());
    s.picked = 2;
    EXPECT_EQ(s.choose(), (DifferentTrack::Choice{DifferentTrack::Choice::Kind::retrack, {"c", RetrackSource::search}}));
    s.picked = 3;
    EXPECT_EQ(s.choose().kind, DifferentTrack::Choice::Kind::typeIt);

    // An also-heard row has a clip and no entry, so its target is the clip's track. A recent row
    // is the reverse and takes the entry's id.
    Row heard{Kind::alsoHeard, std::make_shared<const Clip>(findOf("v", "x", 1)), nullptr};
    EXPECT_EQ(DifferentTrack::target(heard, {}), (DifferentTrack::Target{"x", RetrackSource::alsoHeard}));
    const Entry beta = entryOf("b", "Bo", "Beta");
    // The row only borrows the address, so beta has to outlive it.
    Row recent{Kind::recent, nullptr, &beta};
    EXPECT_EQ(DifferentTrack::target(recent, {}), (DifferentTrack::Target{"b", RetrackSource::recent}));
}

// The query is split at the first dash with spaces around it, be it a hyphen, en dash or em dash.
// "Ann - Night - Drive" gives the title "Night - Drive", while "Ann-Night" stays whole. The focus
// goes to the title only when a split filled the artist.
TEST(DifferentTrackRows, TypingSplitsTheQueryOnce) {
    struct Case {
        QString query;
        QString artist;
        QString title;
        bool focusTitle;
    };
    const QList<Case> cases = {
        {"Ann – Night", "Ann", "Night", true},
        {"  Ann - Night - Drive ", "Ann", "Night - Drive", true},
        {"Ann — Night", "Ann", "Night", true},
        {"Night", "", "Night", false},
        {"Ann-Night", "", "Ann-Night", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        DifferentTrack::State s;
        s.query = c.query;
        EXPECT_EQ(s.startTyping(), (DifferentTrack::Typing{c.artist, c.title, c.focusTitle})) << c.query.toStdString();
        EXPECT_TRUE(s.typing);
    }
    // A title that is already there stops the split altogether, so the artist isn't taken from the
    // query either.
    DifferentTrack::State kept;
    kept.title = QStringLiteral("Mine");
    kept.query = QStringLiteral("Ann – Night");
    EXPECT_EQ(kept.startTyping().title, QStringLiteral("Mine")) << "the form keeps what was typed before";
    EXPECT_TRUE(kept.artist.isEmpty());
}

// The song is named only when all clips share it; clips of a and b give a bare "2 clips". A single
// clip gives its file and start time instead, where 75 seconds read as 1:15.
TEST(DifferentTrackRows, Texts) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto label = [](const QString& id) { return id == "a" ? QStringLiteral("Ann – A") : QStringLiteral("?"); };
    const auto song = [](const Clip& c) { return c.trackID; };
    Clip one = findOf("v1", "a", 1);
    one.clipStart = 75;
    EXPECT_EQ(DifferentTrack::subtitle({one}, label, song), QStringLiteral("IMG_1.MOV · heard from 1:15 as Ann – A"));
    EXPECT_EQ(DifferentTrack::subtitle({one, findOf("v2", "a", 1)}, label, song), QStringLiteral("2 clips of Ann – A"));
    EXPECT_EQ(DifferentTrack::subtitle({one, findOf("v2", "b", 1)}, label, song), QStringLiteral("2 clips"));
    EXPECT_EQ(DifferentTrack::subtitle({}, label, song), QString());

    // The parts appear in a fixed order and those that don't apply are left out. One version is
    // not mentioned, so an entry with nothing else to say gives an empty string.
    Entry e = entryOf("n", "Ann", "Night", {"n", "n2", "n3"});
    e.typed = true;
    e.release = QStringLiteral("Night Drive EP");
    EXPECT_EQ(DifferentTrack::entryDetail(e, true), QStringLiteral("this one · typed · 3 versions · Night Drive EP"));
    EXPECT_EQ(DifferentTrack::entryDetail(entryOf("x", "", "X"), false), QString());
    EXPECT_EQ(DifferentTrack::entryName(e), QStringLiteral("Ann – Night"));
    EXPECT_EQ(DifferentTrack::entryName(entryOf("x", "", "X")), QStringLiteral("X"));

    // Only the end of the text is compared. The comma in 1,200 comes from the locale set above.
    Clip many = findOf("v", "a", 1200);
    EXPECT_TRUE(DifferentTrack::alsoHeardDetail(many).endsWith(QStringLiteral(" · 1,200 windows")));
    EXPECT_TRUE(DifferentTrack::alsoHeardDetail(findOf("v", "a", 1)).endsWith(QStringLiteral(" · 1 window")));

    // The query is trimmed before it is quoted. A second argument of 2, or a query without a
    // letter such as "--", gives the plain label.
    EXPECT_EQ(DifferentTrack::typeItTitle(QStringLiteral(" zzz\t"), 1), QStringLiteral("Type it: “zzz”"));
    EXPECT_EQ(DifferentTrack::typeItTitle(QStringLiteral("zzz"), 2), QStringLiteral("Type it"));
    EXPECT_EQ(DifferentTrack::typeItTitle(QStringLiteral("--"), 1), QStringLiteral("Type it"));

    // One letter of any script is enough, as in "-1 a". Digits, spaces, signs and emoji don't
    // count.
    const QList<std::pair<QString, bool>> letters = {
        {"1999", false}, {"   ", false}, {"Ω", true}, {"日", true}, {"-1 a", true}, {"", false}, {"😀", false}};
    for (const auto& [text, has] : letters) EXPECT_EQ(DifferentTrack::hasLetter(text), has) << text.toStdString();
}

}  // namespace different_track_state_test
}  // namespace sonark
