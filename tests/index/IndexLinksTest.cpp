/*
 * Checks how a shared link and its videos are stored, merged and named, by calling the index and
 * then reading the tables back with plain SQL. The fixture seeds rows directly, so a test can put
 * a video into a state such as missing but read without running a scan. Video ids carry the source
 * and the file key, and adoption and shared recordings both work from that key. The last test
 * needs no library: it pins the functions that turn ids, times and sizes into keys. Expected
 * journal entries are checked beside the rows, because a call that changes nothing or fails must
 * leave neither.
 */
#include "index/IndexLinks.h"
#include "index/IndexSources.h"
#include "index/IndexTags.h"
#include "index/IndexWalk.h"
#include "support/LibraryFixture.h"

#include "core/DropboxPlans.h"
#include "index/RemoteKeys.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace sonark::test {
namespace {

class LinksTest : public LibraryTest {
protected:
    // Builds the row in memory only; saveLink is what stores it. The fixed addedAt keeps the row
    // independent of the clock.
    static SourceRow linkSource(const QString& id, const QString& name = QStringLiteral("Shared")) {
        SourceRow row;
        row.id = id;
        row.kind = SourceRow::Kind::dropboxLink;
        row.name = name;
        row.addedAt = 1;
        return row;
    }
    // Read and status are separate on purpose: a video can be missing (status 3) and still hold
    // the result of an earlier read. Callers pass the bare file key, so source "old" with key "k1"
    // becomes the id "l:old:k1".
    void addLinkVideo(const QString& source, const QString& key, qint64 status, bool read, const QString& rev = {},
                      double scannedAt = 0) {
        VideoSpec v;
        v.id = QStringLiteral("l:") + source + u':' + key;
        v.source = source;
        v.relPath = key;
        v.status = status;
        // An unread video keeps the spec's defaults for both fields, so scannedAt has no effect
        // unless read is true.
        if (read) {
            v.sigs = QByteArray("sigs");
            v.scannedAt = scannedAt;
        }
        addVideo(v);
        // The rev goes in with a second statement, once the row exists to be updated.
        db().run("UPDATE videos SET rev=? WHERE id=?", {rev, v.id});
    }
};

TEST_F(LinksTest, SavingAgainKeepsCountsAndReplacesTheLink) {
    index->links().saveLink(linkSource(QStringLiteral("s1")), QStringLiteral("h1"), true, 500.0);
    // Gives the counters a history that saveLink itself takes no arguments for. The values differ
    // from one another, so a column read into the wrong field shows up.
    db().run("UPDATE links SET requests=7, bytes=900, day='2025-03-01', day_requests=2, day_bytes=30, "
             "raised_day='2025-03-01', skip_over_bytes=4096 WHERE source_id='s1'");
    // Hash, folder flag and expiry all differ from the first save. The missing expiry has to clear
    // the stored 500, not leave it standing.
    index->links().saveLink(linkSource(QStringLiteral("s1")), QStringLiteral("h2"), false, std::nullopt);

    const std::optional<SourceRow> source = index->sources().source(QStringLiteral("s1"));
    // Stops the test here if the source or its link is absent, since the next line dereferences
    // both.
    ASSERT_TRUE(source && source->link);
    const SourceRow::Link& link = *source->link;
    EXPECT_EQ(link.hash, QStringLiteral("h2"));
    EXPECT_FALSE(link.isFolder);
    EXPECT_EQ(link.expires, std::nullopt);
    EXPECT_EQ(link.requests, 7);
    EXPECT_EQ(link.bytes, 900);
    EXPECT_EQ(link.dayRequests, 2);
    EXPECT_EQ(link.raisedDay, QStringLiteral("2025-03-01"));
    EXPECT_EQ(link.skipOverBytes, 4096);
}

TEST_F(LinksTest, UpdateChangesTheNameOnlyWhenGiven) {
    index->links().saveLink(linkSource(QStringLiteral("s1"), QStringLiteral("First")), QStringLiteral("h"), true, std::nullopt);
    // A null name and no name at all are two different arguments, and both must leave "First" in
    // place. The expiry has no such rule: it is taken from the call.
    index->links().updateLink(QStringLiteral("s1"), QString(), false, 9.0);
    index->links().updateLink(QStringLiteral("s1"), std::nullopt, false, 9.0);
    EXPECT_EQ(index->sources().source(QStringLiteral("s1"))->name, QStringLiteral("First"));
    EXPECT_EQ(index->sources().source(QStringLiteral("s1"))->link->expires, 9.0);
    // The two calls above turned the folder flag off, so finding it on afterwards proves that this
    // call wrote it.
    index->links().updateLink(QStringLiteral("s1"), QStringLiteral("Second"), true, std::nullopt);
    EXPECT_EQ(index->sources().source(QStringLiteral("s1"))->name, QStringLiteral("Second"));
    EXPECT_TRUE(index->sources().source(QStringLiteral("s1"))->link->isFolder);
}

TEST_F(LinksTest, RaisedDayIsTheLocalDay) {
    index->links().saveLink(linkSource(QStringLiteral("s1")), QStringLiteral("h"), true, std::nullopt);
    // A QDateTime built without a zone is local time. The seconds therefore vary with the
    // machine's zone, while the expected day does not.
    const double noon = double(QDateTime(QDate(2025, 3, 1), QTime(12, 0)).toSecsSinceEpoch());
    index->links().setRaisedDay(QStringLiteral("s1"), noon);
    EXPECT_EQ(index->sources().source(QStringLiteral("s1"))->link->raisedDay, QStringLiteral("2025-03-01"));
}

// The result holds file keys, not whole video ids. The key is everything after the second colon,
// so "l:s1:a:b" gives "a:b" with its own colon kept.
TEST_F(LinksTest, VideoIDsLeaveOutMissingAndMalformedIDs) {
    addSource(QStringLiteral("s1"), QStringLiteral("link"));
    addLinkVideo(QStringLiteral("s1"), QStringLiteral("a:b"), 0, false);
    // Status 3 marks a missing video, which is left out although its id is well formed.
    addLinkVideo(QStringLiteral("s1"), QStringLiteral("gone"), 3, false);
    // These three rows belong to s1 by their source column, but their ids do not have the form of
    // a link video of s1: one lacks the source part, one lacks the key, one has another prefix.
    // The id decides, not the column.
    addVideo({.id = QStringLiteral("l::k"), .source = QStringLiteral("s1")});
    addVideo({.id = QStringLiteral("l:s1:"), .source = QStringLiteral("s1")});
    addVideo({.id = QStringLiteral("f:s1:x"), .source = QStringLiteral("s1")});
    EXPECT_EQ(index->links().videoIDs(QStringLiteral("s1")), QSet<QString>{QStringLiteral("a:b")});
}

// Adoption moves a video to a new id, and rows in other tables refer to the old one. The videos
// below cover the cases: k1 replaces an unread row, k2 has no counterpart, k3 meets a row that was
// already read, and "other" is not among the keys.
TEST_F(LinksTest, AdoptionMovesVideosWithEverythingTheyHold) {
    addSource(QStringLiteral("old"), QStringLiteral("link"));
    addSource(QStringLiteral("new"), QStringLiteral("link"));
    addTrack(QStringLiteral("t1"));
    addLinkVideo(QStringLiteral("old"), QStringLiteral("k1"), 3, true);     // missing, read
    addLinkVideo(QStringLiteral("old"), QStringLiteral("k2"), 3, false);    // missing, never read
    addLinkVideo(QStringLiteral("old"), QStringLiteral("k3"), 1, true);     // the new link read it already
    addLinkVideo(QStringLiteral("old"), QStringLiteral("other"), 1, true);  // not in the new link
    addLinkVideo(QStringLiteral("new"), QStringLiteral("k1"), 0, false);    // unread row of the same file
    addLinkVideo(QStringLiteral("new"), QStringLiteral("k3"), 1, true);
    // Puts a reason on the old rows, so the check below can tell a moved video, whose reason is
    // cleared, from one left alone.
    db().run("UPDATE videos SET reason='Gone' WHERE source_id='old'");
    // From here on k1 gets a row in each table that hangs on a video, plus a pick, so that a table
    // forgotten by the move would show.
    addMatch(QStringLiteral("l:old:k1"), QStringLiteral("t1"));
    db().run("INSERT INTO moments(video_id, track_id, clip_start, track_offset, windows) VALUES('l:old:k1','t1',30,0,2)");
    index->links().keepSound({QStringLiteral("k1.m4a"), QString(), 10}, QStringLiteral("l:old:k1"));
    ASSERT_TRUE(index->tags().addTag(IndexTags::TagKind::who, QStringLiteral("Ann"), QStringLiteral("l:old:k1")));
    index->tags().setNote(QStringLiteral("l:old:k1"), QStringLiteral("t1"), {}, QStringLiteral("a note"));
    index->walks().setLinkPicks(QStringLiteral("old"), {{QStringLiteral("k1"), true, true, 10}}, 3);

    // The result counts moved videos: k1 and k2. k3 stays behind because the new link has its own
    // read copy, which must not be overwritten.
    EXPECT_EQ(index->links().adoptLinkVideos(QStringLiteral("old"), {QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3")},
                                     QStringLiteral("new")),
              2);
    // The status after the move follows from whether the video was read: k1 goes from 3 to 1, and
    // k2 from 3 to 0 so that it can still be read. The old k3 and "other" keep both status and
    // reason.
    EXPECT_EQ(texts(db(), "SELECT id || ' ' || status || ' ' || reason || '.' FROM videos ORDER BY id"),
              (std::vector<QString>{QStringLiteral("l:new:k1 1 ."), QStringLiteral("l:new:k2 0 ."),
                                    QStringLiteral("l:new:k3 1 ."), QStringLiteral("l:old:k3 1 Gone."),
                                    QStringLiteral("l:old:other 1 Gone.")}));
    // The rows must be found under the new id. If they had stayed with the old one, they would
    // have been lost or orphaned when the old video went.
    const SQLArgs moved{QStringLiteral("l:new:k1")};
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE video_id=?", moved), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM moments WHERE video_id=?", moved), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sounds WHERE video_id=?", moved), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM video_tags WHERE video_id=?", moved), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clip_notes WHERE video_id=?", moved), 1);
    // Picks are keyed by source and file, not by video id, so they need a move of their own. The
    // query has no filter, so it also shows that nothing is left under "old".
    EXPECT_EQ(texts(db(), "SELECT source_id || ':' || file_id FROM link_picks"),
              std::vector<QString>{QStringLiteral("new:k1")});
    const auto adopted = journal.named(QStringLiteral("link.adopted"));
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted[0].value(QStringLiteral("videos")).toLongLong(), 2);
}

TEST_F(LinksTest, AdoptionIntoItselfOrWithoutKeysDoesNothing) {
    addSource(QStringLiteral("old"), QStringLiteral("link"));
    addLinkVideo(QStringLiteral("old"), QStringLiteral("k1"), 1, true);
    // With the same source on both sides the old and new ids would be equal, so a move that copies
    // and then deletes would destroy the video.
    EXPECT_EQ(index->links().adoptLinkVideos(QStringLiteral("old"), {QStringLiteral("k1")}, QStringLiteral("old")), 0);
    // The source "new" does not exist here. With no keys there is no row to copy, so the call
    // returns 0 where the next test gets a failure.
    EXPECT_EQ(index->links().adoptLinkVideos(QStringLiteral("old"), {}, QStringLiteral("new")), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE id='l:old:k1'"), 1);
    EXPECT_TRUE(journal.named(QStringLiteral("link.adopted")).empty());
}

TEST_F(LinksTest, FailedAdoptionLeavesEverythingAndJournalsNothing) {
    addSource(QStringLiteral("old"), QStringLiteral("link"));
    addLinkVideo(QStringLiteral("old"), QStringLiteral("k1"), 1, true);
    // The new source does not exist: the copied row breaks its reference.
    EXPECT_THROW(index->links().adoptLinkVideos(QStringLiteral("old"), {QStringLiteral("k1")}, QStringLiteral("nowhere")),
                 SQLiteDB::Failure);
    // Lists the whole table, so it proves two things: the half-made copy is gone and the old row
    // is still there.
    EXPECT_EQ(texts(db(), "SELECT id FROM videos"), std::vector<QString>{QStringLiteral("l:old:k1")});
    // An entry written before the move had succeeded would report an adoption that was rolled
    // back.
    EXPECT_TRUE(journal.named(QStringLiteral("link.adopted")).empty());
}

// Copies are matched by file key and rev together, across sources. Videos a and b agree in both; c
// has the same key but another rev and stays out.
TEST_F(LinksTest, ReadCopiesOfOneRemoteFileShareARecording) {
    addSource(QStringLiteral("a"), QStringLiteral("link"));
    addSource(QStringLiteral("b"), QStringLiteral("link"));
    addSource(QStringLiteral("c"), QStringLiteral("link"));
    addLinkVideo(QStringLiteral("a"), QStringLiteral("f"), 1, true, QStringLiteral("rev1"), 10);
    addLinkVideo(QStringLiteral("b"), QStringLiteral("f"), 1, true, QStringLiteral("rev1"), 5);
    addLinkVideo(QStringLiteral("c"), QStringLiteral("f"), 1, true, QStringLiteral("rev2"), 1);  // another version

    // The call names one video but marks its mates as well: b gets the key without being asked
    // for.
    const QString key = index->links().shareRemoteRecording(QStringLiteral("l:a:f"));
    EXPECT_TRUE(key.startsWith(u"r-"));
    EXPECT_EQ(texts(db(), "SELECT id FROM videos WHERE recording=? ORDER BY id", {key}),
              (std::vector<QString>{QStringLiteral("l:a:f"), QStringLiteral("l:b:f")}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE recording<>'' AND copy_how<>'exact'"), 0);

    // A further copy takes the key already there.
    addSource(QStringLiteral("d"), QStringLiteral("link"));
    // The late copy joins the existing group. A newly made key would split the copies, with a and
    // b under one and d under the other.
    addLinkVideo(QStringLiteral("d"), QStringLiteral("f"), 1, true, QStringLiteral("rev1"), 20);
    EXPECT_EQ(index->links().shareRemoteRecording(QStringLiteral("l:d:f")), key);
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE recording=?", {key}), 3);
}

// Covers one missing condition after another: no rev on either copy, a video that is not read
// itself although its mate is, no second copy, an id that is no link video, and an id without a
// file key.
TEST_F(LinksTest, NothingToShareWritesNothing) {
    addSource(QStringLiteral("a"), QStringLiteral("link"));
    addSource(QStringLiteral("b"), QStringLiteral("link"));
    addSource(QStringLiteral("folder"), QStringLiteral("folder"));
    addLinkVideo(QStringLiteral("a"), QStringLiteral("norev"), 1, true);
    addLinkVideo(QStringLiteral("b"), QStringLiteral("norev"), 1, true);
    addLinkVideo(QStringLiteral("a"), QStringLiteral("unread"), 0, false, QStringLiteral("r"));
    addLinkVideo(QStringLiteral("b"), QStringLiteral("unread"), 1, true, QStringLiteral("r"));
    addLinkVideo(QStringLiteral("a"), QStringLiteral("alone"), 1, true, QStringLiteral("r"));
    addVideo({.id = QStringLiteral("f:folder:x"), .source = QStringLiteral("folder"), .status = 1});
    for (const char* id : {"l:a:norev", "l:a:unread", "l:a:alone", "f:folder:x", "l:a"})
        EXPECT_EQ(index->links().shareRemoteRecording(QString::fromLatin1(id)), QString()) << id;
    // Looks at the whole table, because a mate could have been marked even when the call returned
    // nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE recording<>''"), 0);
}

TEST(RemoteKeys, Names) {
    // Half a minute after local midnight, so taking off 60 seconds crosses into the day before, at
    // 23:59:30 on 28 February.
    const double march1 = double(QDateTime(QDate(2025, 3, 1), QTime(0, 0, 30)).toSecsSinceEpoch());
    EXPECT_EQ(dayKey(march1), QStringLiteral("2025-03-01"));
    EXPECT_EQ(dayKey(march1 - 60), QStringLiteral("2025-02-28"));

    // The prefixes l and d both carry a file key, f does not. An empty source part is accepted
    // here, unlike in videoIDs, but an empty key is not.
    const std::pair<const char*, std::optional<QString>> fileKeys[] = {
        {"l:src:a:b", QStringLiteral("a:b")}, {"l::k", QStringLiteral("k")}, {"d:s:k", QStringLiteral("k")},
        {"l:src", std::nullopt},              {"l:src:", std::nullopt},      {"f:s:k", std::nullopt},
        {"", std::nullopt}};
    for (const auto& [id, key] : fileKeys) EXPECT_EQ(remoteFileKey(QString::fromLatin1(id)), key) << id;

    // The literals pin the exact keys, so a change in how they are built shows here. The time
    // counts in whole seconds: 12.0, 12.9 and 12.999 fall on one key.
    EXPECT_EQ(thumbnailKey(QStringLiteral("v"), 12.9), QStringLiteral("4068bf05e61c0c53765c"));
    EXPECT_EQ(thumbnailKey(QStringLiteral("v"), 12.0), thumbnailKey(QStringLiteral("v"), 12.999));
    EXPECT_EQ(thumbnailKey(QStringLiteral("v"), -3.7), QStringLiteral("9001b95dae93540e6260"));
    // Converting NaN or 1e300 straight to an integer is undefined in C++, so both need handling
    // before the key is built. NaN counts as 0; for the huge value just the length of the key is
    // checked.
    EXPECT_EQ(thumbnailKey(QStringLiteral("v"), std::nan("")), thumbnailKey(QStringLiteral("v"), 0));
    EXPECT_EQ(thumbnailKey(QStringLiteral("v"), 1e300).size(), 20);

    EXPECT_EQ(DropboxPlans::cacheKey(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("0eab8a0a3380abf4c7d1fb0b"));
    EXPECT_EQ(remoteCacheNames(QStringLiteral("l:s:k"), 10, 99.8),
              (QStringList{QStringLiteral("028658e4dc5a635b96b431a1"), QStringLiteral("4480dc29d187a5b1487f82f1")}));
}

}  // namespace
}  // namespace sonark::test
