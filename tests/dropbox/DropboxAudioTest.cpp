// The movies of remote reads on the test run's own data folder: the strategy
// texts, the folder's trim over the uses of the movies' register, discarding,
// the part file's use while a movie is written, and the asset that discards
// its movie when the last owner lets go.
#include "dropbox/remote/DropboxAudio.h"
#include "dropbox/remote/DropboxAudioFile.h"
#include "dropbox/remote/FileBytes.h"
#include "RemoteTestKit.h"

#include "foundation/OwnFolder.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace sonark::dropbox_audio_test {

namespace Audio = dropbox::DropboxAudio;
namespace RA = RemoteAudio;
using dropbox::Strategy;

// Works on the real movies' folder and on the register behind Audio::liveFiles(), both of which
// outlast a single test. A use left on a path would keep that file through later trims, so tests
// empty the folder with freshFolder() and the trim table takes its uses back after each case. Age
// is made by setting a file's modification time and by the time handed to trimMovies, so nothing
// has to wait. The writing tests fetch a plan and its bytes from an FFmpeg movie, take a path from
// newMovie(), which is in use from then on, and write there.
constexpr qint64 kMiB = 1 << 20;

// Counts from the same epoch as the files' modification times, so trimMovies can subtract one from
// the other.
double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Joins the text as it stands, so forms such as "./" or "x/../" reach the register uncleaned.
QString inFolder(const QString& form) { return Audio::folder() + u'/' + form; }

// A sparse file of `size` bytes in the folder, last changed `age` seconds ago.
void agedMovie(const QString& name, qint64 size, double age) {
    QFile file(inFolder(name));
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Growing the file writes no data, so hundreds of MiB cost hardly any disk space where the
    // file system supports sparse files.
    ASSERT_TRUE(file.resize(size));
    // Comes after the resize, which would set the modification time to now again.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addMSecs(qint64(-age * 1000)),
                                 QFileDevice::FileModificationTime));
}

QStringList namesIn(const QString& folder) {
    // QDir::System also lists broken links, which Files alone would hide from the checks.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // The folder's own marker is no movie and would upset every comparison.
    names.removeAll(QString::fromLatin1(OwnFolder::markerName));
    return names;
}

// A fresh, empty movies' folder.
void freshFolder() {
    QDir(Audio::folder()).removeRecursively();
    ASSERT_TRUE(OwnFolder::claim(Audio::folder(), [](const QByteArray&) { return false; }).isOurs());
}

// The three names sort in this order, as namesIn returns them, so expected lists are written A, B,
// C.
const QString A = QStringLiteral("0A000000-0000-0000-0000-000000000000.mov");
const QString B = QStringLiteral("0B000000-0000-0000-0000-000000000000.mov");
const QString C = QStringLiteral("0C000000-0000-0000-0000-000000000000.mov");

// Zeros fill the number to eight digits, so that the order by name is also the order by number: 10
// comes after 9.
QString movieName(int i) { return QStringLiteral("%1-0000-0000-0000-000000000000.mov").arg(i, 8, 10, QChar(u'0')); }

TEST(DropboxAudio, StrategyTexts) {
    EXPECT_EQ(dropbox::toText(Strategy::single), QStringLiteral("single"));
    EXPECT_EQ(dropbox::toText(Strategy::wholeSpan), QStringLiteral("wholeSpan"));
    for (const Strategy s : {Strategy::single, Strategy::wholeSpan})
        EXPECT_EQ(dropbox::strategyFromText(dropbox::toText(s)), s);
    // Only the exact text counts: another case, a shortened word or a trailing blank gives no
    // strategy.
    for (const char* other : {"", "Single", "wholespan", "whole", "single "})
        EXPECT_EQ(dropbox::strategyFromText(QString::fromLatin1(other)), std::nullopt) << other;
}

TEST(DropboxAudio, TrimKeepsMoviesInUseAndSweepsTheRestOldestFirst) {
    struct Movie {
        QString name;
        qint64 size;
        double age;                 // seconds
        QStringList uses = {};      // forms of the path given a use
        QStringList dones = {};     // forms of the path whose use is taken back
    };
    struct Case {
        const char* what;
        std::vector<Movie> movies;
        qint64 maxBytes;
        QStringList left;
        // In units of 1000 bytes, rounded down: one MiB is 1048.
        std::optional<qint64> kb;  // the journal line's, none for no line
    };
    std::vector<Movie> sixHundred;  // 12 × 50 MiB, the first the oldest
    // Ages run from 1000 down to 340 seconds, all under the hour, so only the cap can remove
    // anything. Of 600 MiB, dropping one movie leaves 550, still over 512; dropping the second
    // leaves 500, and the trim stops.
    for (int i = 0; i < 12; ++i) sixHundred.push_back({movieName(i), 50 * kMiB, 1000.0 - i * 60});
    QStringList lastTen;
    for (int i = 2; i < 12; ++i) lastTen << movieName(i);

    // Uses are counted per file, not per spelling. In the dot case B gets two uses and loses one,
    // so it stays, while C's single use is taken back under another spelling and it goes. Neither
    // x nor y exists in the folder, so the paths have to be cleaned as text. In the case over the
    // cap, 610 MiB lose B, not the older A in use, and 410 remain.
    const Case cases[] = {
        {"in use and older than an hour: survives", {{A, kMiB, 7200, {A}}}, Audio::kMaxBytes, {A}, std::nullopt},
        {"600 MiB not in use, all younger than an hour: oldest out to 512 MiB", sixHundred, Audio::kMaxBytes, lastTen,
         2 * 50 * kMiB / 1000},
        {"older than an hour goes even under the cap", {{A, kMiB, 3700}, {B, kMiB, 10}}, Audio::kMaxBytes, {B},
         kMiB / 1000},
        {"nothing removed: no line", {{A, kMiB, 10}, {B, 2 * kMiB, 3500}}, Audio::kMaxBytes, {A, B}, std::nullopt},
        {"in use over the cap stays, the next oldest goes",
         {{A, 400 * kMiB, 100, {A}}, {B, 200 * kMiB, 50}, {C, 10 * kMiB, 10}},
         Audio::kMaxBytes,
         {A, C},
         200 * kMiB / 1000},
        {"used twice, done once: still in use", {{A, kMiB, 7200, {A, A}, {A}}}, Audio::kMaxBytes, {A}, std::nullopt},
        {"used twice, done twice: gone", {{A, kMiB, 7200, {A, A}, {A, A}}}, Audio::kMaxBytes, {}, kMiB / 1000},
        {"a dot and a dot-dot name the same file",
         {{A, kMiB, 7200, {QStringLiteral("./") + A}},
          {B, kMiB, 7200, {QStringLiteral("x/../") + B, QStringLiteral("./") + B}, {QStringLiteral("./x/../") + B}},
          {C, kMiB, 7200, {QStringLiteral("./") + C}, {QStringLiteral("y/../") + C}}},
         Audio::kMaxBytes,
         {A, B},
         kMiB / 1000},
        {"a part file without a use goes whatever its age; one in use stays",
         {{A + QStringLiteral(".part"), kMiB, 1}, {B + QStringLiteral(".part"), kMiB, 7200, {B + QStringLiteral(".part")}}},
         Audio::kMaxBytes,
         {B + QStringLiteral(".part")},
         kMiB / 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshFolder();
        for (const Movie& m : c.movies) {
            agedMovie(m.name, m.size, m.age);
            for (const QString& form : m.uses) Audio::liveFiles().use(inFolder(form));
            for (const QString& form : m.dones) Audio::liveFiles().done(inFolder(form));
        }
        // Made anew for each case, so a line from an earlier trim can't be counted here.
        test::JournalRecorder journal;
        const qint64 removed = Audio::trimMovies(c.maxBytes, nowSeconds());
        EXPECT_EQ(namesIn(Audio::folder()), c.left);
        const auto lines = journal.named(QStringLiteral("dropbox.trimmed"));
        if (c.kb) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].value(QStringLiteral("kb")).toLongLong(), *c.kb);
            // The returned bytes and the journal's figure have to agree after the same division.
            EXPECT_EQ(removed / 1000, *c.kb);
        } else {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(removed, 0);
        }
        // The cases reuse the names A, B and C, so leftover uses would protect the next case's
        // files. The register tells only whether a use exists, not how many, hence the loop.
        for (const Movie& m : c.movies)
            while (Audio::liveFiles().contains(inFolder(m.name))) Audio::liveFiles().done(inFolder(m.name));
    }
}

TEST(DropboxAudio, DiscardTakesTheUseBackAndRemovesTheMovie) {
    freshFolder();
    const QString path = Audio::newMovie();
    EXPECT_TRUE(path.startsWith(Audio::folder() + u'/'));
    EXPECT_TRUE(path.endsWith(QStringLiteral(".mov")));
    EXPECT_TRUE(Audio::liveFiles().contains(path));
    // Two hours old, the movie would be swept if newMovie() hadn't put its path in use.
    agedMovie(QFileInfo(path).fileName(), kMiB, 7200);
    EXPECT_EQ(Audio::trimMovies(Audio::kMaxBytes, nowSeconds()), 0) << "in use";
    EXPECT_TRUE(QFile::exists(path));
    Audio::discard(path);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(Audio::liveFiles().contains(path));
    Audio::discard(path);  // already gone: nothing happens
    EXPECT_NE(Audio::newMovie(), path);
}

TEST(DropboxAudio, LinksAreRemovedAsLinks) {
    test::TempDir outside;
    const QString target = outside.file(QStringLiteral("user.mov"));
    test::MediaFixtures::writeText(target.toStdString(), "the user's movie");

    // A link inside the folder goes; its target stays.
    freshFolder();
    ASSERT_TRUE(QFile::link(target, inFolder(A)));
    Audio::liveFiles().use(inFolder(A));  // even one named like a movie in use
    // Being in use protects movies, not links: the link goes although its path is registered.
    Audio::trimMovies(Audio::kMaxBytes, nowSeconds());
    Audio::liveFiles().done(inFolder(A));
    EXPECT_TRUE(namesIn(Audio::folder()).isEmpty());
    EXPECT_TRUE(QFile::exists(target));

    // A link in the folder's place is removed as a link and the folder made
    // again, private.
    QDir(Audio::folder()).removeRecursively();
    // The folder has to be gone first, as a link can't be made over an existing name.
    ASSERT_TRUE(QFile::link(outside.path(), Audio::folder()));
    // Asking for a new movie is what replaces the link by a real folder.
    const QString movie = Audio::newMovie();
    Audio::discard(movie);
    EXPECT_FALSE(QFileInfo(Audio::folder()).isSymLink());
    struct stat status {};
    // lstat looks at the entry itself; stat would follow a link left in place and report a folder
    // all the same.
    ASSERT_EQ(::lstat(QFile::encodeName(Audio::folder()).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // Still there, so removing the link didn't empty the folder it pointed to.
    EXPECT_TRUE(QFile::exists(target));
}

// The plan and bodies of the FFmpeg movie at `path`, as a single read fetches them.
struct Fetched {
    RA::Prepared plan;
    std::vector<RA::Range> ranges;
    // Each body belongs to the range at the same index; the writers rely on that pairing.
    std::vector<QByteArray> bodies;
};

Fetched fetched(const QString& path) {
    const auto bytes = dropbox::FileBytes::open(path);
    Fetched out;
    out.plan = RA::prepare(*bytes, Audio::kMaxBytes, {});
    out.ranges = RA::merged(out.plan.ranges(), 32'768);
    std::vector<ByteRange> asked;
    // RA::Range holds a start and an end, ByteRange a start and a length: 100 to 400 becomes {100,
    // 300}.
    for (const RA::Range& r : out.ranges) asked.push_back({r.lower, r.length()});
    out.bodies = bytes->readRanges(asked, {});
    return out;
}

TEST(DropboxAudio, APartFileIsInUseWhileItIsWritten) {
    test::TempDir dir;
    test::ffmpegMovie(dir.file(QStringLiteral("source.mp4")), false);
    const Fetched f = fetched(dir.file(QStringLiteral("source.mp4")));
    freshFolder();
    const QString movie = Audio::newMovie();
    const QString part = movie + QStringLiteral(".part");
    bool sawPart = false;
    const qint64 length = Audio::writeMovieFromCutter(
        f.plan,
        [&](std::size_t i) -> std::optional<RA::Bytes> {
            // Halfway through the chunks the part file has been begun and not yet finished, so its
            // use can be observed. If the cutter were never asked for this chunk, sawPart would
            // stay false and the test would fail.
            if (i == f.plan.chunks.size() / 2) {
                sawPart = Audio::liveFiles().contains(part) && QFile::exists(part);
                Audio::trimMovies(0, nowSeconds() + 86'400);  // over every limit: still kept
                sawPart = sawPart && QFile::exists(part);
            }
            const auto& c = f.plan.chunks[i];
            // Finds the fetched range that holds the whole chunk, its end being exclusive. For a
            // chunk at 150 of size 50 in the range 100 to 400, the bytes start at 50 in that
            // range's body.
            for (std::size_t r = 0; r < f.ranges.size(); ++r)
                if (f.ranges[r].lower <= c.offset && c.offset + c.size <= f.ranges[r].upper)
                    return RA::Bytes(reinterpret_cast<const std::uint8_t*>(f.bodies[r].constData()) +
                                         (c.offset - f.ranges[r].lower),
                                     std::size_t(c.size));
            return std::nullopt;
        },
        movie);
    EXPECT_TRUE(sawPart);
    EXPECT_FALSE(Audio::liveFiles().contains(part));
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_EQ(QFileInfo(movie).size(), length);
    Audio::discard(movie);

    // A builder's failure is the remote reader's, and leaves nothing.
    const QString broken = Audio::newMovie();
    std::vector<QByteArray> shorter = f.bodies;
    // One byte short, the last body no longer fits its range. The bodies were copied first, so f
    // stays whole.
    shorter.back().chop(1);
    try {
        Audio::writeMovie(f.plan, f.ranges, shorter, broken);
        ADD_FAILURE() << "written";
    } catch (const RA::Failure& e) {
        EXPECT_EQ(e, RA::Failure::corrupt(QStringLiteral("chunk size")));
    }
    EXPECT_FALSE(QFile::exists(broken));
    EXPECT_FALSE(QFile::exists(broken + QStringLiteral(".part")));
    EXPECT_FALSE(Audio::liveFiles().contains(broken + QStringLiteral(".part")));
    // No file was written, but newMovie() gave the path a use that still has to be taken back.
    Audio::discard(broken);
}

TEST(DropboxAudioFile, TheLastOwnerDiscardsTheMovie) {
    test::TempDir dir;
    test::ffmpegMovie(dir.file(QStringLiteral("source.mp4")), false);
    const Fetched f = fetched(dir.file(QStringLiteral("source.mp4")));
    freshFolder();
    const QString movie = Audio::newMovie();
    Audio::writeMovie(f.plan, f.ranges, f.bodies, movie);

    auto first = std::make_shared<dropbox::DropboxAudioFile>(movie);
    // Held through the base type, the movie still belongs to both pointers, and dropping the first
    // must change nothing.
    std::shared_ptr<WindowReader::Asset> second = first;
    EXPECT_TRUE(first->loadAudioTrack({}));
    EXPECT_NEAR(first->loadSeconds({}), 1.5, 0.1);
    first.reset();
    EXPECT_TRUE(QFile::exists(movie));
    EXPECT_TRUE(Audio::liveFiles().contains(movie));
    // A cap of 0 and a clock one day ahead would sweep any movie without a use.
    EXPECT_EQ(Audio::trimMovies(0, nowSeconds() + 86'400), 0);
    // The last owner lets go through the base pointer, and the file and its use both have to be
    // gone at once.
    second.reset();
    EXPECT_FALSE(QFile::exists(movie));
    EXPECT_FALSE(Audio::liveFiles().contains(movie));
}

}  // namespace sonark::dropbox_audio_test
