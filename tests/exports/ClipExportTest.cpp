#include "exports/ClipExport.h"
#include "core/FileNames.h"

#include "exports/ExportNames.h"
#include "exports/ExportTemp.h"
#include "exports/WholeFileProblem.h"
#include "foundation/SettingsStore.h"
#include "media/VideoFacts.h"
#include "media/testing/MediaFixtures.h"

#include "support/FakeClipServices.h"
#include "support/FakeDropbox.h"
#include "support/FakePhotosLibrary.h"
#include "support/JournalRecorder.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

#include "LocalZone.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stop_token>
#include <unistd.h>

using namespace sonark;
using namespace sonark::ClipExporter;
using SK = SourceRow::Kind;

namespace clip_export_test {

// 2024-05-03 21:30:00 UTC.
constexpr double filmedAt = 1714771800;

QString writeMovie(const QString& path, double seconds = 6) {
    test::MediaFixtures::MovieLayout m;
    m.seconds = seconds;
    m.sound = test::MediaFixtures::tone(440, seconds, 44100, 2);
    QDir().mkpath(QFileInfo(path).path());
    test::MediaFixtures::writeVideo(path.toStdString(), m);
    return path;
}

// A file that is missing or cannot be opened gives the same empty bytes as an empty one, so
// compare with content that is known not to be empty.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under the folder, relative to it, hidden ones included.
QStringList filesUnder(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, so the list is sorted before it is compared.
    out.sort();
    return out;
}

// The temporary folder is declared first because the cache and export paths are built from it, and
// so it is also removed last. The export folder is only named here, not made, which lets a test
// put something in its way. A writer from quickWriter holds a pointer to the scene and must not
// outlive it.
struct Scene : test::FakeClipServices {
    test::TempDir dir;
    LocalZone zone{"UTC"};
    std::shared_ptr<ExportTemp> temp = std::make_shared<ExportTemp>(dir.file(QStringLiteral("cache/Export")));
    QString out = dir.file(QStringLiteral("Out/Sonark Export 2026-12-15"));
    // What the stand-in cut was asked for: (input, start, end).
    std::vector<std::tuple<QString, double, double>> cuts;

    Scene() {
        QDir().mkpath(dir.file(QStringLiteral("Dropbox Moments")));
        moments->folder = dir.file(QStringLiteral("Dropbox Moments"));
    }

    // The cut stands in as a copy of the input, so names and folders are
    // tested without encoding movies.
    Writer quickWriter() {
        Writer::Seams seams;
        seams.cutter = [this](const MovieCut::Request& r, std::stop_token) {
            cuts.emplace_back(QString::fromStdString(r.input), r.start, r.end);
            // QFile::copy does not overwrite, so an output file that already exists would make it
            // fail.
            QFile::remove(QString::fromStdString(r.output));
            QFile::copy(QString::fromStdString(r.input), QString::fromStdString(r.output));
            return MovieCut::Written{};
        };
        return Writer(services(), temp, seams);
    }
    // No cutter is given, so the writer cuts with its own. The copier serves whole files, and a
    // test can pass one that fails.
    Writer realWriter(ByteCopier copier = cloneOrCopyBytes) {
        Writer::Seams seams;
        seams.copier = std::move(copier);
        return Writer(services(), temp, seams);
    }

    // The movie is generated on the first call and reused after that. Its extension is in capitals
    // so that the lower-casing of exported names shows.
    QString movie() {
        const QString path = dir.file(QStringLiteral("Footage/Gigs/IMG_0042.MOV"));
        if (!QFileInfo::exists(path)) writeMovie(path);
        return path;
    }

    Clip localFind(const QString& artist = QStringLiteral("Mara"), const QString& title = QStringLiteral("Low Tide")) {
        movie();
        Clip c;
        c.videoID = QStringLiteral("f:s1:Gigs/IMG_0042.MOV");
        c.trackID = QStringLiteral("t1");
        c.sourceID = QStringLiteral("s1");
        c.sourceKind = SK::videoFolder;
        c.sourcePath = dir.file(QStringLiteral("Footage"));
        c.relPath = QStringLiteral("Gigs/IMG_0042.MOV");
        c.fileName = QStringLiteral("IMG_0042.MOV");
        c.size = QFileInfo(movie()).size();
        c.filmed = filmedAt;
        c.duration = 6;
        c.clipStart = 2;
        c.artist = artist;
        c.title = title;
        return c;
    }
    Clip dropboxFind() {
        Clip c;
        c.videoID = QStringLiteral("d:D1:/videos/a.mov");
        c.trackID = QStringLiteral("t1");
        c.sourceID = QStringLiteral("D1");
        c.sourceKind = SK::dropbox;
        c.sourcePath = QStringLiteral("/Videos");
        c.relPath = QStringLiteral("a.mov");
        c.fileName = QStringLiteral("a.mov");
        c.size = QFileInfo(movie()).size();
        c.filmed = filmedAt;
        c.duration = 6;
        c.clipStart = 1;
        c.artist = QStringLiteral("Mara");
        // The "cut" reads the whole remote file: here, the generated movie.
        fetchers->fetcher->file = contentOf(movie());
        // The find's size, the bytes read for the moment and the size of the linked file all come
        // from the same movie, so they agree as for one remote file.
        moments->reads = c.size;
        dropbox->linkSize = c.size;
        return c;
    }

    Request request(QList<Clip> finds, Mode mode = Mode::moment, Layout layout = Layout::releaseTrack) {
        Request r;
        r.folder = out;
        r.finds = std::move(finds);
        r.mode = mode;
        r.layout = layout;
        r.title = [](const Clip& c) { return c.title; };
        r.release = [](const Clip& c) { return c.release; };
        r.night = [](const Clip& c) { return c.recording; };  // the tests put the night text there
        return r;
    }
};

TEST(ClipExport, MomentWindows) {
    struct Case {
        double d, c;
        TimeRange range;
    };
    // The moment lasts 30 s and starts 5 s before the find: at 40 of 100 s it is 35 to 65. At 2 it
    // would start at -3, so it becomes 0 to 30; at 98 it would end at 123, so it moves back to 70
    // to 100 and keeps its length. A video of 20 s is taken whole. A length that is 0, negative or
    // not a number gives an empty range.
    const Case cases[] = {
        {20, 12, {0, 20}}, {100, 2, {0, 30}}, {100, 40, {35, 65}}, {100, 98, {70, 100}},
        {31, 10, {1, 31}}, {0, 10, {0, 0}},   {-1, 3, {0, 0}},      {std::nan(""), 3, {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(momentRange(c.d, c.c), c.range) << c.d << " " << c.c;
}

TEST(ClipExport, AnEmptyRunWritesTheMarkerAndOneLine) {
    Scene scene;
    test::JournalRecorder journal;
    std::vector<std::pair<qint64, qint64>> told;
    Request r = scene.request({});
    r.progress = [&](qint64 done, qint64 total) { told.emplace_back(done, total); };
    const Result result = scene.quickWriter().exportClips(r);

    EXPECT_EQ(result.folder, scene.out);
    EXPECT_TRUE(result.exported.isEmpty());
    EXPECT_TRUE(result.failed.isEmpty());
    // Progress is told once even when there is nothing to do, so a caller that waits for the end
    // still hears of it.
    EXPECT_EQ(told, (std::vector<std::pair<qint64, qint64>>{{0, 0}}));
    const QByteArray marker = contentOf(scene.out + QStringLiteral("/.sonark-export"));
    EXPECT_EQ(marker, "Sonark exports. Folders with this file are never scanned as footage.\n");
    EXPECT_EQ(marker.size(), 69);
    const auto lines = journal.named(QStringLiteral("export.clips"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("exported")).toInt(), 0);
    EXPECT_EQ(lines[0].value(QStringLiteral("failed")).toInt(), 0);
    EXPECT_EQ(lines[0].value(QStringLiteral("moment")).toString(), u"yes");
}

TEST(ClipExport, AnExistingMarkerIsLeftAsItIs) {
    Scene scene;
    QDir().mkpath(scene.out);
    QFile marker(scene.out + QStringLiteral("/.sonark-export"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("mine");
    // QFile buffers what is written; closing puts the bytes on disk before the run looks at the
    // marker.
    marker.close();
    scene.quickWriter().exportClips(scene.request({}));
    EXPECT_EQ(contentOf(scene.out + QStringLiteral("/.sonark-export")), "mine");
}

TEST(ClipExport, LayoutsPlaceAndNumberTheFiles) {
    struct Case {
        const char* what;
        Layout layout;
        QString release;
        QString night;
        QString title;
        QString folder;  // relative to the export folder
    };
    // Empty names get a fallback: No release, Untitled, or for a missing night the last folder of
    // the source path, here Footage. The slash in "Gigs / 2024-05-03 Berlin" becomes a dash, since
    // it would otherwise split the name into two folders. The flat layout ignores release and
    // night and adds no folder.
    const Case cases[] = {
        {"release", Layout::releaseTrack, "Tides EP", "", "Low Tide", "Tides EP/Low Tide/"},
        {"no release", Layout::releaseTrack, "", "", "", "No release/Untitled/"},
        {"night", Layout::nightTrack, "", "Gigs / 2024-05-03 Berlin", "Low Tide", "Gigs - 2024-05-03 Berlin/Low Tide/"},
        {"no night", Layout::nightTrack, "", "", "Low Tide", "Footage/Low Tide/"},
        {"flat", Layout::flat, "Tides EP", "Gigs", "Low Tide", ""},
    };
    for (const Case& c : cases) {
        // A new scene for each case starts with an empty export folder and no recorded cuts, so
        // the numbering and the count of two hold for that case alone.
        Scene scene;
        Clip find = scene.localFind();
        find.release = c.release;
        find.recording = c.night;
        find.title = c.title;
        // Two finds whose names come out the same, in one folder.
        const Result result = scene.quickWriter().exportClips(scene.request({find, find}, Mode::moment, c.layout));
        EXPECT_TRUE(result.failed.isEmpty()) << c.what;
        // An empty title leaves "Mara -" as the artist-and-title part.
        const QString base = scene.out + u'/' + c.folder + QStringLiteral("Mara -") +
                             (c.title.isEmpty() ? QString() : u' ' + c.title) + QStringLiteral(" - 2024-05-03 - IMG_0042");
        EXPECT_EQ(result.exported, (QStringList{base + QStringLiteral(".mov"), base + QStringLiteral(" 2.mov")}))
            << c.what;
        // The files carry the time of filming as their modification time, not the time of the
        // export.
        for (const QString& file : result.exported) {
            EXPECT_EQ(QFileInfo(file).lastModified().toSecsSinceEpoch(), qint64(filmedAt)) << c.what;
        }
        // The find of 6 s is taken whole.
        ASSERT_EQ(scene.cuts.size(), 2u);
        EXPECT_EQ(std::get<1>(scene.cuts[0]), 0);
        EXPECT_EQ(std::get<2>(scene.cuts[0]), 6);
    }
}

TEST(ClipExport, AStopEndsTheRunBetweenFinds) {
    Scene scene;
    test::JournalRecorder journal;
    std::stop_source stop;
    std::vector<std::pair<qint64, qint64>> told;
    const Clip find = scene.localFind();
    Request r = scene.request({find, find, find}, Mode::moment, Layout::flat);
    r.stop = stop.get_token();
    Writer::Seams seams;
    seams.cutter = [&](const MovieCut::Request& cut, std::stop_token) {
        QFile::copy(QString::fromStdString(cut.input), QString::fromStdString(cut.output));
        stop.request_stop();  // the Ctrl-C comes while the first find is written
        return MovieCut::Written{};
    };
    r.progress = [&](qint64 done, qint64 total) { told.emplace_back(done, total); };
    const Result result = Writer(scene.services(), scene.temp, seams).exportClips(r);
    EXPECT_EQ(result.exported.size(), 1);
    EXPECT_TRUE(result.failed.isEmpty());
    // The total is still reached at the end: (0, 3) at the start, then (3, 3), although only one
    // find was written. The two finds left out count neither as exported nor as failed, so the
    // journal shows 1 and 0.
    EXPECT_EQ(told, (std::vector<std::pair<qint64, qint64>>{{0, 3}, {3, 3}}));
    const auto lines = journal.named(QStringLiteral("export.clips"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("exported")).toInt(), 1);
    EXPECT_EQ(lines[0].value(QStringLiteral("failed")).toInt(), 0);
}

TEST(ClipExport, WholeFilesAreCopiedUnderTheirLowerCasedExtension) {
    Scene scene;
    const Clip find = scene.localFind();
    const Result result = scene.realWriter().exportClips(scene.request({find}, Mode::whole, Layout::flat));
    ASSERT_EQ(result.exported.size(), 1);
    EXPECT_EQ(result.exported[0], scene.out + QStringLiteral("/Mara - Low Tide - 2024-05-03 - IMG_0042.mov"));
    EXPECT_EQ(contentOf(result.exported[0]), contentOf(scene.movie()));
    EXPECT_EQ(QFileInfo(result.exported[0]).lastModified().toSecsSinceEpoch(), qint64(filmedAt));
}

TEST(ClipExport, ACopyFailingHalfWayLeavesNothingAtTheTarget) {
    Scene scene;
    test::JournalRecorder journal;
    const Clip find = scene.localFind();
    // Puts at most 100 bytes into the target and then reports failure, so there is a partial file
    // to clean up. A copier fails by returning false with the cause in errno, which is set last
    // because read and write may change it.
    const ByteCopier halfWay = [](int from, int to) {
        char buffer[100];
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got > 0 && ::write(to, buffer, size_t(got)) != got) return false;
        errno = ENOSPC;
        return false;
    };
    const Result result = scene.realWriter(halfWay).exportClips(scene.request({find}, Mode::whole, Layout::flat));
    EXPECT_TRUE(result.exported.isEmpty());
    ASSERT_EQ(result.failed.size(), 1);
    // A failure names the source file as it is, capitals included, not the name the export would
    // have had.
    EXPECT_EQ(result.failed[0].name, u"IMG_0042.MOV");
    EXPECT_EQ(result.failed[0].reason, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    // Neither the partial copy nor a temporary file may stay behind; the marker is written even
    // though the only find failed.
    EXPECT_EQ(filesUnder(scene.out), QStringList{QStringLiteral(".sonark-export")});
    const auto lines = journal.named(QStringLiteral("export.clips"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("failed")).toInt(), 1);
    EXPECT_EQ(lines[0].value(QStringLiteral("moment")).toString(), u"no");
}

TEST(ClipExport, ADropboxOnlyFindIsWrittenAsItsMomentOnly) {
    Scene scene;
    const Clip find = scene.dropboxFind();
    const Result whole = scene.realWriter().exportClips(scene.request({find}, Mode::whole, Layout::flat));
    ASSERT_EQ(whole.failed.size(), 1);
    EXPECT_EQ(whole.failed[0].reason, toText(WholeFileProblem::onlyInDropbox));
    // The refusal comes before any contact with Dropbox: no link is asked for and nothing is
    // fetched.
    EXPECT_TRUE(scene.dropbox->linksAsked().empty());
    EXPECT_TRUE(scene.fetchers->fetcher->fetches.empty());

    const Result moment = scene.realWriter().exportClips(scene.request({find}, Mode::moment, Layout::flat));
    ASSERT_TRUE(moment.failed.isEmpty()) << moment.failed.value(0).reason.toStdString();
    ASSERT_EQ(moment.exported.size(), 1);
    EXPECT_EQ(scene.dropbox->linksAsked().size(), 1u);
    EXPECT_NEAR(VideoFacts::read(moment.exported[0].toStdString()).duration, 6, 0.1);
}

TEST(ClipExport, AFindWithoutALengthTakesTheFilesOwn) {
    Scene scene;
    Clip find = scene.localFind();
    // Taken as it is, a length of 0 would give an empty moment. For a file on disk the length is
    // read from the file instead, so the full 6 s come out.
    find.duration = 0;
    const Result result = scene.realWriter().exportClips(scene.request({find}, Mode::moment, Layout::flat));
    ASSERT_EQ(result.exported.size(), 1) << result.failed.value(0).reason.toStdString();
    EXPECT_NEAR(VideoFacts::read(result.exported[0].toStdString()).duration, 6, 0.1);

    // Only in Dropbox, nothing says how long it is.
    Clip remote = scene.dropboxFind();
    // The same movie stands behind this find, but its length is not looked up remotely; the find
    // fails with a reason of its own.
    remote.duration = 0;
    const Result failed = scene.realWriter().exportClips(scene.request({remote}, Mode::moment, Layout::flat));
    ASSERT_EQ(failed.failed.size(), 1);
    EXPECT_EQ(failed.failed[0].reason, unknownLengthReason);
}

// A file named on another system (a Latin-1 byte, not UTF-8) is found, read
// for its length and cut like any other.
TEST(ClipExport, AFileWhoseNameIsNotUtf8IsExported) {
    Scene scene;
    // The byte E9 alone is not valid UTF-8. The name has to go through fromFileSystemName and back
    // through fileSystemName to reach the same file; a plain UTF-8 conversion would name another
    // one.
    const QString name = fromFileSystemName("Caf\xE9.MOV");
    const QString path = scene.dir.file(QStringLiteral("Footage/Gigs/")) + name;
    // A hard link gives the generated movie a second name without copying it. Calling movie() here
    // also makes the folder the link goes into.
    ASSERT_EQ(::link(fileSystemName(scene.movie()).constData(), fileSystemName(path).constData()), 0);
    Clip find = scene.localFind();
    find.relPath = QStringLiteral("Gigs/") + name;
    find.fileName = name;
    find.videoID = QStringLiteral("f:s1:Gigs/") + name;
    // Without a length the file must be opened under this name to read it, so that step is tested
    // as well as the cut.
    find.duration = 0;
    const Result result = scene.realWriter().exportClips(scene.request({find}, Mode::moment, Layout::flat));
    ASSERT_EQ(result.exported.size(), 1) << result.failed.value(0).reason.toStdString();
    EXPECT_NEAR(VideoFacts::read(fileSystemName(result.exported[0]).toStdString()).duration, 6, 0.1);
}

TEST(ClipExport, AFolderThatCannotBeMadeFailsEachFind) {
    Scene scene;
    QDir().mkpath(scene.dir.file(QStringLiteral("Out")));
    // A plain file takes the path of the export folder, so only its parent is made above and the
    // folder cannot be. Both finds are then reported as failed with the system's text for ENOTDIR,
    // rather than the run ending with an exception or a single failure.
    QFile blocker(scene.out);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Clip find = scene.localFind();
    const Result result = scene.quickWriter().exportClips(scene.request({find, find}));
    EXPECT_TRUE(result.exported.isEmpty());
    ASSERT_EQ(result.failed.size(), 2);
    EXPECT_EQ(result.failed[0].reason, QString::fromLocal8Bit(std::strerror(ENOTDIR)));
}

}  // namespace clip_export_test
