/*
 * Checks the record of sound files kept for remote videos: when one may be used again, how its
 * times move, and what can be cleared away. keepSound() ties a file name, a revision and a size to
 * a video, and the reads give the name out only while that revision is still the video's own.
 * Several videos may share one file, so the summary and the leftovers of a source are grouped by
 * file. The tests move the fixture's clock by hand, which makes the stored times exact.
 */
#include "index/IndexLinks.h"
#include "support/LibraryFixture.h"

#include "index/RemoteKeys.h"

#include <gtest/gtest.h>

namespace sonark::test {
namespace {

class KeptSoundsTest : public LibraryTest {
protected:
    KeptSoundsTest() { addSource(QStringLiteral("s1"), QStringLiteral("link")); }

    // The revision is written in a second step, straight into the row. keepSound() gets its own
    // revision as an argument, so a test can make the two agree or drift apart.
    void addRemote(const QString& id, const QString& rev, const QString& source = QStringLiteral("s1")) {
        addVideo({.id = id, .source = source, .status = 1});
        db().run("UPDATE videos SET rev=? WHERE id=?", {rev, id});
    }
    struct Times {
        double keptAt = 0;
        double usedAt = 0;
        bool operator==(const Times&) const = default;
    };
    Times times(const QString& id) {
        const auto rows = db().query("SELECT kept_at, used_at FROM sounds WHERE video_id=?", {id},
                                     [](const SQLiteDB::Row& row) { return Times{row.real(0), row.real(1)}; });
        // -1 stands for no row at all, which keeps it apart from a Times left at its default of
        // zero.
        return rows.empty() ? Times{-1, -1} : rows.front();
    }
};

TEST_F(KeptSoundsTest, KeepingAgainKeepsTheFirstTimeWhileTheFileStays) {
    addRemote(QStringLiteral("v"), QStringLiteral("r1"));
    const double t0 = clock.now;
    index->links().keepSound({QStringLiteral("a.m4a"), QStringLiteral("r1"), 10}, QStringLiteral("v"));
    clock.now += 100;
    // Same file name with a new size: kept_at stays at t0 and only used_at moves on, to t0 + 100.
    index->links().keepSound({QStringLiteral("a.m4a"), QStringLiteral("r1"), 12}, QStringLiteral("v"));
    EXPECT_EQ(times(QStringLiteral("v")), (Times{t0, t0 + 100}));
    clock.now += 100;
    // Another file name starts afresh, so both times become t0 + 200.
    index->links().keepSound({QStringLiteral("b.m4a"), QStringLiteral("r1"), 12}, QStringLiteral("v"));
    EXPECT_EQ(times(QStringLiteral("v")), (Times{t0 + 200, t0 + 200}));
}

TEST_F(KeptSoundsTest, FileIsGivenOnlyForTheCurrentRev) {
    addRemote(QStringLiteral("v1"), QStringLiteral("r1"));
    addRemote(QStringLiteral("v2"), QStringLiteral("r2"));
    addRemote(QStringLiteral("norev"), QString());
    const double t0 = clock.now;
    index->links().keepSound({QStringLiteral("one.m4a"), QStringLiteral("r1"), 10}, QStringLiteral("v1"));
    index->links().keepSound({QStringLiteral("two.m4a"), QStringLiteral("r2"), 10}, QStringLiteral("v2"));
    // The video has no revision and neither has the sound. Two missing revisions must not pass for
    // a match, which the second lookup below checks.
    index->links().keepSound({QStringLiteral("none.m4a"), QString(), 10}, QStringLiteral("norev"));
    clock.now += 50;

    EXPECT_EQ(index->links().keptSoundFile({}), std::nullopt);
    EXPECT_EQ(index->links().keptSoundFile({QStringLiteral("norev"), QStringLiteral("unknown")}), std::nullopt);

    // v1 moves on to r1b while its sound was kept for r1, so the lookup passes over it and takes
    // v2. Only the file given out gets a new used_at; v1 stays at t0.
    db().run("UPDATE videos SET rev='r1b' WHERE id='v1'");
    EXPECT_EQ(index->links().keptSoundFile({QStringLiteral("v1"), QStringLiteral("v2")}), QStringLiteral("two.m4a"));
    EXPECT_EQ(times(QStringLiteral("v1")).usedAt, t0);
    EXPECT_EQ(times(QStringLiteral("v2")).usedAt, t0 + 50);

    // Kept again under the current revision, v1 is valid once more. Now both videos qualify and
    // the first id in the list wins.
    index->links().keepSound({QStringLiteral("one.m4a"), QStringLiteral("r1b"), 10}, QStringLiteral("v1"));
    EXPECT_EQ(index->links().keptSoundFile({QStringLiteral("v1"), QStringLiteral("v2")}), QStringLiteral("one.m4a"));

    // The player's list: the same rule for every video at once.
    db().run("UPDATE videos SET rev='r2b' WHERE id='v2'");
    const QHash<QString, QString> names{{QStringLiteral("v1"), QStringLiteral("one.m4a")}};
    EXPECT_EQ(index->links().keptSoundNames(), names);
}

TEST_F(KeptSoundsTest, NamesThatLeaveTheFolderAreNeverGivenOut) {
    addRemote(QStringLiteral("bad"), QStringLiteral("r"));
    addRemote(QStringLiteral("good"), QStringLiteral("r"));
    // This name would lead out of the folder of kept sounds. The four reads below must all leave
    // it out, and the lookup goes on to the next video instead of giving up.
    index->links().keepSound({QStringLiteral("../escape.m4a"), QStringLiteral("r"), 10}, QStringLiteral("bad"));
    index->links().keepSound({QStringLiteral("fine.m4a"), QStringLiteral("r"), 10}, QStringLiteral("good"));
    EXPECT_EQ(index->links().keptSoundFile({QStringLiteral("bad"), QStringLiteral("good")}), QStringLiteral("fine.m4a"));
    EXPECT_EQ(index->links().keptSoundNames(), (QHash<QString, QString>{{QStringLiteral("good"), QStringLiteral("fine.m4a")}}));
    const auto summary = index->links().keptSoundSummary();
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].file, QStringLiteral("fine.m4a"));
    EXPECT_EQ(index->links().sourceLeftovers(QStringLiteral("s1")).soundFiles, QStringList{QStringLiteral("fine.m4a")});
}

TEST_F(KeptSoundsTest, SummaryAndForgetting) {
    addRemote(QStringLiteral("v1"), QStringLiteral("r"));
    addRemote(QStringLiteral("v2"), QStringLiteral("r"));
    addRemote(QStringLiteral("v3"), QStringLiteral("r"));
    index->links().keepSound({QStringLiteral("shared.m4a"), QStringLiteral("r"), 30}, QStringLiteral("v1"));
    clock.now += 10;
    index->links().keepSound({QStringLiteral("shared.m4a"), QStringLiteral("r"), 20}, QStringLiteral("v2"));
    index->links().keepSound({QStringLiteral("own.m4a"), QStringLiteral("r"), 5}, QStringLiteral("v3"));
    auto summary = index->links().keptSoundSummary();
    // Sorted by file name, so the comparison does not rely on the order of the summary.
    std::sort(summary.begin(), summary.end(), [](const auto& a, const auto& b) { return a.file < b.file; });
    // shared.m4a appears once for its two videos, with the larger size (30, not 20 or their sum)
    // and the later time. The last number is how many videos use the file.
    EXPECT_EQ(summary, (std::vector<IndexLinks::KeptSoundUse>{{QStringLiteral("own.m4a"), 5, clock.now, 1},
                                                         {QStringLiteral("shared.m4a"), 30, clock.now, 2}}));

    EXPECT_NO_THROW(index->links().forgetKeptSounds({}));
    // A name that nobody keeps is passed over. Forgetting a shared file removes the rows of both
    // v1 and v2, so only v3 is left.
    index->links().forgetKeptSounds({QStringLiteral("nobody.m4a"), QStringLiteral("shared.m4a")});
    EXPECT_EQ(texts(db(), "SELECT video_id FROM sounds"), std::vector<QString>{QStringLiteral("v3")});

    // Deleting the video must take its row in sounds along, without a call to forgetKeptSounds().
    db().run("DELETE FROM videos WHERE id='v3'");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sounds"), 0);
}

TEST_F(KeptSoundsTest, SourceLeftovers) {
    addSource(QStringLiteral("empty"), QStringLiteral("link"));
    EXPECT_EQ(index->links().sourceLeftovers(QStringLiteral("empty")), IndexLinks::SourceLeftovers{});

    addTrack(QStringLiteral("t1"));
    addRemote(QStringLiteral("l:s1:a"), QStringLiteral("r"));
    addRemote(QStringLiteral("l:s1:b"), QStringLiteral("r"));
    // Belongs to another source, so neither its sound nor its cache names may turn up among the
    // leftovers of s1.
    addRemote(QStringLiteral("l:other:a"), QStringLiteral("r"), QStringLiteral("empty"));
    index->links().keepSound({QStringLiteral("same.m4a"), QStringLiteral("r"), 1}, QStringLiteral("l:s1:a"));
    // Both videos of s1 keep the same file, and the leftovers must list it once.
    index->links().keepSound({QStringLiteral("same.m4a"), QStringLiteral("r"), 1}, QStringLiteral("l:s1:b"));
    index->links().keepSound({QStringLiteral("else.m4a"), QStringLiteral("r"), 1}, QStringLiteral("l:other:a"));
    db().run("UPDATE matches SET clip_start=0");
    addMatch(QStringLiteral("l:s1:a"), QStringLiteral("t1"));
    // The thumbnail key is made from the video and the clip start, so the start must be stored
    // before the leftovers are read.
    db().run("UPDATE matches SET clip_start=42.5");

    const IndexLinks::SourceLeftovers leftovers = index->links().sourceLeftovers(QStringLiteral("s1"));
    EXPECT_EQ(leftovers.soundFiles, QStringList{QStringLiteral("same.m4a")});
    // Cache names are expected for both videos, with or without a find, but a thumbnail only for
    // l:s1:a, which has one. Both lists are sorted because their order is not part of the check.
    QStringList cacheKeys = remoteCacheNames(QStringLiteral("l:s1:a"), 100, 100.0);
    cacheKeys += remoteCacheNames(QStringLiteral("l:s1:b"), 100, 100.0);
    QStringList got = leftovers.cacheKeys;
    got.sort();
    cacheKeys.sort();
    EXPECT_EQ(got, cacheKeys);
    EXPECT_EQ(leftovers.thumbnails, QStringList{thumbnailKey(QStringLiteral("l:s1:a"), 42.5)});
}

}  // namespace
}  // namespace sonark::test
