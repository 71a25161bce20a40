// Cutting a moment through a byte source: which reads the cutter makes for
// each layout, which movies it refuses and when, the file it leaves (its
// name, length, holes and owner), the sliding window of sample reads and
// what a failing read does to the others, and the sweep of old moments.
#include "MomentTestKit.h"

#include "core/DropboxMomentFailure.h"
#include "core/FileNames.h"
#include "dropbox/moments/DropboxMomentCutter.h"
#include "foundation/concurrency/Clock.h"
#include "media/movie/MovieIndex.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::moment_cutter_test {
namespace {

using namespace test;
using dropbox::DropboxMomentCutter;
using Moment = DropboxMoment::Failure;
using Moof = MomentShape::Moof;

// Either cut is set and failure is empty, or cut is empty and failure holds the text.
struct Outcome {
    std::optional<MomentCut> cut;
    std::string failure;  // the failure's text, empty on success
};

// Cuts into the moments folder, with a stop token that never fires. Any standard exception becomes
// its what() text, so that a table can put successes and failures side by side; the tables compare
// it with userText(), so the two must agree.
Outcome cutOf(DropboxMomentCutter& cutter, ByteSource& source, double start, double duration, int lanes = 8,
              const QString& name = QStringLiteral("video.mov")) {
    try {
        return {cutter.cut(source, name, lanes, std::nullopt, start, duration, {}), {}};
    } catch (const std::exception& e) {
        return {std::nullopt, e.what()};
    }
}

// Hidden and system entries count as well, so a leftover under an odd name shows up. A folder that
// doesn't exist gives an empty list, just as an empty folder does.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The reads after the first `headAndBoxes`, in file order (they run side by
// side, so they are asked in any order).
std::vector<ByteRange> sampleReads(const std::vector<ByteRange>& reads, qint64 headAndBoxes) {
    // The clamp keeps the start inside the list: a cut that made fewer reads than expected gives
    // an empty result and not an iterator past the end.
    std::vector<ByteRange> out(reads.begin() + std::min<qint64>(headAndBoxes, qint64(reads.size())), reads.end());
    std::sort(out.begin(), out.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    return out;
}

// The sample ranges the index gives for a window, as reads.
std::vector<ByteRange> indexRanges(const MomentMovie& movie, double from, double to) {
    // The whole moov box goes to the index reader, header included, which is why 8 is given as the
    // length of its header. The expected ranges thus come from the index itself and not from the
    // cutter.
    const QByteArray moov = movie.bytesAt({movie.moovAt, movie.moovSize});
    const RemoteAudio::Bytes bytes(reinterpret_cast<const std::uint8_t*>(moov.constData()), std::size_t(moov.size()));
    std::vector<ByteRange> out;
    for (const RemoteAudio::Range& r : MovieIndex::sampleRanges(bytes, 8, movie.length, false, from, to))
        out.push_back({r.lower, r.length()});
    return out;
}

qint64 totalOf(const std::vector<ByteRange>& ranges) {
    qint64 sum = 0;
    for (const ByteRange& r : ranges) sum += r.length;
    return sum;
}

// Sets both the access and the modification time to age seconds before now; a negative age puts
// them in the future. The time is split into whole seconds and nanoseconds: 1.5 becomes 1 s and
// 500,000,000 ns. Links aren't followed, so a link gets an age of its own and its target keeps its
// time.
void setAge(const QString& path, double now, double age) {
    const double when = now - age;
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(when);
    times[0].tv_nsec = times[1].tv_nsec = long((when - double(time_t(when))) * 1e9);
    ASSERT_EQ(::utimensat(AT_FDCWD, fileSystemName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The file is closed on return, so a setAge after it isn't undone by a late write. A failed
// assertion leaves only this helper: the test is marked failed but runs on.
void writeFile(const QString& path, const QByteArray& bytes = "x") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The order of the members matters: folder is made from dir, and cutter from folder. On the way
// out the cutter goes first and the directory last.
struct Scene {
    TempDir dir;
    QString folder = dir.file(QStringLiteral("Dropbox Moments"));
    DropboxMomentCutter cutter{folder};
};

// The reads of each layout: the head, a 16-byte header for each top-level
// box beyond it, the non-mdat boxes beyond it, then the window's samples.
TEST(MomentCutter, ReadsAndRefusalsByLayout) {
    struct Case {
        const char* what;
        MomentShape shape;
        double start = 3, duration = 1;
        std::string failure;  // empty: the cut succeeds
        // The reads before the samples; the samples must be the window's.
        std::function<std::vector<ByteRange>(const MomentMovie&)> boxReads;
    };
    // A billion bytes of hole put the moov far beyond the 65,536-byte head, so it takes a read for
    // its header and another for its body.
    const auto moovLastFar = [] {
        MomentShape s;
        s.holes = 1'000'000'000;
        return s;
    }();
    const auto acrossHead = [] {
        MomentShape s;
        // 28 bytes come before the samples, then 10 samples of 1000 bytes and 55,408 bytes of
        // hole: the moov starts at 65,436.
        s.holes = 65'436 - 28 - 10 * 1000;  // the moov starts 100 bytes before the head's end
        return s;
    }();
    // The ftyp, mdat and moov count too, so 61 free boxes make 64 in all, the most that is
    // accepted, and 62 make 65.
    const auto withFree = [](int n) {
        MomentShape s;
        s.freeBoxes = n;
        return s;
    };
    const auto withMoof = [](Moof where, bool moovFirst) {
        MomentShape s;
        s.moof = where;
        s.moovFirst = moovFirst;
        return s;
    };
    // The 200,000 bytes of hole keep the moov outside the head, so its size is first learned from
    // the 16-byte header read.
    const auto moovOf = [](qint64 size) {
        MomentShape s;
        s.holes = 200'000;
        s.moovSize = size;
        return s;
    };
    // A movie shorter than the head is asked for only up to its length.
    const auto headOnly = [](const MomentMovie& m) { return std::vector<ByteRange>{{0, std::min(m.length, 65'536LL)}}; };
    // For an index that is too large: its size is known from the header, so the refusal must come
    // before the moov itself is fetched.
    const auto headerOnly = [](const MomentMovie& m) {
        return std::vector<ByteRange>{{0, 65'536}, {m.moovAt, 16}};
    };
    const auto headerAndMoov = [](const MomentMovie& m) {
        return std::vector<ByteRange>{{0, 65'536}, {m.moovAt, 16}, {m.moovAt, m.moovSize}};
    };
    const std::string tooManyBoxes = Moment::unsupported("too many boxes").userText();
    const std::string fragmented = Moment::fragmented().userText();
    // Each limit has a case on either side: 64 and 65 boxes, 50,331,648 bytes of moov and one
    // more. The layouts with a moof are refused from the head alone, wherever the moof lies.
    const Case cases[] = {
        {"fast start", MomentShape{.moovFirst = true}, 3, 1, "", headOnly},
        {"ftyp, a large mdat, moov", moovLastFar, 3, 1, "", headerAndMoov},
        {"moov across the head's end", acrossHead, 3, 1, "",
         [](const MomentMovie& m) {
             // The moov's first 100 bytes are already in the head, its header among them. No
             // header read is needed, and the one read left starts at 65,536 and takes the moov's
             // size less 100 bytes.
             return std::vector<ByteRange>{{0, 65'536}, {65'536, m.moovAt + m.moovSize - 65'536}};
         }},
        {"a moment at 1 s starts at 0", MomentShape{.gap = 100'000, .moovFirst = true}, 1, 1, "", headOnly},
        // The last box's first 16 bytes are not all in the head: its header is read.
        {"64 boxes", withFree(61), 3, 1, "",
         [](const MomentMovie& m) { return std::vector<ByteRange>{{0, m.length}, {m.length - 8, 8}}; }},
        {"65 boxes", withFree(62), 3, 1, tooManyBoxes, headOnly},
        {"moof before a moov", withMoof(Moof::beforeMoov, true), 3, 1, fragmented, headOnly},
        {"moof after a whole moov", withMoof(Moof::atEnd, true), 3, 1, fragmented, headOnly},
        {"moof after a moov last", withMoof(Moof::atEnd, false), 3, 1, fragmented, headOnly},
        {"moov of 48 MiB", moovOf(50'331'648), 3, 1, "", headerAndMoov},
        {"moov of 48 MiB and a byte", moovOf(50'331'649), 3, 1, Moment::unsupported("index 50 MB").userText(),
         headerOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        const MomentMovie movie = momentMovie(c.shape);
        const auto source = movie.source();
        const Outcome outcome = cutOf(scene.cutter, *source, c.start, c.duration);
        const std::vector<ByteRange> reads = source->reads();
        const std::vector<ByteRange> boxes = c.boxReads(movie);
        // Must hold before the next line, which steps that many reads into the list.
        ASSERT_GE(reads.size(), boxes.size());
        EXPECT_EQ(std::vector<ByteRange>(reads.begin(), reads.begin() + qsizetype(boxes.size())), boxes);
        if (!c.failure.empty()) {
            EXPECT_EQ(outcome.failure, c.failure);
            // A refusal comes after exactly the box reads listed, and neither a finished file nor
            // a partial one stays in the folder.
            EXPECT_EQ(reads.size(), boxes.size()) << "no sample is read";
            EXPECT_TRUE(entriesOf(scene.folder).isEmpty()) << entriesOf(scene.folder).join(u' ').toStdString();
            continue;
        }
        ASSERT_TRUE(outcome.cut) << outcome.failure;
        // The window reaches 2 s beyond the moment on both sides: a start of 3 and a duration of 1
        // give 1 s to 6 s, and a start of 1 gives -1 s to 4 s.
        const std::vector<ByteRange> samples = indexRanges(movie, c.start - 2, c.start + c.duration + 2);
        EXPECT_EQ(sampleReads(reads, qint64(boxes.size())), samples);
        // The expected bytesRead is the head, the moov bytes fetched and the samples. A read of 16
        // bytes or less is a box header and is taken off again, also the 8-byte one at the end of
        // the 64-box movie.
        qint64 received = totalOf(reads);
        for (const ByteRange& r : boxes)
            if (r.length <= 16) received -= r.length;  // box headers are not counted
        EXPECT_EQ(outcome.cut->bytesRead, received);
        // Every byte read lies at its own offset in a file of the source's length.
        QFile file(outcome.cut->file);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The length is the source's even with a billion bytes never fetched. Only the ranges that
        // were read are compared, because the rest of the file holds no movie data.
        EXPECT_EQ(file.size(), movie.length);
        for (const ByteRange& r : reads) {
            ASSERT_TRUE(file.seek(r.offset));
            EXPECT_TRUE(file.read(r.length) == movie.bytesAt(r)) << r.offset;
        }
    }
}

TEST(MomentCutter, AWindowThatStartsBeforeTheMovieStartsAtItsFirstSample) {
    Scene scene;
    const MomentMovie movie = momentMovie({.gap = 100'000, .moovFirst = true});
    const auto source = movie.source();
    ASSERT_TRUE(cutOf(scene.cutter, *source, 1, 1).cut);
    // The moov comes first, so the head is the only read before the samples. With the gap set,
    // each sample is a read of its own, and counting reads counts samples.
    const std::vector<ByteRange> samples = sampleReads(source->reads(), 1);
    // The window would run from -1 s to 4 s. Samples lie one second apart, so those at 0, 1, 2, 3
    // and 4 remain, the one on the window's end included.
    ASSERT_EQ(samples.size(), 5u);  // 0 s to 4 s
    EXPECT_EQ(samples.front(), movie.samples[0]);
}

// Sample ranges are held to 1,500,000,000 bytes: exactly that many are
// fetched (the source is asked for them), one more is refused before any.
TEST(MomentCutter, TheLimitOfSampleBytes) {
    struct Case {
        std::uint32_t size;
        std::string failure;
    };
    // The first case gets as far as asking for the sample, and the source fails that read on
    // purpose: its text proves that the limit let the size through, without moving 1.5 GB. The
    // second must fail with the cutter's own text instead.
    const Case cases[] = {
        {1'500'000'000u, "The test read failed."},
        {1'500'000'001u, Moment::tooBig(1'500'000'001).userText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Scene scene;
        const MomentMovie movie = momentMovie({.samples = 1, .sampleSize = c.size, .patterned = false});
        const auto counting = movie.source();
        HoldingBytes source(counting, movie.samples[0].offset, movie.samples[0].offset);
        const Outcome outcome = cutOf(scene.cutter, source, 0, 0.5);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_TRUE(entriesOf(scene.folder).isEmpty());
    }
    // The size is shown in whole millions of bytes, so the one byte over the limit doesn't appear.
    EXPECT_NE(Moment::tooBig(1'500'000'001).userText().find("1500 MB"), std::string::npos);
}

// The source is not asked for anything below 17 bytes, and the sweep waits
// until the length is known to be a movie's.
TEST(MomentCutter, ASourceTooShortIsNoMovieBeforeAnyRead) {
    for (const qint64 length : {16LL, 17LL}) {
        SCOPED_TRACE(length);
        Scene scene;
        // The cut sweeps by the real clock, so the old file's age has to be counted from the real
        // time too.
        const double now = Clock::shared()->wall();
        QDir().mkpath(scene.folder);
        const QString old = scene.folder + QStringLiteral("/OLD.mov");
        writeFile(old);
        // Two hours is past the hour that the sweep allows, so the file's fate tells whether the
        // sweep ran.
        setAge(old, now, 7200);
        CountingBytes source(QByteArray(length, '\0'));
        EXPECT_EQ(cutOf(scene.cutter, source, 3, 1).failure, Moment::notMovie().userText());
        if (length == 16) {
            EXPECT_TRUE(source.reads().empty());
            EXPECT_TRUE(QFileInfo::exists(old)) << "not swept";
        } else {
            // At 17 bytes the cutter goes on: it sweeps, reads the whole source as its head, finds
            // no movie there and refuses with the same text as for 16.
            EXPECT_EQ(source.reads(), (std::vector<ByteRange>{{0, 17}}));
            EXPECT_FALSE(QFileInfo::exists(old)) << "swept";
        }
    }
}

TEST(MomentCutter, TheFileItsNameAndItsOwner) {
    // The name is an upper-case UUID, a dot and the extension; nothing of the video's own name but
    // the extension gets into it.
    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\."));
    struct Case {
        const char* name;
        const char* extension;
    };
    // The part after the last dot is kept with its case as given: "MP4" stays "MP4", and
    // "a.tar.gz" gives "gz". It becomes "mov" when it is missing, empty, nine letters long, or
    // holds anything but plain ASCII letters and digits.
    const Case cases[] = {
        {"video", "mov"},         {"video.MP4", "MP4"},        {"clip.m4v", "m4v"},
        {"a.tar.gz", "gz"},       {"long.abcdefghi", "mov"},   {"odd.m-v", "mov"},
        {"dots.", "mov"},         {"été.mp4", "mp4"},          {"x.ab\xc3\xa9", "mov"},
    };
    Scene scene;
    const MomentMovie movie = momentMovie({.moovFirst = true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = movie.source();
        const Outcome outcome = cutOf(scene.cutter, *source, 3, 1, 8, QString::fromUtf8(c.name));
        ASSERT_TRUE(outcome.cut) << outcome.failure;
        const QFileInfo info(outcome.cut->file);
        EXPECT_EQ(info.path(), scene.folder);
        EXPECT_TRUE(uuid.match(info.fileName()).hasMatch()) << info.fileName().toStdString();
        // The UUID has 36 characters and the dot is one more, so "video.MP4" gives a name of 40.
        // The expected extensions are ASCII, so their bytes and characters count the same.
        EXPECT_EQ(info.fileName().size(), 37 + qsizetype(std::strlen(c.extension)));
        EXPECT_EQ(info.suffix(), QString::fromUtf8(c.extension));
        EXPECT_EQ(info.size(), movie.length);
        struct stat st {};
        ASSERT_EQ(::stat(fileSystemName(outcome.cut->file).constData(), &st), 0);
        // Only the user who made the cut may read or write the file.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    // Two cuts of one moment are two files; each goes with its last holder.
    const auto a = movie.source();
    const auto b = movie.source();
    Outcome first = cutOf(scene.cutter, *a, 3, 1);
    Outcome second = cutOf(scene.cutter, *b, 3, 1);
    ASSERT_TRUE(first.cut && second.cut);
    EXPECT_NE(first.cut->file, second.cut->file);
    ASSERT_TRUE(first.cut->holder);
    // A second holder of the same file: dropping the cut on the next line leaves this one as the
    // last, and the file must outlive the cut.
    std::shared_ptr<DropboxMomentFile> kept = first.cut->holder;
    first.cut.reset();
    // The path is copied out now, because kept can't be asked for it after its reset.
    const QString gone = kept->file();
    EXPECT_TRUE(QFileInfo::exists(gone));
    kept.reset();
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(QFileInfo::exists(second.cut->file));
}

// The caller's folder takes the file; the sweep still cleans the moments folder.
TEST(MomentCutter, ACallersFolder) {
    Scene scene;
    const QString mine = scene.dir.file(QStringLiteral("mine"));
    QDir().mkpath(mine);
    const MomentMovie movie = momentMovie({.moovFirst = true});
    const auto source = movie.source();
    // Called directly, since cutOf gives no folder of its own and would put the file in the
    // moments folder.
    const MomentCut cut = scene.cutter.cut(*source, QStringLiteral("v.mp4"), 2, mine, 3, 1, {});
    EXPECT_EQ(QFileInfo(cut.file).path(), mine);
    EXPECT_TRUE(entriesOf(scene.folder).isEmpty());
}

TEST(MomentCutter, APictureAtATime) {
    struct Case {
        const char* what;
        double at;
        std::optional<double> shown;  // none: no picture there
    };
    // The picture shown is the sample at or before the time asked for: 4.5 gives 4.0. A time past
    // the end gives the last of the ten samples, at 9 s.
    const Case cases[] = {{"inside", 4.5, 4.0}, {"at a sample", 3, 3.0}, {"past the end", 50, 9.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        const MomentMovie movie = momentMovie({.gap = 100'000, .moovFirst = true});
        const auto source = movie.source();
        // Goes in as the time asked for and comes back as the time of the picture that was cut.
        double frame = c.at;
        const MomentCut cut = scene.cutter.cutAt(*source, QStringLiteral("v.mov"), 1, std::nullopt, c.at, frame, {});
        EXPECT_DOUBLE_EQ(frame, *c.shown);
        const std::vector<ByteRange> samples = sampleReads(source->reads(), 1);
        // Samples are a second apart, so the time shown is also the sample's index: 4.0 is
        // samples[4]. It is the only sample read, with no 2 s margin around it.
        EXPECT_EQ(samples, (std::vector<ByteRange>{movie.samples[std::size_t(*c.shown)]}));
        // The head of 65,536 bytes and one sample of 1000 make 66,536.
        EXPECT_EQ(cut.bytesRead, 65'536 + 1000);
    }
    // A movie with sound only has no picture to cut.
    Scene scene;
    HandMoov::Trak sound;
    // The sound's data starts at 28: the ftyp takes 20 bytes and the mdat's header 8. The mdat's
    // size of 108 below is that header and 100 bytes of data.
    sound.stco = std::vector<std::uint64_t>{28};
    const QByteArray moov = qbytes(HandMoov::moov({HandMoov::trak(sound)}));
    const QByteArray file = qbytes(ftypBox()) + be32Bytes(108) + QByteArray("mdat") + QByteArray(100, 'a') + moov;
    CountingBytes source(file);
    double frame = 1;
    // The inner catch checks which failure came and throws it on, so that the outer check still
    // sees its type.
    EXPECT_THROW(
        {
            try {
                scene.cutter.cutAt(source, QStringLiteral("v.m4a"), 1, std::nullopt, 0.5, frame, {});
            } catch (const Moment& f) {
                EXPECT_EQ(f, Moment::notMovie());
                throw;
            }
        },
        Moment);
    EXPECT_TRUE(entriesOf(scene.folder).isEmpty());
}

// At most `lanes` sample reads run at once; each lands at its own offset
// whatever the order they complete in.
TEST(MomentCutter, TheWindowOfReads) {
    // Zero lanes must work as one, or the cut would never read a sample.
    for (const int lanes : {0, 1, 3, 8}) {
        SCOPED_TRACE(lanes);
        Scene scene;
        const MomentMovie movie = momentMovie({.samples = 30, .gap = 100'000, .moovFirst = true});
        const auto counting = movie.source();
        // No read fails here. The 2 ms that each sample read takes let reads overlap, so that too
        // many at once would show.
        HoldingBytes source(counting, std::nullopt, movie.samples[0].offset, std::chrono::milliseconds(2));
        const Outcome outcome = cutOf(scene.cutter, source, 5, 20, lanes);
        ASSERT_TRUE(outcome.cut) << outcome.failure;
        EXPECT_LE(source.most(), std::max(lanes, 1));
        const std::vector<ByteRange> samples = sampleReads(counting->reads(), 1);
        // From 5 - 2 = 3 s to 5 + 20 + 2 = 27 s, both ends included, is 25 samples; the movie's 30
        // cover the whole window.
        EXPECT_EQ(samples.size(), 25u);  // 3 s to 27 s
        QFile file(outcome.cut->file);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const ByteRange& r : samples) {
            ASSERT_TRUE(file.seek(r.offset));
            EXPECT_TRUE(file.read(r.length) == movie.bytesAt(r)) << r.offset;
        }
    }
}

// The third range fails: the reads still running see the stop and are
// awaited before the failure comes back unchanged, and no file is left.
TEST(MomentCutter, AFailingReadStopsTheOthers) {
    for (const int lanes : {1, 3, 8}) {
        SCOPED_TRACE(lanes);
        Scene scene;
        const MomentMovie movie = momentMovie({.samples = 30, .gap = 100'000, .moovFirst = true});
        // The window starts at 3 s: its third range is sample 5. With more
        // than two lanes it fails once a later read is under way.
        HoldingBytes source(movie.source(), movie.samples[5].offset, movie.samples[0].offset,
                            std::chrono::milliseconds(0), lanes > 2 ? 1 : 0);
        const Outcome outcome = cutOf(scene.cutter, source, 5, 20, lanes);
        EXPECT_EQ(outcome.failure, "The test read failed.");
        // The source is a local of this loop, so a read still running after the cut returned would
        // use it after its end.
        EXPECT_EQ(source.running(), 0) << "every read was awaited";
        EXPECT_EQ(source.sawStop(), source.held()) << "every read held saw the stop";
        // With one lane no later read is under way when the failure comes, so none needs to have
        // been held.
        if (lanes > 2) {
            EXPECT_GE(source.held(), 1);
        }
        EXPECT_LE(source.most(), lanes);
        EXPECT_TRUE(entriesOf(scene.folder).isEmpty());
    }
}

TEST(MomentCutter, AStoppedCutLeavesNoFile) {
    Scene scene;
    const MomentMovie movie = momentMovie({.samples = 30, .gap = 100'000, .moovFirst = true});
    // No read begins one byte before sample 3, so none fails, and the cut can end only by the
    // stop.
    HoldingBytes source(movie.source(), movie.samples[3].offset - 1, movie.samples[0].offset);
    std::stop_source stop;
    // The 50 ms give the cut time to get its reads under way before the stop comes.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request_stop();
    });
    // A failed expectation doesn't leave the test, so the join below is always reached; destroying
    // a thread that wasn't joined would end the program.
    EXPECT_THROW(scene.cutter.cut(source, QStringLiteral("v.mov"), 4, std::nullopt, 5, 20, stop.get_token()),
                 CancellationError);
    stopper.join();
    EXPECT_EQ(source.running(), 0);
    EXPECT_TRUE(entriesOf(scene.folder).isEmpty());
}

TEST(MomentCutter, TheSweep) {
    Scene scene;
    // A fixed time handed to the sweep, with every age set from it, so that the real clock plays
    // no part and one second decides each case.
    const double now = 2'000'000'000;
    // The entries are written straight into this folder, so it has to exist from here on.
    const QString folder = scene.cutter.momentsFolder();
    const QString outside = scene.dir.file(QStringLiteral("target.mov"));
    writeFile(outside, "keep me");
    struct Entry {
        const char* name;
        enum Kind { file, link, folder } kind;
        double age;
        bool stays;
    };
    // The limit is one hour: 3601 s goes and 3599 s stays. C and D point at the same target and
    // yet only C goes, so the age that counts is the link's own. A folder stays however old it is,
    // and so does a file dated in the future.
    const Entry entries[] = {
        {"A.mov", Entry::file, 3601, false},  {"B.mov", Entry::file, 3599, true},
        {"C.mov", Entry::link, 3601, false},  {"D.mov", Entry::link, 10, true},
        {"E", Entry::folder, 7200, true},     {"F.mp4", Entry::file, -60, true},
    };
    for (const Entry& e : entries) {
        const QString path = folder + u'/' + QString::fromUtf8(e.name);
        if (e.kind == Entry::file) writeFile(path);
        if (e.kind == Entry::link) {
            ASSERT_TRUE(QFile::link(outside, path));
        }
        if (e.kind == Entry::folder) {
            ASSERT_TRUE(QDir().mkpath(path));
        }
        // Set last, because writing the file or making the link gives it the present time.
        setAge(path, now, e.age);
    }
    scene.cutter.sweep(now);
    for (const Entry& e : entries) {
        struct stat st {};
        const QString path = folder + u'/' + QString::fromUtf8(e.name);
        // lstat looks at the link itself, so the answer doesn't depend on whether its target
        // exists.
        EXPECT_EQ(::lstat(fileSystemName(path).constData(), &st) == 0, e.stays) << e.name;
    }
    EXPECT_EQ(fileBytes(outside), QByteArray("keep me")) << "a link goes as a link";
}

}  // namespace
}  // namespace sonark::moment_cutter_test
