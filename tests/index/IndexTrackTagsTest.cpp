/*
 * Checks the tag records, aliases and version links stored beside tracks. Writes go through
 * index->tracks() and are read back through releaseState(), while SQL counts cover what that state
 * leaves out, such as cleared aliases and NULL columns. The tests hold that a choice made by hand
 * wins over a found relation, that aliases never form a loop, and that a failed batch of relations
 * stores nothing.
 */
#include "index/IndexReleases.h"
#include "index/IndexTracks.h"
#include "support/LibraryFixture.h"

#include <gtest/gtest.h>

namespace sonark::test {
namespace {

class TrackTagsTest : public LibraryTest {
protected:
    // The values differ from field to field, so two columns swapped on saving or reading make the
    // comparison of whole records fail. Track number 3, track count 12 and disc number 1 can't
    // stand in for one another.
    static TrackTags fullTags() {
        TrackTags tags;
        tags.album = QStringLiteral("Album");
        tags.albumArtist = QStringLiteral("Various");
        tags.artist = QStringLiteral("Artist");
        tags.title = QStringLiteral("Title");
        tags.trackNo = 3;
        tags.trackCount = 12;
        tags.discNo = 1;
        tags.date = QStringLiteral("2024");
        tags.label = QStringLiteral("Label");
        tags.catNo = QStringLiteral("CAT-7");
        tags.isrc = QStringLiteral("GBAYE0000001");
        tags.artHash = QStringLiteral("0123456789abcdef01234567");
        tags.comment = QStringLiteral("note");
        // The half shows that the file date keeps its fraction.
        tags.fileDate = 1234.5;
        return tags;
    }
};

TEST_F(TrackTagsTest, SavedTagsReadBackWithNoneKept) {
    addTrack(QStringLiteral("t1"));
    addTrack(QStringLiteral("t2"));
    index->tracks().saveTrackTags(QStringLiteral("t1"), fullTags());
    index->tracks().saveTrackTags(QStringLiteral("t2"), TrackTags{});
    const ReleaseState state = index->releases().releaseState();
    EXPECT_EQ(state.tags.at(QStringLiteral("t1")), fullTags());
    EXPECT_EQ(state.tags.at(QStringLiteral("t2")), TrackTags{});
    // A filler number that is turned back into "absent" on reading would pass the comparison
    // above, so the columns themselves must be NULL.
    EXPECT_EQ(count("SELECT COUNT(*) FROM track_tags WHERE track_id='t2' AND track_no IS NULL AND track_count IS NULL "
                    "AND disc_no IS NULL AND file_date IS NULL"),
              1);
}

TEST_F(TrackTagsTest, SavingAgainReplacesTheRecordAndItsTime) {
    addTrack(QStringLiteral("t1"));
    index->tracks().saveTrackTags(QStringLiteral("t1"), fullTags());
    // Without this step a read_at left over from the first save would equal the new time.
    clock.now += 60;
    TrackTags second;
    // Only the title is set. If saving merged instead of replacing, the album and the other first
    // values would still be there and the records would differ.
    second.title = QStringLiteral("Other");
    index->tracks().saveTrackTags(QStringLiteral("t1"), second);
    EXPECT_EQ(index->releases().releaseState().tags.at(QStringLiteral("t1")), second);
    EXPECT_EQ(db().scalar("SELECT CAST(read_at AS INTEGER) FROM track_tags"), qint64(clock.now));
}

TEST_F(TrackTagsTest, UnknownTrackWritesNothingAndSucceeds) {
    // An id outside the catalog is passed over in silence here, whereas saveProbeRelations throws
    // for one.
    EXPECT_NO_THROW(index->tracks().saveTrackTags(QStringLiteral("ghost"), fullTags()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM track_tags"), 0);
}

TEST_F(TrackTagsTest, TracksWithoutTagsAreFileTracksInCatalogOrder) {
    // b is added before a, so the expected order b, a is the order of adding and not that of the
    // ids.
    addTrack(QStringLiteral("b"));
    addTrack(QStringLiteral("a"));
    addTrack(QStringLiteral("typed"));
    addTrack(QStringLiteral("tagged"));
    db().run("UPDATE tracks SET kind='typed' WHERE id='typed'");
    db().run("UPDATE tracks SET source_path='/music/b.wav' WHERE id='b'");
    // The record is empty but it exists, and that is enough to take the track off the list: what
    // counts is whether tags were saved, not whether they hold anything.
    index->tracks().saveTrackTags(QStringLiteral("tagged"), TrackTags{});
    EXPECT_EQ(index->tracks().tracksWithoutTags(),
              (std::vector<IndexTracks::TrackFile>{{QStringLiteral("b"), QStringLiteral("/music/b.wav")},
                                             {QStringLiteral("a"), QString()}}));
}

TEST_F(TrackTagsTest, ClearedAliasStaysAndBlocksAFoundOne) {
    for (const char* id : {"a", "b", "c"}) addTrack(QString::fromLatin1(id));
    // The first argument becomes an alias of the second, so this stores b -> a.
    index->tracks().setTrackAlias(QStringLiteral("b"), QStringLiteral("a"));
    EXPECT_EQ(index->releases().releaseState().aliases, (std::map<QString, QString>{{QStringLiteral("b"), QStringLiteral("a")}}));

    // Clearing keeps the row with an empty alias_of. releaseState() leaves it out, but it still
    // records that the user decided about b, and that is what stops the found relation below.
    // Deleting the row instead would let b become an alias of a again.
    index->tracks().setTrackAlias(QStringLiteral("b"), std::nullopt);
    EXPECT_TRUE(index->releases().releaseState().aliases.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM track_aliases WHERE track_id='b' AND alias_of='' AND how='user'"), 1);

    // In a pair marked same, the second track becomes an alias of the first, so a, c gives c -> a.
    // The last pair would point c at b, but c already has an alias by then.
    index->tracks().saveProbeRelations({{QStringLiteral("a"), QStringLiteral("b"), Probes::Relation::same},
                               {QStringLiteral("a"), QStringLiteral("c"), Probes::Relation::same},
                               {QStringLiteral("b"), QStringLiteral("c"), Probes::Relation::same}},
                              {});
    // b was cleared by hand; c was found as an alias of a first and keeps it.
    EXPECT_EQ(index->releases().releaseState().aliases, (std::map<QString, QString>{{QStringLiteral("c"), QStringLiteral("a")}}));
}

TEST_F(TrackTagsTest, VersionsAndRelatedMarks) {
    for (const char* id : {"a", "b", "c"}) addTrack(QString::fromLatin1(id));
    // The three pairs describe one link, given twice and once in reverse. They must end as two
    // rows, one for each direction, and the repeat must not fail.
    index->tracks().saveProbeRelations({{QStringLiteral("a"), QStringLiteral("b"), Probes::Relation::version},
                               {QStringLiteral("b"), QStringLiteral("a"), Probes::Relation::version},
                               {QStringLiteral("a"), QStringLiteral("b"), Probes::Relation::version}},
                              {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(count("SELECT COUNT(*) FROM track_versions"), 2);
    const ReleaseState state = index->releases().releaseState();
    EXPECT_EQ(state.versions.at(QStringLiteral("a")), QSet<QString>{QStringLiteral("b")});
    EXPECT_EQ(state.versions.at(QStringLiteral("b")), QSet<QString>{QStringLiteral("a")});
    // The second argument names the tracks to mark as related; c is not in it and stays unmarked.
    EXPECT_EQ(texts(db(), "SELECT id FROM tracks WHERE probes_related=1 ORDER BY id"),
              (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));

    // A removed track takes its tag, alias and version rows with it.
    index->tracks().saveTrackTags(QStringLiteral("b"), TrackTags{});
    // With this, b has rows in all three tables, so the zero below means something. The version
    // row that names b from a's side has to go too.
    index->tracks().setTrackAlias(QStringLiteral("b"), QStringLiteral("c"));
    db().run("DELETE FROM tracks WHERE id='b'");
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM track_tags) + (SELECT COUNT(*) FROM track_aliases) + "
                    "(SELECT COUNT(*) FROM track_versions)"),
              0);
}

TEST_F(TrackTagsTest, FailedSaveOfRelationsLeavesNothing) {
    addTrack(QStringLiteral("a"));
    addTrack(QStringLiteral("b"));
    // The second relation names a track that is not in the catalog.
    EXPECT_THROW(index->tracks().saveProbeRelations({{QStringLiteral("a"), QStringLiteral("b"), Probes::Relation::version},
                                            {QStringLiteral("a"), QStringLiteral("ghost"), Probes::Relation::same}},
                                           {QStringLiteral("a")}),
                 SQLiteDB::Failure);
    // Counts can't be negative, so a sum of 0 means that each one is 0. The version pair is valid
    // by itself and must still be undone, and a must stay unmarked so that it still counts as
    // unrelated.
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM track_versions) + (SELECT COUNT(*) FROM track_aliases) + "
                    "(SELECT COUNT(*) FROM tracks WHERE probes_related=1)"),
              0);
}

TEST_F(TrackTagsTest, UserAliasNeverMakesALoop) {
    for (const char* id : {"a", "b", "c"}) addTrack(QString::fromLatin1(id));
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    // A track can't be its own alias: the call returns false and doesn't even leave a cleared row.
    EXPECT_FALSE(index->tracks().setTrackAlias(a, a));
    EXPECT_EQ(count("SELECT COUNT(*) FROM track_aliases"), 0);

    // A -> B, then B -> A: B stays an alias of A, and A is its own recording.
    EXPECT_TRUE(index->tracks().setTrackAlias(a, b));
    // The newer wish wins. The target a loses its own alias, which keeps the loop from closing,
    // and its row stays as a choice made by hand.
    EXPECT_TRUE(index->tracks().setTrackAlias(b, a));
    EXPECT_EQ(index->releases().releaseState().aliases, (std::map<QString, QString>{{b, a}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM track_aliases WHERE track_id='a' AND alias_of='' AND how='user'"), 1);

    // A longer chain: C -> B -> A, then A -> C makes C its own recording.
    EXPECT_TRUE(index->tracks().setTrackAlias(c, b));
    // Before this call the links are c -> b and b -> a. Adding a -> c would close the ring, so
    // again the target, now c, loses its alias. What stays is b -> a -> c, ending at c.
    EXPECT_TRUE(index->tracks().setTrackAlias(a, c));
    EXPECT_EQ(index->releases().releaseState().aliases, (std::map<QString, QString>{{a, c}, {b, a}}));
}

}  // namespace
}  // namespace sonark::test
