/*
 * Checks applyWalk, which compares the listing of one source with its stored videos. A video's
 * status is 0 while waiting, 1 once read, 2 when skipped with a reason and 3 when missing, and
 * signatures in sigs show that it was read before. After the comparison, a new file with the
 * content of a missing video takes over that video's read state, finds, tags and notes;
 * adoptMovedFiles runs this step alone. A failing statement undoes the whole walk, while a failing
 * take-over undoes only itself. Walk uses made-up listings, and MovedFile adds real files.
 */
#include "index/Index.h"
#include "index/IndexWalk.h"
#include "index/QuickKey.h"
#include "index/ReadState.h"

#include "support/LibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sonark {
namespace {

using test::LibraryTest;
using test::texts;

// A listing carries its reason only as text, and the walk treats a file differently depending on
// which text it is. These strings must therefore match the ones it knows letter for letter.
const QString onlineOnly = QStringLiteral("Online only. Download it in Finder to scan it.");
const QString dropboxOff = QStringLiteral("Dropbox isn't connected. Connect it in Footage to scan it.");
const QString emptyFile = QStringLiteral("Empty file (0 bytes).");
const QString copying = QStringLiteral("Still being copied. It is read when the copy is finished.");
const QString notChosen = QStringLiteral("Not chosen. Tick it on the link's row to read it.");
const QByteArray sigs("SIGS");

// The default size and time equal those of a video from addVideo, so found("v") lists an unchanged
// file unless a test says otherwise.
IndexWalk::Found found(const QString& id, qint64 size = 100, double mtime = 100.0,
                   std::optional<QString> skip = std::nullopt) {
    IndexWalk::Found f;
    f.id = id;
    f.relPath = id;
    f.name = id;
    f.size = size;
    f.mtime = mtime;
    f.skipReason = std::move(skip);
    return f;
}

class Walk : public LibraryTest {
protected:
    Walk() { addSource("s1", "videos", 1, true, dir.file("footage")); }

    qint64 status(const QString& id) { return count("SELECT status FROM videos WHERE id=?", {id}); }
    // The marker keeps a missing row apart from an empty value, which matters because several
    // tests expect an empty reason.
    QString text(std::string_view sql, const QString& id) {
        const auto values = texts(db(), sql, {id});
        return values.empty() ? QStringLiteral("<no row>") : values.front();
    }
    QString reason(const QString& id) { return text("SELECT reason FROM videos WHERE id=?", id); }
    bool hasRow(const QString& id) { return count("SELECT COUNT(*) FROM videos WHERE id=?", {id}) == 1; }
    bool hasSigs(const QString& id) { return count("SELECT sigs IS NOT NULL FROM videos WHERE id=?", {id}) == 1; }
};

TEST_F(Walk, NewFilesWaitOrAreSkippedWithTheListersReason) {
    const auto counts = index->walks().applyWalk("s1", {found("a"), found("b", 100, 100, emptyFile)});
    // A new file with a reason counts as skipped and not as added as well.
    EXPECT_EQ(counts, (IndexWalk::Reconciled{.added = 1, .skipped = 1}));
    EXPECT_EQ(status("a"), 0);
    EXPECT_EQ(status("b"), 2);
    EXPECT_EQ(reason("b"), emptyFile);
    EXPECT_EQ(count("SELECT last_walk_at FROM sources WHERE id='s1'"), qint64(clock.now));
}

TEST_F(Walk, EmptyListingMarksReadAndWaitingVideosMissingAndDropsNeverReadSkips) {
    addVideo({.id = "pending"});
    addVideo({.id = "indexed", .status = 1, .sigs = sigs});
    addVideo({.id = "skippedRead", .status = 2, .sigs = sigs, .reason = emptyFile});
    // Never read and skipped, so the row holds nothing worth keeping. It is deleted, and it
    // doesn't count as missing.
    addVideo({.id = "skippedNeverRead", .status = 2, .reason = emptyFile});
    addVideo({.id = "gone", .status = 3, .sigs = sigs});
    db().run("UPDATE videos SET gone_at=5 WHERE id='gone'");

    // The three are pending, indexed and skippedRead. The video that was already gone is not
    // counted a second time.
    EXPECT_EQ(index->walks().applyWalk("s1", {}), (IndexWalk::Reconciled{.missing = 3}));
    for (const char* id : {"pending", "indexed", "skippedRead"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(status(id), 3);
        EXPECT_EQ(reason(id), notFoundReason());
        EXPECT_EQ(count("SELECT gone_at FROM videos WHERE id=?", {QString::fromUtf8(id)}), qint64(clock.now));
    }
    EXPECT_FALSE(hasRow("skippedNeverRead"));
    EXPECT_EQ(count("SELECT gone_at FROM videos WHERE id='gone'"), 5);  // keeps its first time
    EXPECT_EQ(count("SELECT last_walk_at FROM sources WHERE id='s1'"), qint64(clock.now));
}

TEST_F(Walk, ModificationTimeWithinOneSecondIsTheSameFile) {
    struct Case {
        double listedMtime;
        bool changed;
    };
    // A difference of 0.999 in either direction is still the same file, and a difference of
    // exactly 1 is a change.
    for (const Case c : {Case{100.999, false}, Case{99.001, false}, Case{101.0, true}, Case{99.0, true}}) {
        SCOPED_TRACE(c.listedMtime);
        // The cases reuse the same ids, so rows of the round before would collide with the new
        // ones.
        db().run("DELETE FROM videos");
        db().run("DELETE FROM tracks");
        addTrack("t");
        addVideo({.id = "v", .status = 1, .mtime = 100.0, .scannedAt = 50.0, .sigs = sigs, .recording = "r"});
        // State 0 is an open find and state 1 an answered one. The answer is the user's work and
        // has to outlive a changed file.
        addMatch("v", "t", 0);
        addTrack("t2");
        addMatch("v", "t2", 1);

        const auto counts = index->walks().applyWalk("s1", {found("v", 100, c.listedMtime)});
        EXPECT_EQ(counts, c.changed ? IndexWalk::Reconciled{.changed = 1} : IndexWalk::Reconciled{.unchanged = 1});
        EXPECT_EQ(status("v"), c.changed ? 0 : 1);
        // A changed file waits to be read again, so what came from the old content, the signatures
        // and the recording, must be gone.
        EXPECT_EQ(hasSigs("v"), !c.changed);
        EXPECT_EQ(text("SELECT recording FROM videos WHERE id=?", "v"), c.changed ? "" : "r");
        // Answered finds stay; open ones go with a changed file.
        EXPECT_EQ(texts(db(), "SELECT track_id FROM matches WHERE video_id='v' ORDER BY track_id"),
                  c.changed ? std::vector<QString>{"t2"} : (std::vector<QString>{"t", "t2"}));
    }
}

TEST_F(Walk, RevisionsDecideWhetherTheFileChanged) {
    struct Case {
        const char* stored;
        const char* listed;
        bool changed;
        const char* after;
    };
    // Size and time are equal in these cases, so the revision alone decides. It counts as a change
    // only when both sides have one and they differ. An empty listed revision keeps the stored
    // one, and an empty stored one is filled in.
    for (const Case c : {Case{"r2", "r1", true, "r1"}, Case{"r1", "", false, "r1"}, Case{"", "r2", false, "r2"},
                         Case{"r1", "r1", false, "r1"}}) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.listed);
        db().run("DELETE FROM videos");
        addVideo({.id = "v", .status = 1, .sigs = sigs});
        db().run("UPDATE videos SET rev=? WHERE id='v'", {QString::fromUtf8(c.stored)});
        IndexWalk::Found f = found("v");
        f.rev = QString::fromUtf8(c.listed);
        const auto counts = index->walks().applyWalk("s1", {f});
        EXPECT_EQ(counts.changed, c.changed ? 1 : 0);
        EXPECT_EQ(text("SELECT rev FROM videos WHERE id=?", "v"), QString::fromUtf8(c.after));
    }
}

TEST_F(Walk, SameFileTakesTheListedPathNameAndKeys) {
    addVideo({.id = "v", .relPath = "old/v.mov", .status = 1, .sigs = sigs});
    db().run("UPDATE videos SET cloud_id='c1' WHERE id='v'");
    IndexWalk::Found f = found("v");
    f.relPath = "new/w.mov";
    f.name = "w.mov";
    f.contentKey = "100-key";
    f.cloudID = "c2";
    EXPECT_EQ(index->walks().applyWalk("s1", {f}), (IndexWalk::Reconciled{.unchanged = 1}));
    // The row had no quick key, so the listing fills it in, and the cloud id c1 gives way to c2.
    // Path and name follow the listing too.
    EXPECT_EQ(text("SELECT rel_path || '|' || name || '|' || quick_key || '|' || cloud_id FROM videos WHERE id=?", "v"),
              "new/w.mov|w.mov|100-key|c2");
    f.contentKey = "100-other";  // a stored key is never replaced by the same file's listing
    f.cloudID = "";              // and an empty cloud id keeps the stored one
    index->walks().applyWalk("s1", {f});
    EXPECT_EQ(text("SELECT quick_key || '|' || cloud_id FROM videos WHERE id=?", "v"), "100-key|c2");
}

TEST_F(Walk, ReadVideoListedOnlineOnlyStaysIndexed) {
    addVideo({.id = "read", .status = 1, .sigs = sigs});
    addVideo({.id = "readGone", .status = 3, .sigs = sigs, .reason = notFoundReason()});
    addVideo({.id = "neverRead"});
    // Size 999 would normally mean a changed file. For a read video that is online only or on an
    // unconnected Dropbox, nothing is compared, since losing the signatures would leave a file
    // that can't be read again for now. Such videos count as online, even when they were missing
    // before. neverRead has no signatures to keep and is skipped.
    const auto counts = index->walks().applyWalk(
        "s1", {found("read", 999, 100, onlineOnly), found("readGone", 100, 100, dropboxOff),
               found("neverRead", 100, 100, onlineOnly)});
    EXPECT_EQ(counts, (IndexWalk::Reconciled{.skipped = 1, .online = 2}));
    EXPECT_EQ(status("read"), 1);
    EXPECT_EQ(count("SELECT size FROM videos WHERE id='read'"), 100);  // nothing else compared
    EXPECT_EQ(status("readGone"), 1);
    EXPECT_EQ(reason("readGone"), "");
    EXPECT_EQ(status("neverRead"), 2);
    EXPECT_EQ(reason("neverRead"), onlineOnly);
}

TEST_F(Walk, SkipReasonsOfTheSameFile) {
    struct Case {
        const char* name;
        qint64 status;
        QString stored;
        std::optional<QString> listed;
        qint64 statusAfter;
        QString reasonAfter;
        // True when the walk reports the file as skipped. This follows the listing and not the
        // stored status: a file that keeps a lasting reason but is listed without one counts as
        // unchanged.
        bool skippedCount;
    };
    // Not one of the passing reasons, so a clean listing doesn't lift it, whereas the empty file
    // reason goes away.
    const QString lasting = QStringLiteral("This file is damaged.");
    // A lasting reason also withstands the Dropbox and the copying text, which say nothing about
    // the content, but gives way to the empty file reason. A waiting file takes whichever reason
    // is listed. A missing one that was never read returns as skipped or waiting, depending on the
    // listing.
    const std::vector<Case> cases{
        {"passing reason lifts", 2, emptyFile, std::nullopt, 0, "", false},
        {"lasting reason stays", 2, lasting, std::nullopt, 2, lasting, false},
        {"lasting survives dropbox", 2, lasting, dropboxOff, 2, lasting, true},
        {"passing replaced by dropbox", 2, emptyFile, dropboxOff, 2, dropboxOff, true},
        {"lasting replaced by another", 2, lasting, emptyFile, 2, emptyFile, true},
        {"pending gets the reason", 0, "", emptyFile, 2, emptyFile, true},
        {"pending copying", 0, "", copying, 2, copying, true},
        {"skipped copying unchanged", 2, lasting, copying, 2, lasting, true},
        {"missing unread comes back skipped", 3, notFoundReason(), emptyFile, 2, emptyFile, true},
        {"missing unread comes back pending", 3, notFoundReason(), std::nullopt, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db().run("DELETE FROM videos");
        // No signatures are stored, so the walk sees a video that was never read, even though
        // scannedAt is set.
        addVideo({.id = "v", .status = c.status, .scannedAt = 5.0, .reason = c.stored});
        const auto counts = index->walks().applyWalk("s1", {found("v", 100, 100, c.listed)});
        EXPECT_EQ(counts, c.skippedCount ? IndexWalk::Reconciled{.skipped = 1} : IndexWalk::Reconciled{.unchanged = 1});
        EXPECT_EQ(status("v"), c.statusAfter);
        EXPECT_EQ(reason("v"), c.reasonAfter);
    }
}

TEST_F(Walk, MissingReadVideoListedAgainIsIndexedWithoutReading) {
    addVideo({.id = "v", .status = 3, .sigs = sigs, .reason = notFoundReason()});
    db().run("UPDATE videos SET gone_at=5 WHERE id='v'");
    // Size and time still agree and the signatures are there, so the video goes straight back to
    // status 1, and the old gone_at is cleared with the reason.
    EXPECT_EQ(index->walks().applyWalk("s1", {found("v")}), (IndexWalk::Reconciled{.unchanged = 1}));
    EXPECT_EQ(status("v"), 1);
    EXPECT_EQ(reason("v"), "");
    EXPECT_EQ(count("SELECT gone_at IS NULL FROM videos WHERE id='v'"), 1);
}

TEST_F(Walk, FailingStatementRollsBackTheWholeWalk) {
    addSource("other", "videos", 2);
    // Video ids are unique across sources, so listing this one under s1 makes the insert fail.
    addVideo({.id = "taken", .source = "other"});
    addVideo({.id = "old", .status = 1, .sigs = sigs});
    EXPECT_THROW(index->walks().applyWalk("s1", {found("new"), found("taken")}), SQLiteDB::Failure);
    // "new" stands before "taken" in the listing, so its insert has to be undone. "old" was not
    // listed and would have been marked missing had the walk gone through.
    EXPECT_FALSE(hasRow("new"));
    EXPECT_EQ(status("old"), 1);
    EXPECT_EQ(count("SELECT last_walk_at IS NULL FROM sources WHERE id='s1'"), 1);
}

TEST_F(Walk, NewIDListedTwiceCountsOnceAndIsJournaled) {
    // Without dropping the repeat, its insert would hit the id of the first and roll back the
    // whole walk.
    IndexWalk::Found second = found("a", 200);
    const auto counts = index->walks().applyWalk("s1", {found("a"), found("b"), second});
    EXPECT_EQ(counts, (IndexWalk::Reconciled{.added = 2}));
    EXPECT_EQ(count("SELECT size FROM videos WHERE id='a'"), 100);  // the first entry
    const auto events = journal.named("index.walkRepeatedIDs");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value("source").toString(), "s1");
    EXPECT_EQ(events[0].value("dropped").toLongLong(), 1);
    // The next walk of the source goes through as well.
    EXPECT_EQ(index->walks().applyWalk("s1", {found("a"), found("b")}), (IndexWalk::Reconciled{.unchanged = 2}));
}

TEST_F(Walk, ListedFactsAreStored) {
    addVideo({.id = "v"});
    IndexWalk::Found f = found("v");
    f.width = 1920;
    f.height = 1080;
    f.hasLocation = 1;
    index->walks().applyWalk("s1", {f});
    // In SQL, joining text with a NULL gives NULL, so a single value that was not stored spoils
    // the whole string.
    EXPECT_EQ(text("SELECT width || 'x' || height || ' ' || has_location FROM videos WHERE id=?", "v"), "1920x1080 1");
}

// A real folder source: the take-over opens the new file to compare its content.
class MovedFile : public Walk {
protected:
    MovedFile() {
        QDir().mkpath(root);
        QFile file(root + "/a.mov");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'x') + QByteArray("moved"));
        // Written bytes may still sit in a buffer. Closing first makes sure that the key and the
        // size below describe the whole file of 5005 bytes.
        file.close();
        key = *quickKeyOfFile(root + "/a.mov");
        size = QFileInfo(root + "/a.mov").size();
    }

    // The old file as read: indexed, with an answered find, a tag and a note.
    void addReadVideo(const QString& id, bool withKey, qint64 answers = 1, double scannedAt = 50) {
        // The signatures end in the id, so a test can tell whose state was taken over: SIGSgA or
        // SIGSgB.
        addVideo({.id = id,
                  .relPath = "a.mov",
                  .status = 1,
                  .size = size,
                  .mtime = 100,
                  .scannedAt = scannedAt,
                  .sigs = sigs + id.toUtf8(),
                  .recording = "rec"});
        // With a stored key the content can be compared; without one only name, size and time are
        // left to go by.
        if (withKey) db().run("UPDATE videos SET quick_key=? WHERE id=?", {key, id});
        for (qint64 i = 0; i < answers; ++i) {
            // Each answered find gets a track of its own, named after the video and a number, such
            // as gB0 and gB1. Tests that call this again with the same id must delete the tracks
            // first.
            const QString track = id + QString::number(i);
            addTrack(track);
            addMatch(id, track, 1);
        }
        db().run("INSERT INTO video_tags(video_id, kind, value, added_at) VALUES(?, 'city', 'Lyon', 1)", {id});
        db().run("INSERT INTO clip_notes(video_id, track_id, note, updated_at) VALUES(?, 't', 'great', 1)", {id});
    }

    IndexWalk::Found renamed() {
        // The file is really renamed, because the take-over opens the new path. The id contains
        // the path, so to the walk this looks like one missing video and one new file.
        EXPECT_TRUE(QFile::rename(root + "/a.mov", root + "/b.mov"));
        IndexWalk::Found f = found("f:s1:b.mov", size, 300);  // a move may give it a new time
        f.relPath = f.name = "b.mov";
        return f;
    }

    QString root = dir.file("footage");
    QString key;
    qint64 size = 0;
};

TEST_F(MovedFile, RenamedFileKeepsItsReadStateFindsTagsAndNotes) {
    addReadVideo("f:s1:a.mov", true);
    const auto counts = index->walks().applyWalk("s1", {renamed()});
    // A taken-over file moves from added to moved. The old video still counts as missing although
    // its row is deleted in the end.
    EXPECT_EQ(counts, (IndexWalk::Reconciled{.missing = 1, .moved = 1}));

    EXPECT_FALSE(hasRow("f:s1:a.mov"));
    EXPECT_EQ(status("f:s1:b.mov"), 1);
    EXPECT_EQ(text("SELECT sigs FROM videos WHERE id=?", "f:s1:b.mov"), "SIGSf:s1:a.mov");
    // The scan time stays at 50: the file was not read again, only its row changed.
    EXPECT_EQ(text("SELECT quick_key || '|' || recording || '|' || scanned_at FROM videos WHERE id=?", "f:s1:b.mov"),
              key + "|rec|50.0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE video_id='f:s1:b.mov' AND state=1"), 1);
    EXPECT_EQ(text("SELECT value FROM video_tags WHERE video_id=?", "f:s1:b.mov"), "Lyon");
    EXPECT_EQ(text("SELECT note FROM clip_notes WHERE video_id=?", "f:s1:b.mov"), "great");
    const auto events = journal.named("index.adopted");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value("files").toLongLong(), 1);
}

TEST_F(MovedFile, WithoutAStoredKeyTheNewNameIsReadAgain) {
    addReadVideo("f:s1:a.mov", false);
    const auto counts = index->walks().applyWalk("s1", {renamed()});
    // No key is stored, and neither the name nor the time, 300 against 100, fits. Nothing ties the
    // two together, so the new file waits and the old video stays as missing.
    EXPECT_EQ(counts, (IndexWalk::Reconciled{.added = 1, .missing = 1}));
    EXPECT_EQ(status("f:s1:b.mov"), 0);
    EXPECT_EQ(status("f:s1:a.mov"), 3);
    EXPECT_TRUE(journal.named("index.adopted").empty());
}

TEST_F(MovedFile, WithoutAKeyTheSameNameAndTimeAreEnough) {
    // The file moved to another folder of the source with its name and time.
    addReadVideo("f:s1:a.mov", false);
    QDir().mkpath(root + "/sub");
    ASSERT_TRUE(QFile::rename(root + "/a.mov", root + "/sub/a.mov"));
    // The time differs by half a second, which is within the tolerance.
    IndexWalk::Found f = found("f:s1:sub/a.mov", size, 100.5);
    f.relPath = "sub/a.mov";
    f.name = "a.mov";
    // This weaker match compares the names, so the stored one is set to what the listing will
    // give.
    db().run("UPDATE videos SET name='a.mov' WHERE id='f:s1:a.mov'");
    EXPECT_EQ(index->walks().applyWalk("s1", {f}), (IndexWalk::Reconciled{.missing = 1, .moved = 1}));
    EXPECT_EQ(status("f:s1:sub/a.mov"), 1);
}

TEST_F(MovedFile, MostAnsweredThenLatestReadGoneVideoIsTakenOver) {
    struct Case {
        qint64 answersA, answersB;
        double scannedA, scannedB;
        const char* winner;
    };
    // The number of answered finds comes first, and the later read decides only a tie. In the
    // first case gB wins with 2 answers to 1, though gA was read later, at 90 against 50.
    for (const Case c : {Case{1, 2, 90, 50, "gB"}, Case{2, 1, 50, 90, "gA"}, Case{1, 1, 50, 90, "gB"},
                         Case{1, 1, 90, 50, "gA"}}) {
        SCOPED_TRACE(c.winner);
        db().run("DELETE FROM videos");
        db().run("DELETE FROM tracks");
        addSource("s2", "videos", 2);
        addReadVideo("gA", true, c.answersA, c.scannedA);
        addReadVideo("gB", true, c.answersB, c.scannedB);
        // Both candidates are missing videos of another source, so a file that moved between
        // sources is recognised too.
        db().run("UPDATE videos SET source_id='s2', status=3 WHERE id IN ('gA','gB')");
        IndexWalk::Found f = found("f:s1:a.mov", size, 100);
        f.relPath = f.name = "a.mov";
        EXPECT_EQ(index->walks().applyWalk("s1", {f}).moved, 1);
        const QString loser = QString::fromUtf8(c.winner) == "gA" ? "gB" : "gA";
        EXPECT_FALSE(hasRow(QString::fromUtf8(c.winner)));
        EXPECT_TRUE(hasRow(loser));
        EXPECT_EQ(text("SELECT sigs FROM videos WHERE id=?", "f:s1:a.mov"), "SIGS" + QString::fromUtf8(c.winner));
        // The next round adds s2 again, which needs the id to be free.
        db().run("DELETE FROM sources WHERE id='s2'");
    }
}

TEST_F(MovedFile, OnlyLocalFolderVideosAreOpenedForATakeOver) {
    // A Dropbox or shared-link path is made from a key that someone else
    // chose; such a row never has its "file" opened, even when it would match.
    addReadVideo("f:s1:a.mov", true);
    db().run("UPDATE videos SET status=3 WHERE id='f:s1:a.mov'");
    for (const char* kind : {"dropbox", "link", "photos"}) {
        SCOPED_TRACE(kind);
        // Every source points at the real folder, and size and content match the missing video.
        // Only the kind of the source keeps the file from being opened, so an empty result tests
        // that rule and nothing else.
        addSource(QString::fromUtf8(kind), QString::fromUtf8(kind), 3, true, root);
        addVideo({.id = QString::fromUtf8(kind) + ":a.mov", .source = QString::fromUtf8(kind), .relPath = "a.mov",
                  .size = size, .mtime = 100});
    }
    EXPECT_TRUE(index->walks().adoptMovedFiles().isEmpty());
    EXPECT_EQ(status("f:s1:a.mov"), 3);
}

TEST_F(MovedFile, RelativePathLeavingTheFolderIsNeverOpened) {
    addReadVideo("gone", true);
    db().run("UPDATE videos SET status=3 WHERE id='gone'");
    addSource("inner", "videos", 3, true, root + "/inner");
    QDir().mkpath(root + "/inner");
    // From root/inner the path leads to the real a.mov, whose size and content match. Without a
    // check that the path stays inside the folder, this row would take over the missing video.
    addVideo({.id = "escape", .source = "inner", .relPath = "../a.mov", .size = size, .mtime = 100});
    EXPECT_TRUE(index->walks().adoptMovedFiles().isEmpty());
}

TEST_F(MovedFile, FailingTakeOverKeepsTheEarlierOnesAndTheWalk) {
    // Two moved files; the second take-over fails inside its transaction.
    addReadVideo("g1", true);
    QFile second(root + "/c.mov");
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write(QByteArray(7000, 'y'));
    second.close();
    // A different size and content, so c.mov can pair with g2 only and a.mov with g1 only.
    addVideo({.id = "g2", .relPath = "c.mov", .status = 1, .size = 7000, .mtime = 100, .sigs = sigs});
    db().run("UPDATE videos SET quick_key=? WHERE id='g2'", {*quickKeyOfFile(root + "/c.mov")});
    // A take-over deletes the old row, so refusing that for g2 makes the second one fail after the
    // first is done.
    db().run("CREATE TEMP TRIGGER refuse BEFORE DELETE ON videos WHEN OLD.id='g2' BEGIN SELECT RAISE(ABORT, 'no'); "
             "END");

    IndexWalk::Found a = found("f:s1:a.mov", size, 100);
    a.relPath = a.name = "a.mov";
    IndexWalk::Found c = found("f:s1:c.mov", 7000, 100);
    c.relPath = c.name = "c.mov";
    // The call doesn't throw, because the walk itself had succeeded by then. After a failure the
    // counts are those of the walk alone: a.mov was taken over, yet both files count as added and
    // none as moved, and no event is journaled.
    EXPECT_EQ(index->walks().applyWalk("s1", {a, c}), (IndexWalk::Reconciled{.added = 2, .missing = 2}));
    EXPECT_EQ(status("f:s1:a.mov"), 1);  // taken over before the failure, and kept
    EXPECT_FALSE(hasRow("g1"));
    EXPECT_EQ(status("f:s1:c.mov"), 0);  // rolled back: read again
    EXPECT_EQ(status("g2"), 3);
    EXPECT_TRUE(journal.named("index.adopted").empty());
}

TEST_F(Walk, LinkWalkMarksFilesOverTheLimitNotChosenAndJournals) {
    addSource("L", "link", 2);
    db().run("INSERT INTO links(source_id, hash, skip_over_bytes) VALUES('L', 'h', 1000000)");
    // The limit is inclusive: 1,000,000 bytes is still taken, and one byte more is skipped as not
    // chosen.
    const auto counts =
        index->walks().applyWalk("L", {found("l:L:small", 1'000'000), found("l:L:big", 1'000'001)});
    EXPECT_EQ(counts, (IndexWalk::Reconciled{.added = 1, .skipped = 1}));
    EXPECT_EQ(status("l:L:small"), 0);
    EXPECT_EQ(status("l:L:big"), 2);
    EXPECT_EQ(reason("l:L:big"), notChosen);
    const auto events = journal.named("link.newVideos");
    ASSERT_EQ(events.size(), 1u);
    // videos counts both new files, including the one over the limit, so overLimit is a part of it
    // and not an addition.
    EXPECT_EQ(events[0].value("videos").toLongLong(), 2);
    EXPECT_EQ(events[0].value("overLimit").toLongLong(), 1);

    // The second walk records no new pick and journals nothing.
    index->walks().applyWalk("L", {found("l:L:small", 1'000'000), found("l:L:big", 1'000'001)});
    EXPECT_EQ(journal.named("link.newVideos").size(), 1u);
}

}  // namespace
}  // namespace sonark
