// Which Dropbox videos the sound backfill works on, and the refusals that
// keep a video off the list until its file changes.
#include "playback/SoundBackfillEngine.h"

#include "index/Index.h"
#include "index/IndexSoundBackfill.h"
#include "index/LocalFiles.h"
#include "support/LibraryFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/xattr.h>

namespace sonark {
namespace {

using SoundBackfill::Candidate;

// Each test starts with one enabled Dropbox source and two tracks, then builds its videos through
// the helpers below. They write columns such as rev and state straight into the database, so a
// test can set up one edge at a time and no scan or match has to run first.
class SoundCandidates : public test::LibraryTest {
protected:
    void SetUp() override {
        addSource(QStringLiteral("db"), QStringLiteral("dropbox"));
        addTrack(QStringLiteral("t1"));
        addTrack(QStringLiteral("t2"));
    }
    // A read Dropbox-folder video with one find, at `rev`.
    void dropboxVideo(const QString& rest, const QString& rev, double foundAt, qint64 state = 0,
                      const QString& source = QStringLiteral("db")) {
        // The id is the prefix "d:", the source and the rest: idA in source db becomes d:db:idA.
        // The candidate's target is what follows that prefix, so the tests expect idB from
        // d:db:idB.
        const QString id = QStringLiteral("d:") + source + QLatin1Char(':') + rest;
        addVideo({.id = id, .source = source, .relPath = rest + QStringLiteral(".mov"), .status = 1, .size = 5000,
                  .mtime = 1234.75});
        db().run("UPDATE videos SET rev=? WHERE id=?", {rev, id});
        find(id, foundAt, state);
    }
    void find(const QString& video, double at, qint64 state = 0, const QString& track = QStringLiteral("t1")) {
        // One time fills both created_at and updated_at, so the order a test expects doesn't
        // depend on which of the two the query sorts by.
        db().run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, "
                 "updated_at) VALUES(?,?,3,0,0,?,?,?)",
                 {video, track, state, at, at});
    }
    void keptSound(const QString& video, const QString& rev) {
        // The sound's own id is built from the last four characters of the video's: d:db:idD gives
        // s-:idD.mov. Videos in one test must differ there, or their sounds would share an id.
        index->links().keepSound({QStringLiteral("s-") + video.right(4) + QStringLiteral(".mov"), rev, 10}, video);
    }
    QStringList ids(const std::vector<Candidate>& list) {
        QStringList out;
        for (const Candidate& c : list) out << c.videoID;
        return out;
    }
};

TEST_F(SoundCandidates, TheQueryAndItsEdges) {
    dropboxVideo(QStringLiteral("idA"), QStringLiteral("r1"), 10);  // plain: listed
    dropboxVideo(QStringLiteral("idB"), QStringLiteral("r1"), 30);  // newest find first
    // The rejected find must not lift idB in the order. Its live find is at 30, behind the stray
    // row's 40; if the find at 50 counted, idB would come first and the row check below would
    // fail.
    find(QStringLiteral("d:db:idB"), 50, 2, QStringLiteral("t2"));   // a newer rejected find beside it
    dropboxVideo(QStringLiteral("idC"), QStringLiteral("r1"), 20, 2);  // only rejected: not
    dropboxVideo(QStringLiteral("idD"), QStringLiteral("r2"), 15);
    keptSound(QStringLiteral("d:db:idD"), QStringLiteral("r1"));  // kept of an older rev: listed again
    dropboxVideo(QStringLiteral("idE"), QStringLiteral("r1"), 16);
    keptSound(QStringLiteral("d:db:idE"), QStringLiteral("r1"));  // kept: not
    dropboxVideo(QStringLiteral("idF"), QStringLiteral("r1"), 17);
    dropboxVideo(QStringLiteral("idG"), QStringLiteral("r1"), 18);
    // Both rows get the same recording, and only idG gets a sound. That idF is missing from the
    // list as well shows that a sound kept for one copy serves the other.
    db().run("UPDATE videos SET recording='rec' WHERE id IN ('d:db:idF', 'd:db:idG')");
    keptSound(QStringLiteral("d:db:idG"), QStringLiteral("r1"));  // its twin has sound: neither
    dropboxVideo(QStringLiteral("idH"), QString(), 19);             // no rev: not
    dropboxVideo(QStringLiteral("idI"), QStringLiteral("r1"), 21);
    db().run("UPDATE videos SET status=0 WHERE id='d:db:idI'");     // not read: not
    addSource(QStringLiteral("off"), QStringLiteral("dropbox"), 1, false);
    dropboxVideo(QStringLiteral("idJ"), QStringLiteral("r1"), 22, 0, QStringLiteral("off"));  // disabled source
    // A row whose id lacks its source's prefix gives no candidate.
    addVideo({.id = QStringLiteral("stray"), .source = QStringLiteral("db"), .status = 1});
    // With a rev, status 1 and a live find, the stray row meets all the query's conditions. It can
    // only drop out in the later step that turns rows into candidates.
    db().run("UPDATE videos SET rev='r1' WHERE id='stray'");
    find(QStringLiteral("stray"), 40);

    // The list is checked in two stages: first the rows the query returns, then the candidates
    // made from them. A failure thus shows which of the two went wrong.
    const auto rows = soundCandidateRows(*index);
    QStringList rowIDs;
    for (const auto& row : rows) rowIDs << row.id;
    // Newest live find first: 40, 30, 15, 10.
    EXPECT_EQ(rowIDs, (QStringList{"stray", "d:db:idB", "d:db:idD", "d:db:idA"}));

    const auto all = SoundBackfill::allCandidates(*index, {});
    // This has to be an ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(ids(all), (QStringList{"d:db:idB", "d:db:idD", "d:db:idA"}));
    const Candidate& b = all.front();
    EXPECT_EQ(b.target, QStringLiteral("idB"));
    EXPECT_EQ(b.name, QStringLiteral("idB.mov"));
    EXPECT_EQ(b.size, 5000);
    // The version joins the size and the modification time in whole seconds. The fixture's 1234.75
    // becomes 1234, so the fraction is cut off, not rounded to 1235.
    EXPECT_EQ(b.version, QStringLiteral("5000|1234"));
    EXPECT_EQ(b.rev, QStringLiteral("r1"));
}

TEST_F(SoundCandidates, RefusalsHoldUntilTheRevisionChanges) {
    dropboxVideo(QStringLiteral("idA"), QStringLiteral("r2"), 10);
    dropboxVideo(QStringLiteral("idB"), QStringLiteral("r1"), 11);
    dropboxVideo(QStringLiteral("idC"), QStringLiteral("r1"), 12);
    dropboxVideo(QStringLiteral("idD"), QStringLiteral("r1"), 13);
    // The two sizes sit on either side of the limit for a whole read: 2,000,000,000 bytes still
    // passes and one byte more doesn't.
    db().run("UPDATE videos SET size=2000000000 WHERE id='d:db:idB'");
    db().run("UPDATE videos SET size=2000000001 WHERE id='d:db:idC'");
    // With no refusal stored, this list is empty even though four videos are waiting for a sound.
    EXPECT_TRUE(SoundBackfill::refusedCandidates(*index, {}).empty());
    // Each entry holds the revision that was refused and whether the file was woven. Only idA's
    // stored revision differs from its row's, r1 against r2, so only its refusal has lapsed.
    setSoundRefusals(*index, {{"d:db:idA", {"r1", true}},    // refused at an older rev: asked again
                              {"d:db:idB", {"r1", true}},    // 2 GB, woven: a whole read can take it
                              {"d:db:idC", {"r1", true}},    // a byte more: not
                              {"d:db:idD", {"r1", false}}});  // refused, not woven
    // A video refused at its present revision leaves this list. It moves to the refused list only
    // if it is woven and small enough, so idC and idD are in neither.
    EXPECT_EQ(ids(SoundBackfill::candidates(*index, {})), (QStringList{"d:db:idA"}));
    EXPECT_EQ(ids(SoundBackfill::refusedCandidates(*index, {})), (QStringList{"d:db:idB"}));
    // Being in neither list doesn't erase the refusal: idD's entry reads back unchanged.
    EXPECT_EQ(soundRefusals(*index).at("d:db:idD"), (SoundRefusal{"r1", false}));

    setSoundRefusals(*index, {});
    // Storing an empty map removes the setting altogether and leaves no empty value behind.
    EXPECT_FALSE(index->meta(QStringLiteral("soundBackfill.refused")));
    EXPECT_TRUE(soundRefusals(*index).empty());
    // A map that can't be read counts as none.
    index->setMeta(QStringLiteral("soundBackfill.refused"), QStringLiteral("{\"x\": 3}"));
    // The text is valid JSON, but 3 is not a refusal. Such an entry yields an empty map, not an
    // error.
    EXPECT_TRUE(soundRefusals(*index).empty());
}

// Footage-folder files inside this computer's Dropbox folder: only online-only
// ones, by the listing's id when a saved listing knows the path.
TEST_F(SoundCandidates, FolderFilesOnlyWhenOnlineOnlyAndInsideDropbox) {
    const QString root = dir.file(QStringLiteral("Dropbox"));
    const QString outside = dir.file(QStringLiteral("Elsewhere"));
    QDir().mkpath(root + QStringLiteral("/Clips"));
    QDir().mkpath(outside);
    // Makes an empty file and, for a placeholder, sets the attribute that marks it online-only. It
    // returns false only when the attribute can't be set.
    const auto makeFile = [](const QString& path, bool placeholder) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        if (!placeholder) return true;
        return ::setxattr(QFile::encodeName(path).constData(), dropboxPlaceholderAttribute, "1", 1, 0) == 0;
    };
    // The first placeholder doubles as a probe: where the file system refuses the attribute, no
    // row below could be online-only, so the test is skipped.
    if (!makeFile(root + QStringLiteral("/Clips/Listed.mov"), true))
        GTEST_SKIP() << "this file system keeps no user attributes";
    makeFile(root + QStringLiteral("/Clips/Unlisted.mov"), true);
    makeFile(root + QStringLiteral("/Clips/Here.mov"), false);
    makeFile(outside + QStringLiteral("/Away.mov"), true);

    // A target of nullopt means that the row must give no candidate.
    struct Row {
        const char* source;
        const char* sourcePath;
        const char* relPath;
        std::optional<QString> target;
    };
    // An unlisted file is named by its path below the Dropbox folder, in lower case:
    // Clips/Unlisted.mov becomes /clips/unlisted.mov. The row with "../" points at a placeholder
    // that does exist, so it is turned down for where it lies and not for being absent.
    const std::vector<Row> table{
        {"f1", "Dropbox", "Clips/Listed.mov", QStringLiteral("id:listed")},
        {"f1", "Dropbox", "Clips/Unlisted.mov", QStringLiteral("/clips/unlisted.mov")},
        {"f1", "Dropbox", "Clips/Here.mov", std::nullopt},   // on disk: read from there
        {"f2", "Elsewhere", "Away.mov", std::nullopt},       // outside every Dropbox folder
        {"f1", "Dropbox", "../Elsewhere/Away.mov", std::nullopt},  // leaves its folder
        {"f1", "Dropbox", "/etc/passwd", std::nullopt},
    };
    // Stands in for a saved listing that knows one path. It is asked with the lower-case form, and
    // the id it returns takes the place of the path as target.
    const SoundBackfill::ListedVideo listed = [](const QString& path) -> std::optional<QString> {
        if (path == QStringLiteral("/clips/listed.mov")) return QStringLiteral("id:listed");
        return std::nullopt;
    };
    for (const Row& row : table) {
        SoundCandidateRow r;
        r.id = QStringLiteral("v:") + QString::fromUtf8(row.relPath);
        r.sourceID = QString::fromUtf8(row.source);
        r.kind = SourceRow::Kind::videoFolder;
        r.sourcePath = dir.file(QString::fromUtf8(row.sourcePath));
        r.relPath = QString::fromUtf8(row.relPath);
        r.rev = QStringLiteral("r1");
        const auto made = SoundBackfill::candidate(r, {root}, listed);
        // Stopping here on a mismatch keeps the dereference of row.target below valid: a candidate
        // was made only if a target was expected.
        ASSERT_EQ(made.has_value(), row.target.has_value()) << row.relPath;
        if (made) {
            EXPECT_EQ(made->target, *row.target) << row.relPath;
        }
    }
}

}  // namespace
}  // namespace sonark
