/*
 * Checks how a footage source lists its videos, opens one for a scan, keeps track of a folder that
 * moved, and matches local paths to Dropbox. Folders are real, in a temporary tree; source rows
 * live in a fresh library where a test needs one, and the Dropbox side is played by fakes. A
 * JournalRecorder catches what the code tells the journal, so tests can check that a message came
 * once or not at all. Placeholder files depend on user attributes, and the tests that need them
 * skip themselves where the file system keeps none.
 */
#include "footage/DropboxRoots.h"
#include "footage/FileError.h"
#include "footage/FolderFootage.h"
#include "footage/FolderLocation.h"
#include "footage/FootageSource.h"
#include "footage/FootageTestTree.h"
#include "index/IndexSources.h"
#include "media/testing/MediaFixtures.h"
#include "support/FakeDropbox.h"
#include "support/JournalRecorder.h"
#include "support/LibraryFixture.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>

namespace sonark {
namespace {

using Found = IndexWalk::Found;

// The bookmark is recorded from the folder as it is at this moment. That is what lets a row be
// followed later when the folder is renamed and its path no longer exists.
SourceRow folderRow(const QString& id, const QString& path) {
    SourceRow row;
    row.id = id;
    row.kind = SourceRow::Kind::videoFolder;
    row.name = QFileInfo(path).fileName();
    row.path = path;
    row.bookmark = FolderWalker::folderRecord(path);
    return row;
}

// The match is exact, letter case included. The pointer leads into rows and is good only as long
// as that vector lives unchanged; null means no such row.
const Found* findRow(const std::vector<Found>& rows, const QString& relPath) {
    for (const Found& row : rows)
        if (row.relPath == relPath) return &row;
    return nullptr;
}

// False where the file system refuses user attributes, which callers take as the reason to skip.
bool markPlaceholder(const QString& path) {
    return ::setxattr(QFile::encodeName(path).constData(), "user.com.dropbox.placeholder", "1", 1, 0) == 0;
}

// Whole seconds only: a fraction is cut off.
void setModified(const QString& path, double seconds) {
    const timeval times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ::utimes(QFile::encodeName(path).constData(), times);
}

TEST(FolderFootage, ListsRowsLeavingNestedSourcesAndUnreadableFolders) {
    test::Tree tree;
    tree.file(QStringLiteral("top.mov"));
    tree.file(QStringLiteral("Inner/inner.mov"));
    tree.file(QStringLiteral("a/b/deep.mov"));
    tree.file(QStringLiteral("a/x.mov"));
    const SourceRow outer = folderRow(QStringLiteral("s1"), tree.root());
    SourceRow inner = folderRow(QStringLiteral("s2"), tree.path(QStringLiteral("Inner")));
    SourceRow disabled = folderRow(QStringLiteral("s3"), tree.path(QStringLiteral("a")));
    disabled.enabled = false;

    // Only the enabled source counts as nested. Inner is left to its own source, so inner.mov is
    // missing from the list, while the disabled source does not keep this walk out of a.
    FolderFootage source(outer, FolderFootage::nestedSources(outer, {inner, disabled}), {inner, disabled}, {},
                         false);
    // Refuses by folder name. Since a cannot be opened, b below it is never reached, so one
    // unreadable folder is told and not two.
    source.openFolder = test::refusing({QStringLiteral("a"), QStringLiteral("b")}, EACCES);
    test::JournalRecorder journal;
    const FootageListing listing = source.list({});

    ASSERT_EQ(listing.found.size(), 1u);
    const Found& row = listing.found[0];
    // The id is put together as "f:", the source's id, ":" and the path below the root.
    EXPECT_EQ(row.id, QStringLiteral("f:s1:top.mov"));
    EXPECT_EQ(row.relPath, QStringLiteral("top.mov"));
    EXPECT_EQ(row.name, QStringLiteral("top.mov"));
    EXPECT_EQ(row.path, tree.path(QStringLiteral("top.mov")));
    EXPECT_EQ(row.size, 4);
    EXPECT_EQ(row.duration, 0);
    EXPECT_EQ(row.hasLocation, -1);
    EXPECT_EQ(listing.unreadable, QStringList{QStringLiteral("a")});
    EXPECT_EQ(listing.unreadableWhy, FolderWalker::Unreadable::Why::noPermission);
    EXPECT_EQ(listing.root, tree.root());
    // With no Dropbox services the rows stay as the walk made them. The two lists differ once
    // online-only rows have been made readable.
    EXPECT_EQ(listing.walked, listing.found);
    const auto lines = journal.named(QStringLiteral("walk.unreadable"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("folders")).toLongLong(), 1);
}

TEST(FolderFootage, ListingFailsForMarkersMissingFoldersAndUnpluggedDrives) {
    test::Tree tree;
    // The folder is a code project as well as marked; the error must give the marker as the
    // reason.
    tree.file(QStringLiteral("Marked/.git/HEAD"));
    tree.file(QStringLiteral("Marked/.sonark-skip"));
    tree.file(QStringLiteral("media/Drive/Videos/clip.mov"));
    const auto listFails = [&](const SourceRow& row, FootageServices services = {}) {
        // Makes media the folder where drives appear. Drive in it is a plain folder with nothing
        // mounted on it, so Videos counts as missing although it can be read.
        services.drives = QStringList{tree.path(QStringLiteral("media"))};
        FolderFootage source(row, {}, {}, services, false);
        source.list({});
    };
    try {
        listFails(folderRow(QStringLiteral("m"), tree.path(QStringLiteral("Marked"))));
        ADD_FAILURE() << "a marked folder listed";
    } catch (const FolderWalker::SkippedRoot& error) {
        EXPECT_EQ(error.kind(), FolderWalker::Skip::marked);
    }
    // What is left of an unplugged drive on the system disk, and a folder
    // that is gone: never an empty listing, which would mark all videos gone.
    for (const QString& rel : {QStringLiteral("media/Drive/Videos"), QStringLiteral("Gone")}) {
        try {
            listFails(folderRow(QStringLiteral("d"), tree.path(rel)));
            ADD_FAILURE() << rel.toStdString() << " listed";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), FileError::Code::fileReadNoSuchFile) << rel.toStdString();
        }
    }
}

TEST(FolderFootage, OpensOrRefusesAsTheFileIs) {
    test::Tree tree;
    test::FreshLibrary library;
    const QString video = tree.path(QStringLiteral("clip.mov"));
    // Sound alone is enough for opening. The file is written as m4a and renamed, which gives a
    // .mov with a real audio track and no picture to encode.
    test::MediaFixtures::writeAudio((tree.path(QStringLiteral("clip.m4a"))).toStdString(),
                                    test::MediaFixtures::tone(440, 1.0), test::MediaFixtures::Kind::m4a);
    ASSERT_TRUE(QFile::rename(tree.path(QStringLiteral("clip.m4a")), video));
    tree.file(QStringLiteral("deleted.mov"));
    QFile::remove(tree.path(QStringLiteral("deleted.mov")));
    tree.file(QStringLiteral("empty.mov"), QByteArray());
    library.index->sources().saveSource(folderRow(QStringLiteral("s1"), tree.root()));

    // A case with neither code nor placeholder must open. The others must fail with exactly the
    // one that is set.
    struct Case {
        const char* what;
        QString sourceID;
        QString relPath;
        std::optional<FileError::Code> code;  // none: no FileError
        std::optional<QString> placeholder;
    };
    const std::vector<Case> cases{
        {"a video", QStringLiteral("s1"), QStringLiteral("clip.mov"), {}, {}},
        {"deleted after listing", QStringLiteral("s1"), QStringLiteral("deleted.mov"),
         FileError::Code::fileReadNoSuchFile, {}},
        {"empty", QStringLiteral("s1"), QStringLiteral("empty.mov"), {}, QStringLiteral("Empty file (0 bytes).")},
        {"leads outside", QStringLiteral("s1"), QStringLiteral("../x.mov"), FileError::Code::fileReadNoSuchFile, {}},
        {"absolute", QStringLiteral("s1"), tree.path(QStringLiteral("clip.mov")), FileError::Code::fileReadNoSuchFile,
         {}},
        {"source row gone", QStringLiteral("gone"), QStringLiteral("clip.mov"), FileError::Code::fileNoSuchFile, {}},
    };
    // The absolute path names a video that exists inside the root and is refused all the same: a
    // job's path has to be relative. A missing source row has a different code, fileNoSuchFile,
    // from a missing video.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanJob job;
        job.videoID = QStringLiteral("f:") + c.sourceID + u':' + c.relPath;
        job.sourceID = c.sourceID;
        job.root = tree.root();
        job.relPath = c.relPath;
        test::JournalRecorder journal;
        try {
            const OpenedVideo opened = FootageSource::openJob(job, false, library.index->sources(), {}, {});
            EXPECT_FALSE(c.code || c.placeholder) << "opened";
            ASSERT_TRUE(opened.asset);
            EXPECT_TRUE(opened.asset->loadAudioTrack({}));
            EXPECT_FALSE(opened.keptSound);
        } catch (const FileError& error) {
            // An unexpected FileError fails here too, since a code never equals an empty optional.
            EXPECT_EQ(std::optional(error.code()), c.code);
        } catch (const Placeholder& error) {
            EXPECT_EQ(std::optional(error.reason()), c.placeholder);
        }
        // Just the two paths that could lead out of the root are journaled as refused. A file that
        // is simply gone is not.
        const bool refused = c.relPath.startsWith(u"..") || c.relPath.startsWith(u'/');
        EXPECT_EQ(journal.named(QStringLiteral("footage.pathRefused")).size(), refused ? 1u : 0u);
    }
}

// A placeholder of a file that is only in Dropbox is set aside with its
// reason; where the file system keeps no user attributes there is no such
// file to make, and the test says it was skipped.
TEST(FolderFootage, APlaceholderIsSetAsideWithItsReason) {
    test::Tree tree;
    test::FreshLibrary library;
    // Zero bytes long, like empty.mov in the test above, but the attribute decides: the reason is
    // that the file is online only, not that it is empty.
    tree.file(QStringLiteral("cloud.mov"), QByteArray());
    if (!markPlaceholder(tree.path(QStringLiteral("cloud.mov"))))
        GTEST_SKIP() << "this file system keeps no user attributes";
    library.index->sources().saveSource(folderRow(QStringLiteral("s1"), tree.root()));
    ScanJob job;
    job.videoID = QStringLiteral("f:s1:cloud.mov");
    job.sourceID = QStringLiteral("s1");
    job.root = tree.root();
    job.relPath = QStringLiteral("cloud.mov");
    try {
        (void)FootageSource::openJob(job, false, library.index->sources(), {}, {});
        ADD_FAILURE() << "opened";
    } catch (const Placeholder& error) {
        EXPECT_EQ(error.reason(), QStringLiteral("Online only in Dropbox. Make it available offline to scan it."));
    }
}

// make() still returns a source for these kinds; it is list() and open() that throw. An empty
// listing would look like a source whose videos are all gone.
TEST(FootageSource, KindsNotBuiltFailRatherThanListNothing) {
    for (const SourceRow::Kind kind : {SourceRow::Kind::dropbox, SourceRow::Kind::dropboxLink}) {
        SourceRow row;
        row.id = QStringLiteral("x");
        row.kind = kind;
        const auto source = FootageSource::make(row, {}, false, {});
        EXPECT_THROW(source->list({}), SourceUnavailable);
        EXPECT_THROW(source->open(ScanJob{}, true, {}), SourceUnavailable);
    }
}

TEST(FolderLocation, RenamedFolderIsStoredOnceAndOnlyJournaledWhenStored) {
    test::Tree tree;
    test::FreshLibrary library;
    const QString before = tree.folder(QStringLiteral("Shoot"));
    SourceRow row = folderRow(QStringLiteral("s1"), before);
    IndexSources& sources = library.index->sources();
    sources.saveSource(row);
    const QString after = tree.path(QStringLiteral("Shoot 2024"));
    // From here on the stored path leads nowhere, and the folder can be found only through the
    // record in the bookmark.
    ASSERT_TRUE(QDir().rename(before, after));

    {
        // The write fails: no move is told, and the row in the library stays.
        library.index->db().run("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON sources BEGIN "
                                "SELECT RAISE(ABORT, 'refused'); END");
        // A copy, so that row keeps the old path for the next block. The new path is returned even
        // though it could not be stored, so the caller can go on working with it.
        SourceRow copy = row;
        test::JournalRecorder journal;
        EXPECT_EQ(FolderWalker::refreshSourceLocation(copy, &sources), after);
        EXPECT_TRUE(journal.named(QStringLiteral("source.moved")).empty());
        EXPECT_EQ(journal.named(QStringLiteral("source.locationFailed")).size(), 1u);
        EXPECT_EQ(sources.source(row.id)->path, before);
        library.index->db().run("DROP TRIGGER refuse");
    }
    {
        test::JournalRecorder journal;
        EXPECT_EQ(FolderWalker::refreshSourceLocation(row, &sources), after);
        const auto moved = journal.named(QStringLiteral("source.moved"));
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(moved[0].value(QStringLiteral("kind")).toString(), QStringLiteral("videos"));
        const auto stored = sources.source(row.id);
        EXPECT_EQ(stored->path, after);
        // The record is renewed together with the path, so the next rename can be followed from
        // the new place.
        EXPECT_EQ(stored->bookmark, FolderWalker::folderRecord(after));
    }
    {
        // Nothing changed since: nothing is written.
        library.index->db().run("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON sources BEGIN "
                                "SELECT RAISE(ABORT, 'refused'); END");
        SourceRow stored = *sources.source(row.id);
        test::JournalRecorder journal;
        EXPECT_EQ(FolderWalker::refreshSourceLocation(stored, &sources), after);
        EXPECT_TRUE(journal.all().empty());
    }
}

TEST(FolderLocation, PathInUseWinsAndForeignRecordsCountAsNone) {
    test::Tree tree;
    const QString folder = tree.folder(QStringLiteral("Videos"));
    SourceRow row = folderRow(QStringLiteral("s1"), folder);
    // A record of another folder at this path: renewed, not a move.
    row.bookmark = FolderWalker::folderRecord(tree.folder(QStringLiteral("Other")));
    auto resolved = FolderWalker::resolveBookmark(row);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, folder);
    EXPECT_EQ(resolved->renewed, FolderWalker::folderRecord(folder));
    // A bookmark we did not write, for a folder that is gone: nothing.
    row.path = tree.path(QStringLiteral("Gone"));
    // The length is given because the text has a zero byte in the middle: 4 + 1 + 4 = 9. Without
    // it the array would end after "book".
    row.bookmark = QByteArray("book\0mark", 9);
    EXPECT_FALSE(FolderWalker::resolveBookmark(row));
}

TEST(DropboxRoots, FindsRootsAndTranslatesPaths) {
    test::Tree home;
    const QString info = QStringLiteral(".dropbox/info.json");
    // Writes the file anew on each call, so every line below sees just its own JSON.
    const auto rootsOf = [&](const QByteArray& json) {
        home.file(info, json);
        return DropboxRoots::find(home.root());
    };
    // Broken JSON, a relative path and the root of the file system all give no roots instead of an
    // error.
    EXPECT_TRUE(rootsOf("{not json").isEmpty());
    EXPECT_TRUE(rootsOf(R"({"personal":{"path":"Dropbox"}})").isEmpty());
    EXPECT_TRUE(rootsOf(R"({"personal":{"path":"/"}})").isEmpty());
    const QString root = home.folder(QStringLiteral("Dropbox"));
    const QStringList roots =
        rootsOf(QStringLiteral(R"({"personal":{"path":"%1"},"business":{"path":"%1"}})").arg(root).toUtf8());
    // Two accounts with the same folder give it twice; duplicates are kept here. parts() below
    // still returns one part for them.
    EXPECT_EQ(roots, (QStringList{root, root}));

    // The part below the root is put in lower case, so one file gives one path however its name is
    // written.
    EXPECT_EQ(DropboxRoots::dropboxPath(root + QStringLiteral("/Vid/Clip.MOV"), roots), QStringLiteral("/vid/clip.mov"));
    // The root itself has a path, an empty one. That differs from the next check, where a folder
    // outside has none at all.
    EXPECT_EQ(DropboxRoots::dropboxPath(root, roots), QString());
    // The root is compared with its case: dropbox beside Dropbox is another folder on this disk.
    EXPECT_FALSE(DropboxRoots::dropboxPath(home.folder(QStringLiteral("dropbox")) + QStringLiteral("/a.mov"), roots));
    // Composed and decomposed forms of a name below the root are one path.
    EXPECT_EQ(DropboxRoots::dropboxPath(root + QString::fromUtf8("/Cafe\xCC\x81.mov"), roots),
              QString::fromUtf8("/caf\xC3\xA9.mov"));

    // A part holds the Dropbox path, its root and whether the folder asked about lies around the
    // root. Videos/2024 is inside, so false; the home folder contains the whole Dropbox folder, so
    // its path is empty and the last value true.
    EXPECT_EQ(DropboxRoots::parts(root + QStringLiteral("/Videos/2024"), roots),
              (QList<DropboxRoots::Part>{{QStringLiteral("/videos/2024"), root, false}}));
    EXPECT_EQ(DropboxRoots::parts(home.root(), {root}),
              (QList<DropboxRoots::Part>{{QString(), root, true}}));
    EXPECT_TRUE(DropboxRoots::parts(home.folder(QStringLiteral("Elsewhere")), roots).isEmpty());

    EXPECT_TRUE(DropboxRoots::local().isEmpty());  // a test run never looks at the user's own
}

// The path found is spelled as on the disk, not as asked for: "/clips/DAY 1" gives Clips/Day 1.
// Names of "." or ".." are refused, even where following them would lead to a folder that exists,
// as "/Clips/../Clips" would.
TEST(DropboxRoots, MatchLocalFindsOneFolderWhateverItsCase) {
    test::Tree home;
    const QString root = home.folder(QStringLiteral("Dropbox"));
    const QString clips = home.folder(QStringLiteral("Dropbox/Clips/Day 1"));
    home.folder(QStringLiteral("Dropbox/Caf\u00E9"));
    ASSERT_TRUE(QFile::link(home.folder(QStringLiteral("Elsewhere")), root + QStringLiteral("/Link")));
    struct Case {
        const char* path;
        std::optional<QString> found;
    };
    const std::vector<Case> table{
        {"", root},
        {"/", root},
        {"/Clips/Day 1", clips},
        {"/clips/DAY 1", clips},
        // Composed and decomposed forms are one name.
        {"/Cafe\xCC\x81", root + QString::fromUtf8("/Caf\xC3\xA9")},
        // A final link is a folder that is there, not followed.
        {"/link", root + QStringLiteral("/Link")},
        {"/Clips/Gone", std::nullopt},
        {"/Clips/../Clips", std::nullopt},
        {"/./Clips", std::nullopt},
    };
    for (const Case& c : table)
        EXPECT_EQ(DropboxRoots::matchLocal(root, QString::fromUtf8(c.path)), c.found) << c.path;
}

// A footage folder inside this computer's Dropbox folder, with fakes of the
// Dropbox side.
struct DropboxFolder {
    test::Tree tree;
    QString root = tree.folder(QStringLiteral("Dropbox"));
    std::shared_ptr<test::FakeDropbox> dropbox = std::make_shared<test::FakeDropbox>();
    std::shared_ptr<test::FakeDropboxListing> listing = std::make_shared<test::FakeDropboxListing>();
    std::shared_ptr<test::FakeDropboxAudio> audio = std::make_shared<test::FakeDropboxAudio>();
    std::shared_ptr<test::FakeKeptSounds> kept = std::make_shared<test::FakeKeptSounds>();

    DropboxFolder() {
        audio->folder = tree.folder(QStringLiteral("reads"));
        SourceRow added;
        added.id = QStringLiteral("d1");
        added.kind = SourceRow::Kind::dropbox;
        listing->covering = added;
    }
    FootageServices services() const {
        FootageServices s;
        s.dropbox = dropbox;
        s.listing = listing;
        s.audio = audio;
        s.kept = kept;
        s.dropboxRoots = QStringList{root};
        return s;
    }
    // Builds a new source on each call, with Shoot as it is then. With wait false the listing is
    // used as saved; with wait true an update is tried first.
    FolderFootage source(bool wait) const {
        return FolderFootage(folderRow(QStringLiteral("s1"), root + QStringLiteral("/Shoot")), {}, {}, services(),
                             wait);
    }
};

TEST(FolderFootage, OnlineOnlyRowsReadableWhenTheSavedListingAgrees) {
    DropboxFolder box;
    const double mtime = 1'700'000'000;
    for (const char* name : {"near.mov", "far.mov"}) {
        const QString file = box.tree.file(QStringLiteral("Dropbox/Shoot/") + QLatin1String(name), QByteArray());
        if (!markPlaceholder(file)) GTEST_SKIP() << "this file system keeps no user attributes";
        setModified(file, mtime);
    }
    const auto video = [](const char* path, double modified) {
        return DropboxVideo{QLatin1String(path), 5000, modified, std::nullopt, QStringLiteral("rev9")};
    };
    // The letter case of the paths plays no part in the match, but the times do. Near.mov is 1.9 s
    // later than the local file and still counts as the same version; far.mov is 2 s earlier and
    // does not.
    box.listing->fresh = DropboxListingState{{video("/Shoot/Near.mov", mtime + 1.9), video("/shoot/far.mov", mtime - 2)}};
    box.listing->saved = box.listing->fresh;

    {
        test::JournalRecorder journal;
        const FootageListing listing = box.source(false).list({});
        const Found* near = findRow(listing.found, QStringLiteral("near.mov"));
        ASSERT_TRUE(near);
        EXPECT_FALSE(near->skipReason);
        // The placeholder on disk has 0 bytes; size and rev come from the saved listing.
        EXPECT_EQ(near->size, 5000);
        EXPECT_EQ(near->rev, QStringLiteral("rev9"));
        // The walked rows keep their skip reason, so the change made for Dropbox shows in found
        // alone.
        EXPECT_TRUE(findRow(*listing.walked, QStringLiteral("near.mov"))->skipReason);
        EXPECT_TRUE(findRow(listing.found, QStringLiteral("far.mov"))->skipReason);
        const auto lines = journal.named(QStringLiteral("dropbox.onlineOnly"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].value(QStringLiteral("read")).toLongLong(), 1);
        EXPECT_EQ(lines[0].value(QStringLiteral("left")).toLongLong(), 1);
        EXPECT_EQ(box.listing->updates, 0);
    }
    {
        // The update fails: told, and the saved listing still serves.
        box.listing->updateFails = true;
        test::JournalRecorder journal;
        const FootageListing listing = box.source(true).list({});
        EXPECT_FALSE(findRow(listing.found, QStringLiteral("near.mov"))->skipReason);
        const auto failed = journal.named(QStringLiteral("dropbox.listFailed"));
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].value(QStringLiteral("why")).toString(), QStringLiteral("network"));
        EXPECT_EQ(failed[0].value(QStringLiteral("synced")).toBool(), true);
    }
    {
        // Not connected: rows as they were, nothing journaled.
        box.dropbox->connected = false;
        test::JournalRecorder journal;
        const FootageListing listing = box.source(true).list({});
        EXPECT_TRUE(findRow(listing.found, QStringLiteral("near.mov"))->skipReason);
        EXPECT_TRUE(journal.named(QStringLiteral("dropbox.onlineOnly")).empty());
    }
}

TEST(FolderFootage, OnlineOnlyFileOpensThroughDropboxOrItsKeptSound) {
    DropboxFolder box;
    const QString file = box.tree.file(QStringLiteral("Dropbox/Shoot/Clip.mov"), QByteArray());
    if (!markPlaceholder(file)) GTEST_SKIP() << "this file system keeps no user attributes";
    // The listing gives the spelling Dropbox uses for a path in lower case, and it is that
    // spelling the read must ask for.
    box.listing->names[QStringLiteral("/shoot/clip.mov")] = QStringLiteral("/Shoot/Clip.mov");
    ScanJob job;
    job.sourceID = QStringLiteral("s1");
    job.root = box.root + QStringLiteral("/Shoot");
    job.relPath = QStringLiteral("Clip.mov");
    job.size = 3'000'000;
    job.mtime = 1'700'000'000.7;
    job.rev = QStringLiteral("rev1");

    // Nothing is kept yet, so the sound is read through Dropbox and then kept. The job's rev goes
    // with it.
    const OpenedVideo fetched = box.source(true).open(job, true, {});
    ASSERT_EQ(box.audio->reads, std::vector<QString>{QStringLiteral("/Shoot/Clip.mov")});
    ASSERT_TRUE(fetched.keptSound);
    EXPECT_FALSE(fetched.keptSound->fromCache);
    EXPECT_EQ(fetched.keptSound->rev, QStringLiteral("rev1"));
    EXPECT_EQ(box.audio->done_.size(), 1u);

    // Starts after the first open, so the line it finds belongs to the second one.
    test::JournalRecorder journal;
    // A new source, but the same fakes: it finds the kept sound of the first open, and the count
    // of reads stays at 1.
    const OpenedVideo kept = box.source(true).open(job, true, {});
    EXPECT_EQ(box.audio->reads.size(), 1u);  // no second read
    ASSERT_TRUE(kept.keptSound);
    EXPECT_TRUE(kept.keptSound->fromCache);
    EXPECT_EQ(kept.keptSound->file, fetched.keptSound->file);
    const auto used = journal.named(QStringLiteral("dropbox.soundUsed"));
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].value(QStringLiteral("kb")).toLongLong(), 0);
    // The size of the video in the job, 3'000'000 bytes, not of the kept sound.
    EXPECT_EQ(used[0].value(QStringLiteral("sizeMB")).toLongLong(), 3);

    // The sound is still kept at this point, yet without a connection the file is set aside with
    // the same reason as any other online-only file.
    box.dropbox->connected = false;
    try {
        box.source(true).open(job, true, {});
        ADD_FAILURE() << "opened without Dropbox";
    } catch (const Placeholder& error) {
        EXPECT_EQ(error.reason(), QStringLiteral("Online only in Dropbox. Make it available offline to scan it."));
    }
}

}  // namespace
}  // namespace sonark
