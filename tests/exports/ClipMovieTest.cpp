#include "exports/ClipMovie.h"

#include "exports/ExportTemp.h"
#include "core/FileNames.h"
#include "foundation/concurrency/CancellationError.h"
#include "media/MediaError.h"
#include "media/VideoFacts.h"
#include "media/testing/MediaFixtures.h"
#include "media/testing/TheoraFixture.h"

#include "support/JournalRecorder.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <stop_token>
#include <unistd.h>

using namespace sonark;
using ClipExporter::Preset;

namespace clip_movie_test {

// 2024-05-03 21:30:00 UTC.
constexpr double filmedAt = 1714771800;

// What the folder holds beside the marker that makes it ours.
QStringList entriesOf(const QString& folder) {
    // Hidden and System are listed too, so a dot file or a dangling link left by a failed export
    // counts as an entry.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.removeAll(QStringLiteral(".sonark-folder"));
    return names;
}

// The order of the fields matters: temp takes its path from dir, so dir must be built first, and
// it is destroyed last.
struct MovieScene {
    test::TempDir dir;
    ExportTemp temp{dir.file(QStringLiteral("cache/Sonark/Export"))};
    QString folder() { return *temp.exportTempFolder(); }

    QString h264Movie() {
        const QString path = dir.file(QStringLiteral("IMG_0042.MOV"));
        // Written at the first call and reused after that, so a test can ask for the path again
        // without making the movie twice. It lasts 6 seconds, which leaves the cuts up to second 4
        // inside it.
        if (!QFileInfo::exists(path)) {
            test::MediaFixtures::MovieLayout m;
            m.seconds = 6;
            m.sound = test::MediaFixtures::tone(440, 6, 44100, 2);
            test::MediaFixtures::writeVideo(path.toStdString(), m);
        }
        return path;
    }
    QString theoraMovie() {
        const QString path = dir.file(QStringLiteral("old.ogv"));
        if (!QFileInfo::exists(path)) test::writeTheoraMovie(path.toStdString(), 4);
        return path;
    }
};

TEST(ClipMovie, APlayableMovieIsCopiedIntoTheExportFolder) {
    MovieScene scene;
    test::JournalRecorder journal;
    // The empty token at the end can never be stopped, and with no cutter passed the real one
    // runs.
    const QString made = ClipExporter::exportMovie(scene.temp, scene.h264Movie(), {1, 4}, QStringLiteral("Low Tide.mov"),
                                                   filmedAt, false, ClipExporter::standardPresets, {});
    EXPECT_EQ(made, scene.folder() + QStringLiteral("/Low Tide.mov"));
    const VideoFacts facts = VideoFacts::read(made.toStdString());
    EXPECT_EQ(facts.codec, "avc1");
    // From second 1 to second 4 makes 3 seconds, give or take 0.05.
    EXPECT_NEAR(facts.duration, 3, 0.05);
    const auto lines = journal.named(QStringLiteral("clip.movie"));
    // An assertion that ends the test, because lines[0] is read next and must exist.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value(QStringLiteral("result")).toString(), u"done");
    EXPECT_EQ(lines[0].value(QStringLiteral("preset")).toString(), u"passthrough");
}

// A movie named on another system (a Latin-1 byte, not UTF-8) is cut too.
TEST(ClipMovie, AMovieWhoseNameIsNotUtf8IsCut) {
    MovieScene scene;
    const QString input = scene.dir.file(fromFileSystemName("Caf\xE9.MOV"));
    // A hard link gives the same movie a second name without writing it again. The name goes
    // through fileSystemName, so the link is made under the bytes that input stands for.
    ASSERT_EQ(::link(fileSystemName(scene.h264Movie()).constData(), fileSystemName(input).constData()), 0);
    const QString made = ClipExporter::exportMovie(scene.temp, input, {1, 4}, QStringLiteral("Low Tide.mov"), filmedAt,
                                                   false, ClipExporter::standardPresets, {});
    EXPECT_NEAR(VideoFacts::read(made.toStdString()).duration, 3, 0.05);
}

TEST(ClipMovie, WhatPlayersRefuseIsEncodedAgain) {
    MovieScene scene;
    test::JournalRecorder journal;
    // No filming time is given here: nullopt must be accepted as well as a number.
    const QString made = ClipExporter::exportMovie(scene.temp, scene.theoraMovie(), {1, 3}, QStringLiteral("old.mov"),
                                                   std::nullopt, false, ClipExporter::standardPresets, {});
    const VideoFacts facts = VideoFacts::read(made.toStdString());
    EXPECT_EQ(facts.codec, "avc1");
    EXPECT_TRUE(facts.hasAudio);
    EXPECT_NEAR(facts.duration, 2, 0.05);
    const auto lines = journal.named(QStringLiteral("clip.movie"));
    ASSERT_EQ(lines.size(), 1u);
    // One line covers both tries: preset names the one that wrote the movie, and failed starts
    // with the one that was refused before it.
    EXPECT_EQ(lines[0].value(QStringLiteral("preset")).toString(), u"highestQuality");
    EXPECT_TRUE(lines[0].value(QStringLiteral("failed")).toString().startsWith(u"passthrough:Media.23"));
}

// The cut stood in for: each try writes a few bytes, then ends as its row says.
TEST(ClipMovie, FailedTriesLeaveNothingAndEndInTheRightError) {
    enum class End { writes, fails, stops };
    const struct {
        const char* what;
        End passthrough;
        End reencode;
        bool cancelled;  // else the file error, unless it was written
        bool written;
    } cases[] = {
        {"the copy fails, the re-encode writes", End::fails, End::writes, false, true},
        {"both fail", End::fails, End::fails, false, false},
        {"stopped during the re-encode", End::fails, End::stops, true, false},
        {"stopped during the copy", End::stops, End::writes, true, false},
    };
    for (const auto& c : cases) {
        // A new scene for each row, so a file made by one row can't be counted in the folder of
        // the next.
        MovieScene scene;
        std::stop_source stop;
        QStringList tries;
        qint64 leftAtSecondTry = -1;  // bytes at the target when the re-encode begins
        // Replaces the real cut and records what it was asked. It writes to r.output before it
        // fails, so there is something to clean up.
        const ClipExporter::MovieCutter cutter = [&](const MovieCut::Request& r, std::stop_token) {
            const bool copy = r.way == MovieCut::Way::passthrough;
            // QFileInfo gives size 0 for a file that doesn't exist, so 0 means gone or empty,
            // while a copy left in place would give the 7 bytes of "partial".
            if (!copy) leftAtSecondTry = QFileInfo(QString::fromStdString(r.output)).size();
            tries << (copy ? QStringLiteral("copy") : QStringLiteral("encode"));
            QFile out(QString::fromStdString(r.output));
            if (!out.open(QIODevice::WriteOnly) || out.write("partial") != 7) throw MediaError(MediaCode::writeFailed, "write");
            out.close();
            switch (copy ? c.passthrough : c.reencode) {
            case End::writes: return MovieCut::Written{};
            case End::fails: throw MediaError(MediaCode::badArgument, "no copy");
            case End::stops:
                // The stop is requested before the throw, so the exporter finds the token stopped
                // when the error reaches it. That is what separates a cancelled export from one
                // that failed.
                stop.request_stop();
                throw MediaError(MediaCode::interrupted, "stopped");
            }
            return MovieCut::Written{};
        };
        const auto run = [&] {
            return ClipExporter::exportMovie(scene.temp, QStringLiteral("/any.mov"), {10, 40}, QStringLiteral("Clip.mov"),
                                             filmedAt, false, ClipExporter::standardPresets, stop.get_token(), cutter);
        };
        if (c.written) {
            EXPECT_EQ(run(), scene.folder() + QStringLiteral("/Clip.mov")) << c.what;
            EXPECT_EQ(entriesOf(scene.folder()), QStringList{QStringLiteral("Clip.mov")}) << c.what;
        } else if (c.cancelled) {
            EXPECT_THROW(run(), CancellationError) << c.what;
            EXPECT_EQ(entriesOf(scene.folder()), QStringList{}) << c.what;
        } else {
            try {
                run();
                // Reached only when run() returns without throwing.
                ADD_FAILURE() << c.what;
            } catch (const ClipExporter::MovieWriteFailed& e) {
                // Both tries threw badArgument, yet the caller gets the general file error and its
                // text for the user, not the media error.
                EXPECT_EQ(e.code(), "fileWriteUnknown");
                EXPECT_EQ(e.userText(), "The file couldn\u2019t be saved.");
            }
            EXPECT_EQ(entriesOf(scene.folder()), QStringList{}) << c.what;
        }
        // Checked only when there was a second try. In the last row the copy is stopped, so
        // leftAtSecondTry is still -1.
        if (tries.size() > 1) {
            EXPECT_EQ(leftAtSecondTry, 0) << c.what << ": the failed copy was left behind";
        }
        // The row would let the re-encode succeed, so a second entry in tries would mean that the
        // export went on after the stop.
        if (c.passthrough == End::stops) {
            EXPECT_EQ(tries, QStringList{QStringLiteral("copy")}) << c.what;
        }
    }
}

TEST(ClipMovie, AStopBeforeTheCallWritesNothing) {
    MovieScene scene;
    std::stop_source stop;
    // Stopped before the token is handed over, so the export must notice it without help from the
    // cutter.
    stop.request_stop();
    bool cut = false;
    EXPECT_THROW(ClipExporter::exportMovie(scene.temp, scene.h264Movie(), {1, 2}, QStringLiteral("Clip.mov"), std::nullopt,
                                           false, ClipExporter::standardPresets, stop.get_token(),
                                           [&](const MovieCut::Request&, std::stop_token) {
                                               cut = true;
                                               return MovieCut::Written{};
                                           }),
                 CancellationError);
    // The exception alone could also come after a cut; the flag shows that the cutter wasn't
    // called.
    EXPECT_FALSE(cut);
    EXPECT_EQ(entriesOf(scene.folder()), QStringList{});
}

TEST(ClipMovie, TheRangeIsTakenToASixHundredthOfASecond) {
    MovieScene scene;
    MovieCut::Request seen;
    // In steps of 1/600 second, 10.0004 is 6000.24 steps and goes to 6000, which is 10 seconds;
    // 39.9996 is 23999.76 steps and goes to 24000, which is 40. With highestQuality as the only
    // preset, the first request is already a re-encode.
    ClipExporter::exportMovie(scene.temp, QStringLiteral("/any.mov"), {10.0004, 39.9996}, QStringLiteral("Clip.mov"),
                              filmedAt, true, {Preset::highestQuality}, {}, [&](const MovieCut::Request& r, std::stop_token) {
                                  // Copied out, since the reference is good only during the call.
                                  seen = r;
                                  return MovieCut::Written{};
                              });
    EXPECT_DOUBLE_EQ(seen.start, 10);
    EXPECT_DOUBLE_EQ(seen.end, 40);
    EXPECT_EQ(seen.way, MovieCut::Way::reencode);
    EXPECT_EQ(seen.filmed, filmedAt);
}

}  // namespace clip_movie_test
