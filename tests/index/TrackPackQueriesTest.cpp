/*
 * Checks the index queries allHaveFingerprints and tracksForPack against rows written with raw SQL
 * into the database of a fresh library. A test first adds its rows through `add`, which turns a
 * PackRow into one insert, and then asks the queries through `tracks()`; both reach the same
 * index. The expected answers cover repeated, unknown, typed and empty-signature ids. The last
 * test takes the table away under the queries to see how each one fails.
 */
#include "core/Variants.h"
#include "index/IndexTracks.h"

#include "support/LibraryFixture.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace sonark;

namespace {

// The defaults describe a row that both queries accept: kind "file" with a signature that is not
// empty.
struct PackRow {
    QString id;
    QString kind = QStringLiteral("file");
    std::optional<QByteArray> signature = QByteArray("sig");
    std::optional<QByteArray> variants{};
    std::optional<QByteArray> waveform{};
};

class TrackPackQueries : public ::testing::Test {
protected:
    // Several columns follow from the id: "x" gets the title "Title x", the file name "x.wav" and
    // excluded 1, while other ids get excluded 0.
    void add(const PackRow& r) {
        db().run("INSERT INTO tracks(id, title, artist, release, family_key, file_name, duration, excluded, signature, "
                 "variants, waveform, added_at, kind) VALUES(?, ?, 'Artist', 'Release', 'artist|t', ?, 61.5, ?, ?, ?, "
                 "?, 1, ?)",
                 {r.id, QStringLiteral("Title ") + r.id, r.id + QStringLiteral(".wav"), r.id == u"x" ? 1 : 0,
                  SQLValue::blob(r.signature.value_or(QByteArray())), r.variants, r.waveform, r.kind});
        if (!r.signature) db().run("UPDATE tracks SET signature=NULL WHERE id=?", {r.id});
    }
    SQLiteDB& db() { return library.index->db(); }
    IndexTracks& tracks() { return library.index->tracks(); }

    test::FreshLibrary library;
};

}  // namespace

TEST_F(TrackPackQueries, AllHaveFingerprints) {
    add({"a"});
    add({"b"});
    add({"empty", "file", QByteArray()});
    add({"typed", "typed"});
    struct Case {
        QStringList ids;
        bool expected;
    };
    // A repeated id must not spoil a true answer, so the query can't simply compare the rows found
    // with the ids asked. One typed, unknown or empty-signature id is enough for false.
    const std::vector<Case> cases{{{"a", "b", "a"}, true},       {{"a", "empty"}, false},
                                  {{"a", "typed"}, false},       {{"a", "unknown"}, false},
                                  {{"b"}, true}};
    for (const Case& c : cases) EXPECT_EQ(tracks().allHaveFingerprints(c.ids), c.expected) << c.ids.join(',').toStdString();
}

TEST_F(TrackPackQueries, TracksForPackReadsCopiesAndCountsWhatIsLeftOut) {
    const QList<Variants::Stored> stored{{Variants::Family::speed, 0.92f, 0.92f, "aa"},
                                         {Variants::Family::pitch, 1.0f, 1.0594631f, "p"}};
    // 4,096 waveform bytes still travel with the entry.
    add({"x", "file", QByteArray("sigx"), Variants::encode(stored), QByteArray(4096, 'w')});
    add({"big", "file", QByteArray("sigb"), std::nullopt, QByteArray(5000, 'w')});
    add({"typed", "typed"});
    add({"typed2", "typed"});
    add({"empty", "file", QByteArray()});
    // The answer follows the order asked, not the order inserted, and the second "x" adds nothing.
    const IndexTracks::PackTracks pack = tracks().tracksForPack({"big", "x", "typed", "gone", "empty", "x", "typed2"});
    EXPECT_EQ(pack.ids, QStringList({"big", "x"}));
    ASSERT_EQ(pack.tracks.size(), 2);
    const TrackPackFile::Track& big = pack.tracks[0];
    EXPECT_EQ(big.waveform, std::nullopt);  // 5,000 bytes: left out of the entry
    EXPECT_TRUE(big.copies.isEmpty());
    EXPECT_FALSE(big.excluded);
    const TrackPackFile::Track& x = pack.tracks[1];
    EXPECT_EQ(x.title, "Title x");
    EXPECT_EQ(x.artist, "Artist");
    EXPECT_EQ(x.release, "Release");
    EXPECT_EQ(x.familyKey, "artist|t");
    EXPECT_EQ(x.fileName, "x.wav");
    EXPECT_EQ(x.duration, 61.5);
    EXPECT_TRUE(x.excluded);
    EXPECT_EQ(x.signature, "sigx");
    EXPECT_EQ(x.waveform, QByteArray(4096, 'w'));
    const QList<TrackPackFile::Copy> copies{{"speed", 0.92f, 0.92f, "aa"}, {"pitch", 1.0f, 1.0594631f, "p"}};
    EXPECT_EQ(x.copies, copies);
    // "gone" has no row and appears under no reason.
    const QMap<QString, qint64> leftOut{{"typed", 2}, {"noFingerprint", 1}};
    EXPECT_EQ(pack.leftOut, leftOut);
}

TEST_F(TrackPackQueries, TracksForPackFailsWithTheIndexFailure) {
    add({"a"});
    db().exec("DROP TABLE matches; ALTER TABLE tracks RENAME TO old_tracks");
    // The same broken table makes one query throw and the other answer false.
    EXPECT_THROW(tracks().tracksForPack({"a"}), SQLiteDB::Failure);
    EXPECT_FALSE(tracks().allHaveFingerprints({"a"}));
}
