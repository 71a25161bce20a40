/*
 * Tests the making of handouts, movie files cut or copied from a clip's video into a dated folder,
 * and the code around it: failure texts, source labels, remote reads, the sweep of old files and
 * the runner that shares makings. The making tests build a Scene, which puts its files in a
 * temporary folder, swaps the services for fakes and gives out a Maker whose cutter copies its
 * input and records the request. Times are passed in as numbers or come from a fake clock, so
 * dates, ages and stalls don't depend on when the tests run. The runner tests replace the maker
 * with ScriptedMaker, which blocks until released, to fix the order in which threads meet.
 */
#include "exports/ClipHandout.h"

#include "exports/ClipExport.h"
#include "exports/CountedBytes.h"
#include "exports/ExportNames.h"
#include "exports/ExportTemp.h"
#include "exports/HandoutRunner.h"
#include "core/DropboxFailure.h"
#include "core/FileNames.h"
#include "footage/CloudMark.h"
#include "footage/PhotosSource.h"
#include "foundation/Files.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/FakeClock.h"
#include "index/LocalFiles.h"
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

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace sonark;
using SK = SourceRow::Kind;
using ClipHandout::Handed;
using HandoutMode = ClipHandout::Mode;

namespace clip_handout_test {

// 2024-05-03 21:30:00 UTC, and a handout made a day later.
constexpr double filmedAt = 1714771800;
// 25 hours after filming, so 2024-05-04 22:30 UTC. The day folder (05-04) and the filmed date in
// the file name (05-03) therefore differ, and a test can tell if one was used for the other.
constexpr double madeAt = filmedAt + 86'400 + 3600;

// Gives empty bytes both for an empty file and for one that can't be opened, so a comparison with
// known, non-empty bytes also proves that the file is there.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the missing parent folders first, since QFile doesn't, and replaces a file that already
// exists. True means that all the bytes were accepted.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden files are included because the .sonark-export marker starts with a dot. The paths are
// relative to the folder, and sorted because the iterator promises no order.
QStringList filesUnder(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

void setTime(const QString& path, double seconds) { ClipExporter::setFileTime(path, seconds); }

// Sets the attribute on the path itself, without following a link. It gives false where the file
// system takes no user attributes, and callers then skip the checks that need it.
bool markPlaceholder(const QString& path) {
    return ::lsetxattr(QFile::encodeName(path).constData(), dropboxPlaceholderAttribute, "1", 1, 0) == 0;
}

// The members depend on their order: dir comes first because data and temp are paths inside it,
// and so it is also destroyed last. Expected dates in the tests are UTC dates, hence the zone.
struct Scene : test::FakeClipServices {
    test::TempDir dir;
    LocalZone zone{"UTC"};
    QString data = dir.file(QStringLiteral("Data"));
    std::shared_ptr<ExportTemp> temp = std::make_shared<ExportTemp>(dir.file(QStringLiteral("cache/Export")));
    // The requests the cutter got, in order. An empty list after a making proves that nothing was
    // cut.
    std::vector<MovieCut::Request> cuts;

    Scene() {
        moments->folder = dir.file(QStringLiteral("Moments"));
        QDir().mkpath(moments->folder);
        // 4096 bytes, the same as the size dropboxClip claims, so the fetched file and the clip
        // agree.
        fetchers->fetcher->file = QByteArray(4096, 'm');
    }
    // The cut copies its input: names and folders without encoding.
    ClipHandout::Maker maker() {
        // The cutter captures this Scene, so a Maker must not outlive it. Makers from one Scene
        // share temp and the data folder, which lets a second one stand for the app after a
        // restart.
        ClipHandout::Maker m;
        m.services = services();
        m.temp = temp;
        m.dataFolder = data;
        m.cutter = [this](const MovieCut::Request& r, std::stop_token) {
            cuts.push_back(r);
            // QFile::copy refuses to overwrite, so an output file that already exists has to go
            // first.
            QFile::remove(QString::fromStdString(r.output));
            QFile::copy(QString::fromStdString(r.input), QString::fromStdString(r.output));
            return MovieCut::Written{};
        };
        return m;
    }
    // Writes the 5000-byte movie on the first call and leaves it alone afterwards, so clips and
    // expectations in one test speak of the same file.
    QString movie() {
        const QString path = dir.file(QStringLiteral("Footage/Gigs/IMG_0042.MOV"));
        if (!QFileInfo::exists(path)) writeBytes(path, QByteArray(5000, 'v'));
        return path;
    }
    // Asking for this clip also creates its movie on disk, through the call that reads the size.
    // The start at 50 of 100 seconds leaves room on both sides, so a moment isn't cut short by
    // either end of the video.
    Clip localClip() {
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
        c.duration = 100;
        c.clipStart = 50;
        c.artist = QStringLiteral("Mara");
        return c;
    }
    // Changes what ties the clip to the local folder and keeps the rest: artist, filmed date,
    // duration and start. No copies are listed, so Dropbox is its sole place.
    Clip dropboxClip() {
        Clip c = localClip();
        c.videoID = QStringLiteral("d:D1:/videos/a.mov");
        c.sourceID = QStringLiteral("D1");
        c.sourceKind = SK::dropbox;
        c.sourcePath = QStringLiteral("/Videos");
        c.relPath = QStringLiteral("a.mov");
        c.fileName = QStringLiteral("a.mov");
        c.size = 4096;
        return c;
    }
    ClipHandout::Request request(const Clip& clip, HandoutMode mode) {
        return {clip, QStringLiteral("Low Tide"), mode};
    }
};

// An optional that holds an empty list, which is not the same as nullopt: the roots are given, and
// there are none.
const std::optional<QStringList> noRoots = QStringList{};

// --- Making -------------------------------------------------------------------

TEST(ClipHandout, ALocalMomentGoesIntoTodaysFolderWithItsMarkers) {
    Scene scene;
    std::vector<double> told;
    // A fresh Maker for each making, so nothing but the files on disk can carry over from one to
    // the next.
    const Handed handed = scene.maker().make(scene.request(scene.localClip(), HandoutMode::moment), noRoots, madeAt,
                                             [&](double f) { told.push_back(f); }, {});
    const QString day = scene.data + QStringLiteral("/Exports/Handouts/2024-05-04");
    EXPECT_EQ(handed, (Handed{day + QStringLiteral("/Mara - Low Tide - 2024-05-03 - IMG_0042.mov"), HandoutMode::moment,
                              QStringLiteral("here"), 0, false}));
    // Each folder level below the data folder gets a marker of its own, not just the day folder.
    for (const QString& level : {QStringLiteral("/Exports"), QStringLiteral("/Exports/Handouts"),
                                 QStringLiteral("/Exports/Handouts/2024-05-04")})
        EXPECT_EQ(QFileInfo(scene.data + level + QStringLiteral("/.sonark-export")).size(), 69) << level.toStdString();
    // The file carries the time it was made, not the filmed date. The sweep judges age by this
    // time, so a handout of an old video isn't removed at once.
    EXPECT_EQ(QFileInfo(handed.url).lastModified().toSecsSinceEpoch(), qint64(madeAt));
    ASSERT_EQ(scene.cuts.size(), 1u);
    EXPECT_EQ(scene.cuts[0].filmed, filmedAt);  // the filmed date goes inside the movie
    // A moment runs from 5 seconds before the clip's start to 25 after it: a start of 50 gives 45
    // to 75, which is 30 seconds.
    EXPECT_EQ(scene.cuts[0].start, 45);
    EXPECT_EQ(scene.cuts[0].end, 75);
    // A local cut reports no steps between: 0 when it begins, 1 when it is done.
    EXPECT_EQ(told, (std::vector<double>{0, 1}));

    // Made again after a restart on the same day: the next free name.
    const Handed again = scene.maker().make(scene.request(scene.localClip(), HandoutMode::moment), noRoots, madeAt, {}, {});
    // The first file still holds the plain name, so the number goes before the extension and the
    // earlier handout stays as it was.
    EXPECT_EQ(again.url, day + QStringLiteral("/Mara - Low Tide - 2024-05-03 - IMG_0042 2.mov"));
}

// A video named on another system (a Latin-1 byte, not UTF-8) is read for
// its length and cut from its own bytes.
TEST(ClipHandout, AVideoWhoseNameIsNotUtf8IsHandedOut) {
    Scene scene;
    // The byte E9 with a full stop after it is not valid UTF-8. The name has to survive the way
    // into a QString and back through fileSystemName, or the file can't be found again.
    const QString name = fromFileSystemName("Caf\xE9.MOV");
    const QString path = scene.dir.file(QStringLiteral("Footage/Gigs/")) + name;
    QDir().mkpath(scene.dir.file(QStringLiteral("Footage/Gigs")));
    test::MediaFixtures::MovieLayout m;
    m.seconds = 4;
    test::MediaFixtures::writeVideo(fileSystemName(path).toStdString(), m);
    Clip clip = scene.localClip();
    clip.videoID = QStringLiteral("f:s1:Gigs/") + name;
    clip.relPath = QStringLiteral("Gigs/") + name;
    clip.fileName = name;
    clip.size = 1;
    clip.duration = 0;  // unknown: the file's own length is read
    clip.clipStart = 1;
    ClipHandout::Maker maker = scene.maker();
    std::vector<std::string> inputs;
    // Replaces the Scene's cutter, whose QString::fromStdString reads names as UTF-8 and would
    // lose the byte. A link can't be made over an existing file but a rename can replace one, so
    // the link is made beside the output and then moved onto it.
    maker.cutter = [&inputs](const MovieCut::Request& r, std::stop_token) {
        inputs.push_back(r.input);
        // The file's own bytes stand in for the cut, names untouched by any decoding.
        ::link(r.input.c_str(), (r.output + ".copy").c_str());
        ::rename((r.output + ".copy").c_str(), r.output.c_str());
        return MovieCut::Written{};
    };
    const Handed handed = maker.make(scene.request(clip, HandoutMode::moment), noRoots, madeAt, {}, {});
    EXPECT_TRUE(files::exists(handed.url));
    // Compares raw bytes: a name that was decoded and encoded wrongly on the way would differ here
    // even if it looked the same when printed.
    EXPECT_EQ(inputs, std::vector<std::string>{fileSystemName(path).toStdString()});
}

TEST(ClipHandout, AWholeHandoutIsACopyUnderTheLowerCasedExtension) {
    Scene scene;
    const Handed handed = scene.maker().make(scene.request(scene.localClip(), HandoutMode::whole), noRoots, madeAt, {}, {});
    // The source ends in .MOV and the handout in .mov, while the rest of the name keeps its
    // capitals.
    EXPECT_EQ(QFileInfo(handed.url).fileName(), u"Mara - Low Tide - 2024-05-03 - IMG_0042.mov");
    EXPECT_EQ(handed.mode, HandoutMode::whole);
    EXPECT_EQ(contentOf(handed.url), contentOf(scene.movie()));
    EXPECT_EQ(QFileInfo(handed.url).lastModified().toSecsSinceEpoch(), qint64(madeAt));
    // A whole handout doesn't go through the cutter at all; the bytes are compared with the source
    // above.
    EXPECT_TRUE(scene.cuts.empty());
}

TEST(ClipHandout, AWholeRequestForADropboxOnlyVideoGivesTheMoment) {
    Scene scene;
    // The number of bytes the fake cut reports as read, which must come back unchanged as fetched.
    scene.moments->reads = 4096;
    const Handed handed = scene.maker().make(scene.request(scene.dropboxClip(), HandoutMode::whole), noRoots, madeAt, {}, {});
    // The mode in the result says what was made, not what was asked for. refusedWhole tells the
    // caller that the two differ.
    EXPECT_EQ(handed.mode, HandoutMode::moment);
    EXPECT_TRUE(handed.refusedWhole);
    EXPECT_EQ(handed.source, u"dropbox");
    EXPECT_EQ(handed.fetched, 4096);
    EXPECT_TRUE(handed.url.endsWith(QStringLiteral(" - a.mov")));
}

TEST(ClipHandout, APhotosVideoAlreadyHereComesWithNoBytesFetched) {
    Scene scene;
    // The library knows the video by the part of the video ID after "p:", so the two must match.
    scene.library->addLocal(QStringLiteral("ABC"));
    scene.library->setDefaultFile(scene.movie());
    Clip clip = scene.localClip();
    clip.videoID = QStringLiteral("p:ABC");
    clip.sourceKind = SK::photos;
    const Handed handed = scene.maker().make(scene.request(clip, HandoutMode::moment), noRoots, madeAt, {}, {});
    EXPECT_EQ(handed.source, u"photos");
    EXPECT_EQ(handed.fetched, 0);
    ASSERT_EQ(scene.cuts.size(), 1u);
    // The cutter gets the library's own file as its input, not a copy made for the cut.
    EXPECT_EQ(QString::fromStdString(scene.cuts[0].input), scene.movie());
}

TEST(ClipHandout, AFailureAfterTheTargetWasChosenLeavesNothing) {
    Scene scene;
    const QString day = scene.data + QStringLiteral("/Exports/Handouts/2024-05-04");
    // A copy that fails half-way.
    ClipHandout::Maker halfWay = scene.maker();
    // Copies at most 100 of the 5000 bytes and then reports a full disk, so a partial file exists
    // when the making fails. errno is set last, because the calls before it may change it.
    halfWay.copier = [](int from, int to) {
        char buffer[100];
        if (::read(from, buffer, sizeof buffer) > 0 && ::write(to, buffer, sizeof buffer) < 0) return false;
        errno = ENOSPC;
        return false;
    };
    EXPECT_THROW(halfWay.make(scene.request(scene.localClip(), HandoutMode::whole), noRoots, madeAt, {}, {}),
                 ClipHandout::Failure);
    // The partial file is gone, while the day folder and its marker stay for the next handout.
    EXPECT_EQ(filesUnder(day), QStringList{QStringLiteral(".sonark-export")});

    // A stop that comes once the movie is placed.
    std::stop_source stop;
    // The cutter asks for the stop itself and still returns normally, so the cancellation has to
    // come from a check made after the cut, and the finished movie has to be removed again.
    ClipHandout::Maker stopped = scene.maker();
    stopped.cutter = [&](const MovieCut::Request& r, std::stop_token) {
        QFile::copy(QString::fromStdString(r.input), QString::fromStdString(r.output));
        stop.request_stop();
        return MovieCut::Written{};
    };
    EXPECT_THROW(stopped.make(scene.request(scene.localClip(), HandoutMode::moment), noRoots, madeAt, {}, stop.get_token()),
                 CancellationError);
    EXPECT_EQ(filesUnder(day), QStringList{QStringLiteral(".sonark-export")});
}

TEST(ClipHandout, WhyAHandoutFails) {
    Scene scene;
    Clip gone = scene.localClip();
    // This folder was never made, which looks the same as a drive that isn't plugged in.
    gone.sourcePath = scene.dir.file(QStringLiteral("Unplugged"));
    Clip noPhotos = scene.localClip();
    noPhotos.sourceKind = SK::photos;
    noPhotos.videoID = QStringLiteral("p:ABC");
    scene.dropbox->connected = false;
    struct Case {
        const char* what;
        Clip clip;
        HandoutMode mode;
        QString reason;
    };
    const Case cases[] = {
        {"drive unplugged, moment", gone, HandoutMode::moment, ClipHandout::notHereText},
        {"drive unplugged, whole", gone, HandoutMode::whole, ClipHandout::notHereText},
        {"no Dropbox sign-in", scene.dropboxClip(), HandoutMode::moment, QStringLiteral("Dropbox isn't connected")},
    };
    for (const Case& c : cases) {
        // Stays null if the making succeeds, so the assertion after the catch also reports a case
        // that should have failed and didn't.
        std::exception_ptr error;
        try {
            scene.maker().make(scene.request(c.clip, c.mode), noRoots, madeAt, {}, {});
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(ClipHandout::reasonText(error), c.reason) << c.what;
    }
}

// --- Reasons and labels -------------------------------------------------------

TEST(ClipHandout, FileAndDragProblems) {
    test::TempDir dir;
    const QString held = dir.file(QStringLiteral("held.mov"));
    const QString empty = dir.file(QStringLiteral("empty.mov"));
    const QString full = dir.file(QStringLiteral("full.mov"));
    // held and empty both have 0 bytes and differ in the attribute alone, which is what tells an
    // online-only file from an empty one.
    ASSERT_TRUE(writeBytes(held, {}) && writeBytes(empty, {}) && writeBytes(full, "moov"));
    if (!markPlaceholder(held)) GTEST_SKIP() << "no user extended attributes here";
    const QString missing = dir.file(QStringLiteral("missing.mov"));
    const QString dropboxText = QStringLiteral("Online only in Dropbox. Make it available offline to scan it.");
    const QString emptyText = QStringLiteral("Empty file (0 bytes).");
    struct Case {
        QString path;
        qint64 size;
        std::optional<QString> problem;
        std::optional<QString> drag;
    };
    // The attribute decides before the size: held gives the Dropbox text with a stored size of 0
    // and of 900. Without it the stored size counts, even when the file is missing: 0 reads as an
    // empty file, while 900 is no file problem, and it is dragProblem that says the video isn't
    // here.
    const Case cases[] = {
        {held, 0, dropboxText, ClipHandout::onlineOnlyText},
        {held, 900, dropboxText, ClipHandout::onlineOnlyText},
        {empty, 0, emptyText, ClipHandout::notHereText},
        {full, 4, std::nullopt, ClipHandout::notHereText},
        {missing, 0, emptyText, ClipHandout::notHereText},
        {missing, 900, std::nullopt, ClipHandout::notHereText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClipHandout::fileProblem(c.path, c.size), c.problem) << c.path.toStdString() << " " << c.size;
        // Folder and relative path are split so that joined they give c.path again; dragProblem
        // takes a clip where fileProblem takes a path.
        Clip clip;
        clip.sourceKind = SK::videoFolder;
        clip.sourcePath = dir.path();
        clip.relPath = QFileInfo(c.path).fileName();
        clip.size = c.size;
        EXPECT_EQ(ClipHandout::dragProblem(clip), c.drag) << c.path.toStdString();
    }
    Clip photos;
    photos.sourceKind = SK::photos;
    photos.videoID = QStringLiteral("p:ABC");
    // A Photos clip has no path to check, so no problem is found up front.
    EXPECT_EQ(ClipHandout::dragProblem(photos), std::nullopt);
}

TEST(ClipHandout, ReasonTexts) {
    struct Case {
        const char* what;
        std::exception_ptr error;
        QString text;
    };
    // A handout's own failure is shown word for word, final period included. Other errors lose the
    // spaces and periods at both ends, so " . The disk is full. . " becomes "The disk is full",
    // and an empty message stays empty. The figures in CloudStalled don't show up in its text.
    const Case cases[] = {
        {"own failure keeps its period", std::make_exception_ptr(ClipHandout::Failure(QStringLiteral("Gone."))), "Gone."},
        {"stalled", std::make_exception_ptr(CloudStalled(31, 0.4)), "iCloud stopped sending it"},
        {"not connected", std::make_exception_ptr(DropboxFailure(DropboxFailure::Kind::notConnected)),
         "Dropbox isn't connected"},
        {"other, trimmed", std::make_exception_ptr(Failure(" . The disk is full. . ")), "The disk is full"},
        {"empty", std::make_exception_ptr(Failure("")), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ClipHandout::reasonText(c.error), c.text) << c.what;
}

TEST(ClipHandout, SourceLabels) {
    Scene scene;
    const QString root = scene.dir.file(QStringLiteral("Dropbox"));
    ASSERT_TRUE(writeBytes(root + QStringLiteral("/Shoots/B.mov"), {}));
    // Kept as a flag instead of skipping the test: without user attributes just the placeholder
    // row is left out and the other labels are still checked.
    const bool attributes = markPlaceholder(root + QStringLiteral("/Shoots/B.mov"));
    Clip photos = scene.localClip();
    photos.sourceKind = SK::photos;
    Clip here = scene.localClip();
    Clip dropbox = scene.dropboxClip();
    Clip link = scene.dropboxClip();
    link.videoID = QStringLiteral("l:L1:key");
    link.sourceID = QStringLiteral("L1");
    link.sourceKind = SK::dropboxLink;
    // The link's ID with nothing after the last colon, so it names no file in the link and gets no
    // source.
    Clip badLink = link;
    badLink.videoID = QStringLiteral("l:L1:");
    Clip gone = scene.localClip();
    gone.sourcePath = scene.dir.file(QStringLiteral("Unplugged"));
    // A local folder clip whose file lies under the Dropbox root and holds no content yet. Its
    // stored size of 900 is the real one, though the file on disk has 0 bytes.
    Clip placeholder = scene.localClip();
    placeholder.sourcePath = root;
    placeholder.relPath = QStringLiteral("Shoots/B.mov");
    placeholder.size = 900;
    struct Case {
        const char* what;
        Clip clip;
        QString label;
    };
    std::vector<Case> cases{{"photos", photos, "photos"}, {"here", here, "here"},     {"dropbox", dropbox, "dropbox"},
                            {"link", link, "link"},       {"bad link", badLink, "none"}, {"unplugged", gone, "none"}};
    if (attributes) cases.push_back({"placeholder in a Dropbox folder", placeholder, "dropbox"});
    for (const Case& c : cases)
        EXPECT_EQ(ClipHandout::sourceLabel(c.clip, QStringList{root}), c.label) << c.what;
}

// --- Remote reads and Photos ------------------------------------------------------

TEST(ClipHandout, RemoteMomentReadsTheDropboxCopyAndCountsLinks) {
    // The share of the file for the range plus 5 seconds, and 65,536 bytes on top: 60,000,000 × 35
    // / 300 = 7,000,000, which gives 7,065,536. With a length of 0 the share is dropped instead of
    // divided by zero, and the 65,536 remain.
    EXPECT_EQ(ClipHandout::expectedBytes(60'000'000, 100, 130, 300), 7'065'536);
    EXPECT_EQ(ClipHandout::expectedBytes(0, 0, 0, 0), 65'536);

    struct Case {
        const char* what;
        QList<ClipCopy> places;
        qint64 linkSize;
        bool cutFails;
        QString asked;
        std::vector<test::FakeLinkTraffic::Counted> counted;
    };
    const ClipCopy link{QStringLiteral("l:L1:key"), QStringLiteral("L1"), SK::dropboxLink, {}, {}, "l.mov", 3000};
    const ClipCopy box{QStringLiteral("d:D1:/v/a.mov"), QStringLiteral("D1"), SK::dropbox, "/Videos", {}, "a.mov", 3000};
    // The Dropbox copy wins even when the link is listed first, and its reads aren't counted. Over
    // a link, a cut that works counts the 2000 bytes and the request, and one that fails still
    // counts the request.
    const Case cases[] = {
        {"link and Dropbox: the Dropbox path", {link, box}, 4096, false, "/v/a.mov", {}},
        {"link only: counted", {link}, 4096, false, "l:L1:key", {{"L1", 0, 2000}, {"L1", 1, 0}}},
        {"link only, cut fails: requests only", {link}, 4096, true, "l:L1:key", {{"L1", 1, 0}}},
        {"size 0 from the link: the stored size", {box}, 0, false, "/v/a.mov", {}},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.dropbox->linkSize = c.linkSize;
        scene.moments->reads = 2000;
        scene.moments->fails = c.cutFails;
        Clip clip = scene.dropboxClip();
        // The clip takes its identity from its first place, so the first case is a link clip that
        // is nevertheless read through Dropbox.
        clip.videoID = c.places.front().videoID;
        clip.sourceID = c.places.front().sourceID;
        clip.sourceKind = c.places.front().sourceKind;
        clip.copies = c.places;
        std::vector<double> told;
        try {
            const ClipHandout::Got got = ClipHandout::remoteMoment(clip, 45, 75, scene.services(), {},
                                                                   [&](double f) { told.push_back(f); }, {});
            // Reached when nothing was thrown, so a case meant to fail is caught here, and the
            // catch below does the same for one meant to work.
            EXPECT_FALSE(c.cutFails) << c.what;
            EXPECT_EQ(got.fetched, 2000) << c.what;
            EXPECT_TRUE(QFile::exists(got.file)) << c.what;
            ASSERT_EQ(told.size(), 1u) << c.what;
            // 2000 of 3000 × 35 / 100 + 65,536 bytes (the link's size, else the stored one).
            const double length = c.linkSize > 0 ? 4096 : 3000;
            // With the link's 4096 bytes this is 2000 / (1433 + 65,536), about 0.030. The product
            // is cut to whole bytes before the sum, as the estimate under test does.
            EXPECT_DOUBLE_EQ(told[0], 2000.0 / double(qint64(length * 0.35) + 65'536)) << c.what;
        } catch (const Failure&) {
            EXPECT_TRUE(c.cutFails) << c.what;
        }
        // Checked after the try, so it holds for the failed cut too: one link is asked for, with
        // no second try at another place.
        ASSERT_EQ(scene.dropbox->linksAsked().size(), 1u) << c.what;
        EXPECT_EQ(scene.dropbox->linksAsked()[0].path, c.asked) << c.what;
        EXPECT_EQ(scene.traffic->counted, c.counted) << c.what;
    }

    Scene none;
    // A local clip without copies, so there is no remote place to fall back on. The catch names
    // the handout's own type, and an error of another kind would fail the test.
    Clip unplugged = none.localClip();
    unplugged.sourcePath = none.dir.file(QStringLiteral("Unplugged"));
    try {
        ClipHandout::remoteMoment(unplugged, 0, 30, none.services(), {}, {}, {});
        ADD_FAILURE() << "read a clip with no Dropbox place";
    } catch (const ClipHandout::Failure& f) {
        EXPECT_EQ(f.reason(), ClipHandout::notHereText);
    }
}

// A source that answers with as many bytes as asked, from several threads.
struct Zeros final : ByteSource {
    qint64 length() const override { return 1 << 20; }
    QByteArray read(ByteRange range, std::stop_token) override { return QByteArray(range.length, '\0'); }
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        std::vector<QByteArray> out;
        for (const ByteRange& r : ranges) out.push_back(read(r, stop));
        return out;
    }
};

TEST(ClipHandout, CountedBytesNeverPassNinetyFivePercent) {
    std::mutex lock;
    double highest = 0;
    // 10,000 is the expected total that progress is measured against. The callback runs on the
    // reading threads, hence the lock around highest.
    CountedBytes counted(std::make_shared<Zeros>(), 10'000, [&](double f) {
        std::lock_guard guard(lock);
        highest = std::max(highest, f);
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&counted, t] {
            // Both ways of reading ask for 100 bytes a turn, since the second number of a range is
            // its length: 30 + 70. The total is then the same whichever thread does what: 8 × 50 ×
            // 100 = 40,000.
            for (int i = 0; i < 50; ++i) {
                if (t % 2) counted.read({0, 100}, {});
                else counted.readRanges({{0, 30}, {40, 70}}, {});
            }
        });
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(counted.got(), 8 * 50 * 100);
    // Four times the expected bytes arrived, so the plain fraction would have been 4. The equality
    // shows that the limit is reached as well as kept.
    EXPECT_EQ(highest, 0.95);
}

TEST(ClipHandout, APhotosFetchSilentForThirtySecondsStalls) {
    Scene scene;
    test::FakePhotosLibrary::Asset asset;
    asset.facts.localID = QStringLiteral("ABC");
    asset.kind = test::FakePhotosLibrary::Kind::stalling;
    // One report of progress at 0.2 and then silence, so the download has begun before it stalls.
    asset.steps = {0.2};
    scene.library->add(asset);
    const auto clock = std::make_shared<FakeClock>();
    PhotosSource photos(scene.library);
    std::promise<void> reported;
    // A promise can be set just once and throws the second time. The exchange lets the first
    // report through and drops later ones.
    std::atomic<bool> once{false};
    // Whatever happens below, the fetch is stopped before the test leaves: a
    // failure ends the test, never hangs it.
    std::stop_source giveUp;
    // Asks for the stop in its destructor, so it also happens when an ASSERT leaves the test
    // early.
    struct StopAtEnd {
        std::stop_source& source;
        ~StopAtEnd() { source.request_stop(); }
    };
    auto fetching = std::async(std::launch::async, [&] {
        return ClipHandout::photosMovie(
            QStringLiteral("ABC"), photos, [&](double) { if (!once.exchange(true)) reported.set_value(); }, clock,
            giveUp.get_token());
    });
    // Must be declared after fetching. Locals are destroyed in reverse order, and the future from
    // std::async waits in its destructor for the task to end; the stop has to be asked for before
    // that wait begins.
    const StopAtEnd stopAtEnd{giveUp};
    // The silence counts from the last bytes: time runs only once they came
    // and the watch sleeps on the clock, then until the fetch ends.
    ASSERT_EQ(reported.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_TRUE(clock->waitForSleepers(1, std::chrono::seconds(60)));
    // Ages are measured from here, because the clock need not start at zero.
    const double from = clock->awake();
    // Real time, as a last way out should the fake clock stop moving. The loop also ends when the
    // fetch does or after 40 fake seconds, well past the 30 that should be enough.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (fetching.wait_for(std::chrono::seconds(0)) != std::future_status::ready && clock->awake() - from < 40 &&
           std::chrono::steady_clock::now() < deadline) {
        // The watch sleeps between looks; once it has seen the stall it sleeps no more.
        if (!clock->waitForSleepers(1, std::chrono::milliseconds(200))) continue;
        // One second at a time, and just while the watch sleeps, so that it gets a look at each
        // step and the moment it gives up can be read from the clock.
        clock->advance(1);
    }
    // Lets get() return even if the stall went unnoticed. The fetch would then end without the
    // stall's text, and the check below fails instead of hanging.
    giveUp.request_stop();
    std::exception_ptr error;
    try {
        fetching.get();
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(ClipHandout::reasonText(error), u"iCloud stopped sending it");
    // More than 30 seconds of silence are needed, and the upper bound leaves room for the
    // one-second steps.
    EXPECT_GT(clock->awake() - from, 30);
    EXPECT_LE(clock->awake() - from, 32);
}

TEST(ClipHandout, CloneOrCopyFallsBackToAnEqualCopy) {
    struct statfs;
    // A clone can't cross file systems. With the source in the temporary folder and the target on
    // this separate mount, the plain copy has to do the work.
    const QString shm = QStringLiteral("/dev/shm");
    if (!QFileInfo(shm).isDir() || !QFileInfo(shm).isWritable()) GTEST_SKIP() << "no tmpfs here";
    test::TempDir dir;
    const QByteArray bytes(300'000, 'q');
    const QString source = dir.file(QStringLiteral("a.mov"));
    ASSERT_TRUE(writeBytes(source, bytes));
    // The process ID keeps test runs at the same time apart. A file left by an earlier process
    // with the same ID is removed first, because an existing target makes cloneOrCopy throw.
    const QString target = shm + QStringLiteral("/sonark-handout-test-") + QString::number(::getpid()) + ".mov";
    QFile::remove(target);
    ClipHandout::cloneOrCopy(source, target);
    EXPECT_EQ(contentOf(target), bytes);
    EXPECT_THROW(ClipHandout::cloneOrCopy(source, target), ClipHandout::Failure);  // never replaces
    // The target lies outside the temporary folder, so it has to be removed by hand.
    QFile::remove(target);
}

// --- Sweep --------------------------------------------------------------------

TEST(ClipHandout, TheSweepRemovesOldHandoutsAndEmptyDays) {
    Scene scene;
    test::JournalRecorder journal;
    const double now = madeAt;
    // dayFolder makes the folder and its marker as well as giving the path. The symlink into
    // today's folder further down relies on that, and so does the third folder, which gets no file
    // at all.
    const QString yesterday = ClipHandout::dayFolder(scene.data, now - 86'400);
    const QString today = ClipHandout::dayFolder(scene.data, now);
    const QString emptyYesterday = ClipHandout::dayFolder(scene.data, now - 2 * 86'400);
    const QString kept = yesterday + QStringLiteral("/kept.mov");
    const QString old = yesterday + QStringLiteral("/old.mov");
    const QString target = scene.dir.file(QStringLiteral("elsewhere.mov"));
    const QString link = today + QStringLiteral("/link.mov");
    ASSERT_TRUE(writeBytes(kept, "k") && writeBytes(old, "o") && writeBytes(target, "t"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    // The age limit is exclusive: at exactly 86,400 seconds a file stays, and one second more
    // makes it go.
    setTime(kept, now - 86'400);
    setTime(old, now - 86'401);
    setTime(target, now);  // the link's target is new; the link itself is old
    // 90,000 seconds is 25 hours, past the limit. AT_SYMLINK_NOFOLLOW sets the time on the link
    // itself; without it the target would become the old one.
    timespec times[2] = {{time_t(now - 90'000), 0}, {time_t(now - 90'000), 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(link).constData(), times, AT_SYMLINK_NOFOLLOW);

    // Counts old.mov and the link. The markers and folders that go along aren't counted, and the
    // same 2 appears in the journal line.
    EXPECT_EQ(ClipHandout::sweep(scene.data, now, 86'400), 2);
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contentOf(target), "t");
    EXPECT_FALSE(QFileInfo::exists(emptyYesterday));  // went with its marker
    EXPECT_TRUE(QFileInfo(today + QStringLiteral("/.sonark-export")).exists());  // today's stays, empty
    const auto lines = journal.named(QStringLiteral("clip.handoutSwept"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("files")).toInt(), 2);

    // Nothing more to remove: no line.
    EXPECT_EQ(ClipHandout::sweep(scene.data, now, 86'400), 0);
    EXPECT_EQ(journal.named(QStringLiteral("clip.handoutSwept")).size(), 1u);
}

// A day folder replaced by a link goes as a link; where it pointed stays
// untouched, and so does everything behind an Exports folder that is a link.
TEST(ClipHandout, TheSweepRemovesADayLinkAsALinkAndNeverFollowsOne) {
    Scene scene;
    const double now = madeAt;
    // Makes the folder too; without it there would be no place for the link below.
    const QString handouts = ClipHandout::handoutsFolder(scene.data);
    const QString target = scene.dir.file(QStringLiteral("Holiday"));
    ASSERT_TRUE(writeBytes(target + QStringLiteral("/wedding.mov"), "w"));
    // Ten days old, far past the limit, so a sweep that followed the link would remove it.
    setTime(target + QStringLiteral("/wedding.mov"), now - 10 * 86'400);
    const QString dayLink = handouts + QStringLiteral("/2020-01-01");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(dayLink).constData()), 0);
    ClipHandout::sweep(scene.data, now, 86'400);
    // Both checks are needed: exists() follows links and is also false for a broken one, while
    // isSymLink() alone would accept a real folder in its place.
    EXPECT_FALSE(QFileInfo(dayLink).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(dayLink));
    EXPECT_EQ(contentOf(target + QStringLiteral("/wedding.mov")), "w");

    // Exports itself a link to the user's folders: removed as a link, a fresh
    // folder of ours made, nothing behind it swept.
    Scene linked;
    const QString user = linked.dir.file(QStringLiteral("user"));
    // Laid out just as a real handouts folder would be, with a day name, an old movie and a marker
    // file, so that nothing but the link at Exports tells it apart.
    ASSERT_TRUE(writeBytes(user + QStringLiteral("/Handouts/2020-01-01/old.mov"), "o"));
    ASSERT_TRUE(writeBytes(user + QStringLiteral("/Handouts/2020-01-01/.sonark-export"), "m"));
    setTime(user + QStringLiteral("/Handouts/2020-01-01/old.mov"), now - 10 * 86'400);
    // symlink makes no parent folders, and no call has yet made this Scene's data folder.
    QDir().mkpath(linked.data);
    ASSERT_EQ(::symlink(QFile::encodeName(user).constData(), QFile::encodeName(linked.data + QStringLiteral("/Exports")).constData()), 0);
    // Zero, although the link at Exports was removed: the count is of handout files.
    EXPECT_EQ(ClipHandout::sweep(linked.data, now, 86'400), 0);
    EXPECT_EQ(contentOf(user + QStringLiteral("/Handouts/2020-01-01/old.mov")), "o");
    EXPECT_FALSE(QFileInfo(linked.data + QStringLiteral("/Exports")).isSymLink());
}

// --- Runner -------------------------------------------------------------------

// A maker the test drives: each making waits until let go (or stopped), then
// writes a file or fails as scripted.
struct ScriptedMaker {
    test::TempDir dir;
    // Guards calls and open, and changed is signalled when either one changes or a stop is asked
    // for. failAfterWrite is set before any making starts. files is atomic because it is counted
    // up after the lock is released.
    std::mutex lock;
    std::condition_variable changed;
    int calls = 0;
    bool open = false;
    bool failAfterWrite = false;
    std::atomic<int> files{0};

    // The function returned captures this object, so the ScriptedMaker has to be declared before
    // the runner that uses it and outlive it.
    HandoutRunner::Make make() {
        return [this](const ClipHandout::Request& request, double, const HandoutRunner::Progress&,
                      std::stop_token stop) {
            {
                // Made before the lock is taken: a stop already asked runs it here and now.
                std::stop_callback wake(stop, [this] {
                    // Taking the lock before the signal keeps the wake from falling between the
                    // waiter's check of its condition and its sleep, where it would be lost.
                    std::lock_guard inner(lock);
                    changed.notify_all();
                });
                // Declared after the stop callback, so it is released first. The callback's
                // destructor waits for a callback still running on another thread, and that one
                // needs this lock.
                std::unique_lock guard(lock);
                ++calls;
                changed.notify_all();
                changed.wait(guard, [&] { return open || stop.stop_requested(); });
                // Comes before the check for a stop, so a making woken by a stop can still end
                // with an ordinary error.
                if (failAfterWrite) throw Failure("The disk is full.");
                if (!open) throw CancellationError();
            }
            // Each making gets a number of its own, so two results with the same path must come
            // from the same making.
            const QString file = dir.file(QString::number(++files) + QStringLiteral(".mov"));
            writeBytes(file, "m");
            return Handed{file, request.mode, QStringLiteral("here"), 1'234'567, false};
        };
    }
    // Gives up after 10 seconds without an error, so a call that doesn't come shows in the test's
    // later checks, not as a hang.
    void waitForCalls(int n) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return calls >= n; });
    }
    // open stays true, so makings after this one run straight through.
    void letGo() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

// Mode and video are the parts the tests vary to get another key; two calls with the same
// arguments ask for the same making.
ClipHandout::Request runnerRequest(HandoutMode mode = HandoutMode::moment, const QString& video = QStringLiteral("f:s1:a.mov")) {
    Clip clip;
    clip.videoID = video;
    clip.trackID = QStringLiteral("t1");
    return {clip, QStringLiteral("Low Tide"), mode};
}

TEST(HandoutRunner, TwoRunsTogetherShareOneMaking) {
    ScriptedMaker maker;
    test::JournalRecorder journal;
    HandoutRunner runner(maker.make(), [](const Clip&) { return QStringLiteral("here"); });
    auto first = std::async(std::launch::async, [&] { return runner.run(runnerRequest()); });
    // The first making must be under way before the second run starts, so that there is something
    // to join.
    maker.waitForCalls(1);
    auto second = std::async(std::launch::async, [&] { return runner.run(runnerRequest()); });
    // A stale token leaves the running entry alone, so the second still joins.
    runner.finish(HandoutRunner::key(runnerRequest()), 999);
    // Gives the second run time to join. Should it come later, it finds the finished record and
    // file, and the checks below hold just the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    maker.letGo();
    const Handed a = first.get();
    const Handed b = second.get();
    EXPECT_EQ(a, b);
    EXPECT_EQ(maker.calls, 1);
    const auto lines = journal.named(QStringLiteral("clip.handout"));
    // One line for each making, not for each run.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("kind")).toString(), u"moment");
    EXPECT_EQ(lines[0].value(QStringLiteral("from")).toString(), u"here");
    // The maker reports 1,234,567 bytes, written as millions with two decimals: 1.23.
    EXPECT_EQ(lines[0].value(QStringLiteral("mb")).toDouble(), 1.23);
    EXPECT_EQ(lines[0].value(QStringLiteral("result")).toString(), u"ok");
    EXPECT_TRUE(lines[0].contains(QStringLiteral("s")));

    // Made and present: the same record, no line, no making.
    EXPECT_EQ(runner.run(runnerRequest()), a);
    EXPECT_EQ(maker.calls, 1);
    EXPECT_EQ(journal.named(QStringLiteral("clip.handout")).size(), 1u);
    // Deleted: made anew.
    QFile::remove(a.url);
    // The runner checks that the file is still there before it gives out a record. The new making
    // writes 2.mov, so the path differs.
    EXPECT_NE(runner.run(runnerRequest()).url, a.url);
    EXPECT_EQ(maker.calls, 2);
    // The whole video is another key: another making and file.
    EXPECT_EQ(runner.run(runnerRequest(HandoutMode::whole)).mode, HandoutMode::whole);
    EXPECT_EQ(maker.calls, 3);
    EXPECT_EQ(maker.files, 3);
}

TEST(HandoutRunner, CancelAllStopsEveryMaking) {
    struct Case {
        const char* what;
        bool failAfterWrite;
        const char* result;
    };
    // Both makings are woken by the same cancelAll. What the journal says depends on the error
    // that comes out: a CancellationError reads "cancelled", another failure reads "failed" even
    // after a stop.
    for (const Case& c : {Case{"blocked in its read", false, "cancelled"}, Case{"write had failed", true, "failed"}}) {
        ScriptedMaker maker;
        maker.failAfterWrite = c.failAfterWrite;
        test::JournalRecorder journal;
        HandoutRunner runner(maker.make(), [](const Clip&) { return QStringLiteral("none"); });
        auto first = std::async(std::launch::async, [&] { return runner.run(runnerRequest()); });
        // Another video and so another key: the two runs don't share a making, and cancelAll has
        // two to stop.
        auto second = std::async(std::launch::async, [&] { return runner.run(runnerRequest(HandoutMode::moment, "f:s1:b.mov")); });
        maker.waitForCalls(2);
        runner.cancelAll();
        EXPECT_ANY_THROW(first.get()) << c.what;
        EXPECT_ANY_THROW(second.get()) << c.what;
        const auto lines = journal.named(QStringLiteral("clip.handout"));
        ASSERT_EQ(lines.size(), 2u) << c.what;
        for (const auto& line : lines) {
            EXPECT_EQ(line.value(QStringLiteral("result")).toString(), QString::fromLatin1(c.result)) << c.what;
            // No result came back to name a source, so the label comes from the function given to
            // the runner, and the size is written as 0.
            EXPECT_EQ(line.value(QStringLiteral("from")).toString(), u"none");
            EXPECT_EQ(line.value(QStringLiteral("mb")).toDouble(), 0);
        }
    }
}

}  // namespace clip_handout_test
