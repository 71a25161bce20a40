/*
 * Runs FolderWork::suggestInside over small mixed folders and checks tagDate, kindsLine and
 * aloneReason with tables. Each InsideFolder test builds its folder with work(), copies w.tracks
 * into a separate pool and hands that pool in. The call takes the tracks it settles out of the
 * pool and leaves its results in w.suggestions or, for refused sets, in w.unfiled. A test
 * therefore reads both sides: what was suggested or refused, and what is still in the pool.
 */
#include "releases/InsideFolder.h"
#include "releases/ReleaseSuggester.h"
#include "releases/SuggesterBlocks.h"

#include "Facts.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace sonark;
using namespace sonark::testing;
namespace RS = sonark::ReleaseSuggester;

namespace {

using Shape = ReleaseSuggestion::Shape;
using Confidence = ReleaseSuggestion::Confidence;

// Sets id, name and artist and leaves the other fields at their defaults. The row has to go into
// state.rows under the same id, because the released and albums maps refer to it by that id.
ReleaseRow release(const char* id, const char* name, const char* artist) {
    ReleaseRow row;
    row.id = u8(id);
    row.name = u8(name);
    row.artist = u8(artist);
    return row;
}

// A folder work over the tracks (the whole catalog), as the plan builds it.
RS::FolderWork work(QList<ReleaseFacts> tracks, ReleaseState state = {}, QSet<QString> label = {},
                    QHash<QString, QString> released = {}, QHash<QString, QString> albums = {}) {
    RS::FolderWork w;
    w.key = u8("s|f");
    // The list came in by value, so filling the folder fields here does not touch the caller's
    // tracks. A track that brings its own folder key or name keeps it.
    for (ReleaseFacts& f : tracks) {
        if (f.folderKey.isEmpty()) f.folderKey = w.key;
        if (f.folderName.isEmpty()) f.folderName = u8("Mixed");
        // byID stores its own copy, so the folder fields have to be filled before this insert;
        // later changes to f would not reach it.
        w.byID.insert(f.id, f);
    }
    // Sorting comes before the two assignments so that tracks and all share one order. They are
    // equal here, which stands for a folder in which no track has been decided yet.
    RS::sortInTrackOrder(tracks);
    w.tracks = tracks;
    w.all = tracks;
    w.state = std::make_shared<const ReleaseState>(std::move(state));
    w.label = std::move(label);
    w.released = std::move(released);
    w.albums = std::move(albums);
    return w;
}

// Gives entries such as "tags:Cat One", so one comparison covers the shape, the name and the order
// of the suggestions.
QStringList shapesOf(const QList<ReleaseSuggestion>& list) {
    QStringList out;
    for (const ReleaseSuggestion& s : list) out.append(toText(s.shape) + u':' + s.name);
    return out;
}

}  // namespace

TEST(InsideFolder, NothingToGoOnLeavesThePool) {
    // Different artists and titles and no tags: no step has anything to group by. Unmatched tracks
    // stay in the pool, in track order, whereas refused ones are moved to unfiled.
    RS::FolderWork w = work({facts("a").by("Ana", "One"), facts("b").by("Bo", "Two")});
    QList<ReleaseFacts> pool = w.tracks;
    w.suggestInside(pool);
    EXPECT_TRUE(w.suggestions.isEmpty());
    EXPECT_EQ(idsOf(pool), (QStringList{u8("a"), u8("b")}));
}

TEST(InsideFolder, AlbumGroups) {
    struct Row {
        const char* what;
        QList<ReleaseFacts> tracks;
        QString name;
        QString artist;
        QStringList reasons;
    };
    // Each row is one album group. The name is "artist - album", except when the artists are
    // various or the album already starts with the artist. Tags are compared folded, so " V/A "
    // equals "v/a" and "Ana and Bo" equals "ana & bo", but the name keeps the first track's
    // spelling: "Night  Drive" with both spaces. One track gives the reason "its album tag", two
    // give "same album tag".
    const std::vector<Row> rows = {
        {"a lone album track", {facts("a").by("Vanta Mode", "One").album("Lowtide")}, u8("Vanta Mode - Lowtide"),
         u8("Vanta Mode"), {u8("its album tag")}},
        {"various album artist",
         {facts("a").by("Ana", "One").album("Summer", " V/A "), facts("b").by("Bo", "Two").album("summer", "v/a")},
         u8("Summer"), u8("Various artists"), {u8("same album tag")}},
        {"an album already naming its artist",
         {facts("a").by("Vanta Mode", "One").album("Vanta Mode: Lowtide"),
          facts("b").by("vanta  mode", "Two").album("vanta mode:  lowtide")},
         u8("Vanta Mode: Lowtide"), u8("Vanta Mode"), {u8("same album tag")}},
        {"artists that fold alike are one",
         {facts("a").by("Ana and Bo", "One").album("Night  Drive"), facts("b").by("ana & bo", "Two").album("night drive")},
         u8("Ana and Bo - Night  Drive"), u8("Ana and Bo"), {u8("same album tag")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RS::FolderWork w = work(row.tracks);
        QList<ReleaseFacts> pool = w.tracks;
        w.suggestInside(pool);
        // Must be an ASSERT, since front() on an empty list is undefined. It leaves the whole
        // test, so rows after a failing one are not run.
        ASSERT_EQ(w.suggestions.size(), 1);
        const ReleaseSuggestion& s = w.suggestions.front();
        EXPECT_EQ(s.shape, Shape::tags);
        EXPECT_EQ(s.name, row.name);
        EXPECT_EQ(s.artist, row.artist);
        EXPECT_EQ(s.reasons, row.reasons);
        EXPECT_TRUE(pool.isEmpty());
    }
}

TEST(InsideFolder, AlbumOfAnExistingReleaseJoinsIt) {
    ReleaseState state;
    state.rows[u8("r1")] = release("r1", "Vanta Mode - Lowtide", "Vanta Mode");
    const QList<ReleaseFacts> tracks = {facts("a").by("Vanta Mode", "One").album("Lowtide")};
    // The albums key is the folded album tag, a bar, then the album artist, which is empty here:
    // "Lowtide" gives "lowtide|". The value is the id of the release holding that album.
    RS::FolderWork joins = work(tracks, state, {}, {}, {{u8("lowtide|"), u8("r1")}});
    QList<ReleaseFacts> pool = joins.tracks;
    joins.suggestInside(pool);
    ASSERT_EQ(joins.suggestions.size(), 1);
    // Wrapping Join in Kind gives both sides one type, so the comparison covers the release id as
    // well as the choice between Join and Release.
    EXPECT_EQ(joins.suggestions.front().kind, ReleaseSuggestion::Kind(ReleaseSuggestion::Join{u8("r1")}));
    EXPECT_EQ(joins.suggestions.front().confidence, Confidence::sure);
    EXPECT_EQ(joins.suggestions.front().reasons, QStringList{u8("same album tag")});

    // A release that is gone is no target: a new release instead.
    RS::FolderWork gone = work(tracks, {}, {}, {}, {{u8("lowtide|"), u8("r1")}});
    // The albums map still names r1, but this state has no row for it, so the lookup alone must
    // not be enough to make a join.
    pool = gone.tracks;
    gone.suggestInside(pool);
    ASSERT_EQ(gone.suggestions.size(), 1);
    EXPECT_EQ(gone.suggestions.front().kind, ReleaseSuggestion::Kind(ReleaseSuggestion::Release{}));
}

TEST(InsideFolder, RefusedAlbumGroupIsUnfiledAndNotUsedAgain) {
    // Both tracks are also versions of one song: refused as an album, they
    // must not come back as a single.
    const QList<ReleaseFacts> tracks = {facts("a").by("V", "Low (Original Mix)").album("Low"),
                                        facts("b").by("V", "Low (Dub)").album("Low")};
    // A refusal is stored as the hash of the set's keys. This first folder work exists to compute
    // those keys; the one under test is then built with a state that already holds the refusal.
    RS::FolderWork probe = work(tracks);
    ReleaseState state;
    state.dismissed.insert(RS::setHash(probe.keys(probe.tracks)));
    RS::FolderWork w = work(tracks, state);
    QList<ReleaseFacts> pool = w.tracks;
    w.suggestInside(pool);
    EXPECT_TRUE(w.suggestions.isEmpty());
    // The refused tracks leave the pool even though no suggestion was made. If they stayed, the
    // song step would see "Low (Original Mix)" and "Low (Dub)" as two versions of one song.
    EXPECT_TRUE(pool.isEmpty());
    ASSERT_EQ(w.unfiled.size(), 2);
    for (const auto& [id, why] : w.unfiled) EXPECT_EQ(why, u8("You said it isn't a release."));
}

TEST(InsideFolder, CatalogNumbersThenCoversThenSongsThenRemixes) {
    const QList<ReleaseFacts> tracks = {
        facts("c1").by("Ana", "Cat One").with([](ReleaseFacts& f) { f.tags.catNo = u8("abc1"), f.tags.artHash = u8("h"); }),
        facts("c2").by("Bo", "Cat Two").with([](ReleaseFacts& f) { f.tags.catNo = u8("ABC1"), f.tags.artHash = u8("h"); }),
        facts("lone").by("Cy", "Lone Cat").with([](ReleaseFacts& f) { f.tags.catNo = u8("XYZ9"); }),
        facts("v1").by("Dee", "Glow (Kestrel Remix)"),
        facts("v2").by("Dee", "Glow (Moth Remix)"),
        facts("r1").by("Eve", "Rain (Kestrel Sound Club Remix)"),
    };
    // With "kestrel" as label name, c1 and c2 match on the folded catalog number and on the cover,
    // yet give one suggestion, because a group's tracks leave the pool once used. For the same
    // reason v1 and v2 become one single and not two remix releases. XYZ9 is on one track, which
    // makes no group, so "lone" stays.
    RS::FolderWork w = work(tracks, {}, {u8("kestrel")});
    QList<ReleaseFacts> pool = w.tracks;
    w.suggestInside(pool);
    EXPECT_EQ(shapesOf(w.suggestions),
              (QStringList{u8("tags:Cat One"), u8("single:Dee - Glow (Remixes)"), u8("remix:Eve - Rain (Kestrel Sound Club Remix)")}));
    // Tags as written disagree: no catalog number.
    EXPECT_EQ(w.suggestions[0].catNo, std::nullopt);
    EXPECT_EQ(w.suggestions[0].artist, u8("Various artists"));
    // The label name is dropped from the front of the remixer, so "Kestrel Sound Club" becomes
    // "Sound Club". The suggestion's name keeps the title as written.
    EXPECT_EQ(w.suggestions[2].artist, u8("Sound Club"));
    EXPECT_EQ(w.suggestions[2].reasons, QStringList{u8("a remix of Eve's track, by Sound Club")});
    EXPECT_EQ(idsOf(pool), QStringList{u8("lone")});
}

TEST(InsideFolder, SongsAlreadyReleasedJoin) {
    const QList<ReleaseFacts> tracks = {facts("a").by("Dee", "Glow (Radio Edit)"), facts("b").by("Dee", "Glow (Dub)"),
                                        facts("c").by("Dee", "Dusk")};
    ReleaseFacts remix = facts("d").by("Dee", "Dawn (Moth Remix)");
    ReleaseState state;
    state.rows[u8("r1")] = release("r1", "Dee - Glow", "Dee");
    state.rows[u8("r2")] = release("r2", "Dee - Dusk", "Dee");
    state.rows[u8("r3")] = release("r3", "Dee - Dawn", "Dee");
    // Maps a song key to the release holding that song. The keys are read from the facts, so the
    // test does not depend on their form. Tracks a and b are versions of one song, so a single
    // entry serves both.
    const QHash<QString, QString> released = {
        {tracks[0].songKey, u8("r1")}, {tracks[2].songKey, u8("r2")}, {remix.songKey, u8("r3")}};
    RS::FolderWork w = work(tracks + QList<ReleaseFacts>{remix}, state, {}, released);
    QList<ReleaseFacts> pool = w.tracks;
    w.suggestInside(pool);
    ASSERT_EQ(w.suggestions.size(), 3);
    EXPECT_EQ(w.suggestions[0].reasons, QStringList{u8("versions of Glow: Radio Edit, Dub")});
    EXPECT_EQ(w.suggestions[0].name, u8("Dee - Glow"));
    EXPECT_EQ(w.suggestions[0].confidence, Confidence::likely);
    EXPECT_EQ(w.suggestions[1].reasons, QStringList{u8("a version of Dawn: Moth Remix")});
    // A title without a version in brackets is listed as "Original". The wording follows the
    // count: "a version of" for one track, "versions of" for two.
    EXPECT_EQ(w.suggestions[2].reasons, QStringList{u8("a version of Dusk: Original")});
    EXPECT_TRUE(pool.isEmpty());
}

TEST(InsideFolder, SingleOfVersions) {
    const QList<ReleaseFacts> tracks = {facts("a").by("Dee", "Glow (Radio Edit)"), facts("b").by("Dee", "Glow (Dub)"),
                                        facts("c").by("Dee", "Glow (Original Mix)")};
    ReleaseState state;
    // An audio match between a and b is what adds "the audio agrees". Track c has no such match
    // and still belongs to the single through its title.
    state.versions[u8("a")] = {u8("b")};
    RS::FolderWork w = work(tracks, state);
    QList<ReleaseFacts> pool = w.tracks;
    w.suggestInside(pool);
    ASSERT_EQ(w.suggestions.size(), 1);
    const ReleaseSuggestion& s = w.suggestions.front();
    EXPECT_EQ(s.shape, Shape::single);
    EXPECT_EQ(s.confidence, Confidence::sure);
    EXPECT_EQ(s.name, u8("Dee - Glow"));
    EXPECT_EQ(s.reasons, (QStringList{u8("versions of one track: Original Mix, Radio Edit, Dub"), u8("the audio agrees")}));
    // The original goes first although it came last in the input; the ids follow the same order as
    // the versions named in the reason.
    EXPECT_EQ(s.trackIDs, (QStringList{u8("c"), u8("a"), u8("b")}));
}

TEST(TagDate, Table) {
    // Makes one track per date, with ids "0", "1" and so on so that they stay distinct. An empty
    // string stands for a track without a date.
    auto dated = [](std::initializer_list<const char*> dates) {
        QList<ReleaseFacts> out;
        int i = 0;
        for (const char* date : dates)
            out.append(facts(QByteArray::number(i++).constData()).with([&](ReleaseFacts& f) { f.tags.date = u8(date); }));
        return out;
    };
    // Expected values are built in the machine's own time zone, so the table holds wherever the
    // tests run.
    auto noon = [](int y, int m, int d) {
        return double(QDateTime(QDate(y, m, d), QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch());
    };
    // Just the day of a timestamp counts: 10:00 UTC is dropped and the result is local noon on 5
    // June. A missing month or day becomes 1, a track without a date is passed over, and two
    // different dates give none.
    EXPECT_EQ(RS::tagDate(dated({"2021-06-05T10:00:00Z"})), noon(2021, 6, 5));
    EXPECT_EQ(RS::tagDate(dated({"2019", ""})), noon(2019, 1, 1));
    EXPECT_EQ(RS::tagDate(dated({"2019-07"})), noon(2019, 7, 1));
    EXPECT_EQ(RS::tagDate(dated({"2019", "2020"})), std::nullopt);
    EXPECT_EQ(RS::tagDate(dated({"someday"})), std::nullopt);
    EXPECT_EQ(RS::tagDate(dated({})), std::nullopt);
}

TEST(KindsLine, Table) {
    // kindsLine needs a shape and a track count, so the ids are mere numbers.
    auto made = [](Shape shape, int tracks) {
        ReleaseSuggestion s;
        s.shape = shape;
        for (int i = 0; i < tracks; ++i) s.trackIDs.append(QString::number(i));
        return s;
    };
    // Singles are counted whatever their size, here 2 and 1 tracks. A tags suggestion of 3 tracks
    // is called an EP, and the three joins are summed at the end.
    EXPECT_EQ(RS::kindsLine({made(Shape::single, 2), made(Shape::single, 1), made(Shape::tags, 3), made(Shape::join, 1),
                             made(Shape::join, 1), made(Shape::join, 1)}),
              u8("2 singles, 1 EP by its tags, 3 to add to releases"));
    // With 9 tracks in one of them, the two are called releases and not EPs. In the next case
    // wholeFolder is counted together with tags, giving 2 EPs.
    EXPECT_EQ(RS::kindsLine({made(Shape::tags, 9), made(Shape::tags, 4)}), u8("2 releases by their tags"));
    EXPECT_EQ(RS::kindsLine({made(Shape::tags, 3), made(Shape::wholeFolder, 3)}), u8("2 EPs by their tags"));
    EXPECT_EQ(RS::kindsLine({made(Shape::remix, 1)}), u8("1 remix"));
    EXPECT_EQ(RS::kindsLine({}), u8(""));
    // "no album tag" is carried into the sentence while "no numbering" is left out; the last two
    // parts appear in both cases.
    EXPECT_EQ(RS::aloneReason({u8("no album tag"), u8("no numbering")}),
              u8("On its own: no album tag, no other version, no release of it yet."));
    EXPECT_EQ(RS::aloneReason({u8("no numbering")}), u8("On its own: no other version, no release of it yet."));
}
