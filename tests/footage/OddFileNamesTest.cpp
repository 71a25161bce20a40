// Linux allows any bytes in a file name but "/" and NUL. A video or a track
// whose name is not UTF-8 must be listed, read, stored and found again by
// the path stored for it, not turned into a name that no longer exists.
#include "FootageTestTree.h"
#include "catalog/importing/ImportFile.h"
#include "catalog/importing/ImportRun.h"
#include "core/FileNames.h"
#include "footage/FolderFootage.h"
#include "footage/FolderLocation.h"
#include "footage/FolderWalker.h"
#include "footage/FootageSource.h"
#include "footage/TracksFolderPlan.h"
#include "foundation/Files.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "media/testing/MediaFixtures.h"
#include "support/LibraryFixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

using namespace sonark;

namespace {

// Latin-1 "café" and a byte that is never UTF-8.
const QByteArray oddName = "caf\xE9 \xFF";

// Writes a sound file at a plain name, then renames it to `oddName` plus
// `extension` through the system; answers the stored form of that name.
QString writeOddFile(const test::Tree& tree, const std::string& extension, const test::Sound& sound,
                     test::MediaFixtures::Kind kind, const char* writtenAs) {
    // The extension the file is written under may differ from the one it ends up with: renaming
    // leaves the contents alone, so sound written as "m4a" can stand in a ".mov".
    const QString plain = tree.path(QStringLiteral("plain.") + QLatin1String(writtenAs));
    test::MediaFixtures::writeAudio(plain.toStdString(), sound, kind);
    // Put together from bytes, not as a QString, which could not carry 0xE9 and 0xFF through as
    // they are.
    const QByteArray odd = QFile::encodeName(tree.root()) + '/' + oddName + '.' + QByteArray::fromStdString(extension);
    EXPECT_EQ(std::rename(QFile::encodeName(plain).constData(), odd.constData()), 0);
    // Only the name in its stored form, without the folder, so that it can be compared with a
    // relative path from a listing.
    return fromFileSystemName(oddName + '.' + QByteArray::fromStdString(extension));
}

}  // namespace

TEST(OddFileNames, AVideoIsListedAndOpenedByItsStoredPath) {
    test::Tree tree;
    test::FreshLibrary library;
    const QString name =
        writeOddFile(tree, "mov", test::MediaFixtures::tone(440, 1.0), test::MediaFixtures::Kind::m4a, "m4a");
    // Without escaped bytes in the name the rest of the test would prove nothing about odd names.
    ASSERT_TRUE(hasEscapedBytes(name));
    SourceRow row;
    row.id = QStringLiteral("s1");
    row.kind = SourceRow::Kind::videoFolder;
    row.name = QStringLiteral("Shoot");
    row.path = tree.root();
    row.bookmark = FolderWalker::folderRecord(tree.root());
    library.index->sources().saveSource(row);

    const FootageListing listing = FolderFootage(row, {}, {}, {}, false).list({});
    // Found by its stored form: the listing must escape the name in the same way as
    // fromFileSystemName does.
    const auto found = std::find_if(listing.found.begin(), listing.found.end(),
                                    [&](const IndexWalk::Found& f) { return f.relPath == name; });
    ASSERT_NE(found, listing.found.end());
    EXPECT_FALSE(found->skipReason);
    // The form for display puts U+FFFD in place of both odd bytes. It no longer tells which bytes
    // they were, so it cannot serve to open the file.
    EXPECT_EQ(shownFileName(found->name), QStringLiteral("caf\uFFFD \uFFFD.mov"));

    ScanJob job;
    job.videoID = found->id;
    job.sourceID = row.id;
    job.root = row.path;
    // The job carries the stored form, so opening has to turn it back into the real bytes. Loading
    // the audio track afterwards shows that the right file was reached.
    job.relPath = found->relPath;
    const OpenedVideo opened = FootageSource::openJob(job, false, library.index->sources(), {}, {});
    ASSERT_TRUE(opened.asset);
    EXPECT_TRUE(opened.asset->loadAudioTrack({}));
}

TEST(OddFileNames, ATrackIsImportedAndReadAgainByItsStoredPath) {
    test::Tree tree;
    test::FreshLibrary library;
    const QString store = library.dir.file(QStringLiteral("Store"));
    ASSERT_TRUE(QDir().mkpath(store));
    // The bar for short tracks is shared by the whole process, so the old value is kept and put
    // back after the run. At 6 it lies below the sound's length of 8, which keeps the track from
    // counting as short.
    const double shortBar = CatalogImporter::shortSeconds();
    CatalogImporter::setShortSeconds(6);
    const QString name = writeOddFile(tree, "wav", test::MediaFixtures::chord({220, 277, 330}, 8, 22050),
                                      test::MediaFixtures::Kind::wav, "wav");
    SourceRow source;
    source.id = QStringLiteral("tracks1");
    source.kind = SourceRow::Kind::trackFolder;
    source.name = QStringLiteral("Label Tracks");
    source.path = tree.root();
    library.index->sources().saveSource(source);

    const CatalogImporter::Plan plan = CatalogImporter::plan(tree.root(), false, {});
    ASSERT_EQ(plan.files.size(), 1);
    EXPECT_EQ(plan.files[0].relPath, name);
    const CatalogImporter::Result result = CatalogImporter::run(plan, source, *library.index, 1, nullptr, {}, store);
    CatalogImporter::setShortSeconds(shortBar);
    EXPECT_EQ(result.added, 1);
    // Names the file and the reason, which the count of added tracks alone would not tell.
    for (const auto& f : result.failed) ADD_FAILURE() << f.name.toStdString() << ": " << f.reason.toStdString();

    const std::vector<TrackRow> tracks = library.index->tracks().all();
    ASSERT_EQ(tracks.size(), 1u);
    const QString stored = tracks[0].sourcePath;
    // Turned back into bytes, the stored path must equal the file's real path exactly; comparing
    // shown names could hide a lost byte.
    EXPECT_EQ(fileSystemName(stored), QFile::encodeName(tree.root()) + '/' + oddName + ".wav");
    EXPECT_TRUE(files::exists(stored));
    EXPECT_FALSE(CatalogImporter::contentKey(stored, tracks[0].size).startsWith(u"size:"));
    // The answer is an optional, so a true result is told apart from no answer at all.
    EXPECT_EQ(CatalogImporter::sameBytes(stored, stored), std::optional<bool>(true));
}

// A footage folder whose own name is not UTF-8 is found where it is, found
// again after a rename beside it, and its videos are listed.
TEST(OddFileNames, AFolderWhoseOwnNameIsNotUtf8IsResolvedAndListed) {
    test::Tree tree;
    test::FreshLibrary library;
    const QByteArray parent = QFile::encodeName(tree.root());
    const QByteArray folder = parent + "/Shoot " + oddName;
    // Made through the system call, which takes the raw bytes of the name.
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const QString plain = tree.path(QStringLiteral("plain.m4a"));
    test::MediaFixtures::writeAudio(plain.toStdString(), test::MediaFixtures::tone(440, 1.0),
                                    test::MediaFixtures::Kind::m4a);
    // The clip is written under a plain path first and then moved into the folder by its raw
    // bytes. Its own name stays plain, so only the folder's name is put to the test.
    ASSERT_EQ(std::rename(QFile::encodeName(plain).constData(), (folder + "/clip.mov").constData()), 0);

    SourceRow row;
    row.id = QStringLiteral("s1");
    row.kind = SourceRow::Kind::videoFolder;
    row.name = QStringLiteral("Shoot");
    row.path = fromFileSystemName(folder);
    ASSERT_TRUE(hasEscapedBytes(row.path));
    // Taken while the folder still has its first name; this record is what leads to it after the
    // rename.
    row.bookmark = FolderWalker::folderRecord(row.path);
    ASSERT_TRUE(row.bookmark);
    library.index->sources().saveSource(row);

    const auto here = FolderWalker::resolveBookmark(row, QStringList{});
    ASSERT_TRUE(here);
    EXPECT_EQ(fileSystemName(here->path), folder);
    // The folder is still at the path in the row, so there is nothing to renew.
    EXPECT_FALSE(here->renewed);

    const FootageListing listing = FolderFootage(row, {}, {}, {}, false).list({});
    ASSERT_EQ(listing.found.size(), 1u);
    EXPECT_EQ(listing.found.front().relPath, QStringLiteral("clip.mov"));

    // Renamed in place, to another name that is not UTF-8 either.
    const QByteArray renamed = parent + "/Shot " + oddName;
    ASSERT_EQ(std::rename(folder.constData(), renamed.constData()), 0);
    // The row still holds the old path, where nothing stands any more, so the folder can only be
    // found through its record.
    const auto moved = FolderWalker::resolveBookmark(row, QStringList{});
    ASSERT_TRUE(moved);
    EXPECT_EQ(fileSystemName(moved->path), renamed);
    // Tells the caller that the folder was found somewhere other than the row says.
    EXPECT_TRUE(moved->renewed);
}
