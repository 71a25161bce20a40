/*
 * Drives AppModel::exportMarkers with a reader supplied by each test in place of real video
 * probing, then checks which files were read, what progress was told and which sources count as
 * being on this computer. The first fixture writes small files to a temp folder, puts finds into
 * model.clips, and run() blocks until the export's coroutine ends. Readers and the progress
 * callback lock or use atomics, so they may be called off the test's thread. The second fixture
 * works on an indexed library instead and checks the notes and tags that findNotes gathers for a
 * find.
 */
#include "exports/MarkerExport.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/FakeClock.h"
#include "foundation/concurrency/Probe.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "index/Index.h"
#include "index/IndexTags.h"
#include "support/LibraryFixture.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"
#include "model/FieldWrites.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sonark {
namespace {

using MarkerExport::Facts;

class MarkerExports : public ::testing::Test {
protected:
    // A find of a file in the footage folder, written to disk so it plays.
    Clip local(const QString& video, const QString& track, const QString& file) {
        // The title carries the track, so two finds in one file stay apart: track t1 gives
        // "Harbour t1".
        Clip c = test::find(video, track, QStringLiteral("Ana"), QStringLiteral("Harbour ") + track);
        c.sourceKind = SourceRow::Kind::videoFolder;
        c.sourceID = QStringLiteral("s1");
        c.sourcePath = footage.path();
        c.relPath = file;
        c.fileName = file;
        // Matches the four bytes of "RIFF" that writeFile puts on disk by default.
        c.size = 4;
        // Differs on purpose from the 100 in facts25(), so a test can tell whether a length came
        // from the find or from the file.
        c.duration = 60;
        test::writeFile(footage.file(file));
        return c;
    }

    // Exports everything and waits for the result. Progress pairs land in `told` in the order they
    // were reported, so told.last() is the final state.
    MarkerExport::Collected run(const AppModel::MarkerFactsReader& reader, std::stop_token stop = {}) {
        return QCoro::waitFor(model.exportMarkers(ExportScope{ExportScope::Everything{}}, false, reader,
                                                  [this](qint64 done, qint64 total) {
                                                      std::lock_guard hold(toldLock);
                                                      told.append({done, total});
                                                  },
                                                  std::move(stop)));
    }

    // What a reader returns for a healthy file: 2500 over 100 gives the 25 in the name.
    static Facts facts25() {
        Facts f;
        f.rate = {100, 2500};
        f.duration = 100;
        f.hasVideo = true;
        f.hasAudio = true;
        return f;
    }

    test::TempDir footage;
    test::ModelKit kit;
    // Built from kit.services, so it has to stay declared after the kit.
    AppModel model{kit.services};
    std::mutex toldLock;
    QList<std::pair<qint64, qint64>> told;
};

// Four finds become three sources: the two of v1 share a.mov and merge into one source with two
// markers, next to p1 and v3.
TEST_F(MarkerExports, EachLocalFileIsReadOnceAndOthersNever) {
    Clip inPhotos = test::find(QStringLiteral("p1"), QStringLiteral("t1"), QStringLiteral("Ana"), QStringLiteral("Harbour"));
    inPhotos.fileName = QStringLiteral("IMG_1.MOV");
    Clip gone = local(QStringLiteral("v3"), QStringLiteral("t1"), QStringLiteral("gone.mov"));
    // local() has just written the file. Removing it leaves a find whose path looks right but has
    // nothing behind it.
    QFile::remove(footage.file(QStringLiteral("gone.mov")));
    writeField(model.clips).set({local(QStringLiteral("v1"), QStringLiteral("t1"), QStringLiteral("a.mov")),
                     local(QStringLiteral("v1"), QStringLiteral("t2"), QStringLiteral("a.mov")), inPhotos, gone});
    std::mutex lock;
    QStringList asked;
    const auto collected = run([&](const QString& path) -> std::optional<Facts> {
        std::lock_guard hold(lock);
        asked << path;
        return facts25();
    });
    // Comparing the whole list proves both halves: a.mov was asked for once despite its two finds,
    // and neither the photo library's find nor the missing file was asked for.
    EXPECT_EQ(asked, QStringList{footage.file(QStringLiteral("a.mov"))});
    EXPECT_EQ(collected.event, QStringLiteral("Sonark - Everything"));
    ASSERT_EQ(collected.sources.size(), 3);
    qint64 here = 0;
    for (const auto& s : collected.sources) {
        if (s.onThisComputer()) {
            ++here;
            EXPECT_EQ(s.markers.size(), 2);
            EXPECT_EQ(s.duration, 100);  // the file's own length
        }
    }
    EXPECT_EQ(here, 1);
    ASSERT_FALSE(told.isEmpty());
    // The total counts files to read, not finds or sources: 1 here, against four finds and three
    // sources.
    EXPECT_EQ(told.last(), (std::pair<qint64, qint64>{1, 1}));
}

TEST_F(MarkerExports, ACancelStopsBeforeTheNextFileAndStillReportsTheEnd) {
    writeField(model.clips).set({local(QStringLiteral("v1"), QStringLiteral("t1"), QStringLiteral("a.mov")),
                     local(QStringLiteral("v2"), QStringLiteral("t1"), QStringLiteral("b.mov")),
                     local(QStringLiteral("v3"), QStringLiteral("t1"), QStringLiteral("c.mov"))});
    std::stop_source stop;
    std::atomic<int> reads = 0;
    const auto collected = run(
        [&](const QString&) -> std::optional<Facts> {
            ++reads;
            // The stop comes from inside the first read, so the cancel is certain to fall between
            // two files and needs no timing.
            stop.request_stop();
            return facts25();
        },
        stop.get_token());
    EXPECT_EQ(reads.load(), 1);
    // Two files were never read, yet the progress still ends at 3 of 3, so a progress display can
    // finish after a cancel.
    EXPECT_EQ(told.last(), (std::pair<qint64, qint64>{3, 3}));
    EXPECT_EQ(collected.sources.size(), 3);
    // The file being read when the stop came keeps its facts. The other two stay in the result but
    // are not on this computer.
    EXPECT_EQ(MarkerExport::onThisComputer(collected.sources).size(), 1);
}

// A file whose reading never ends costs its 15 s and is then not local.
TEST_F(MarkerExports, AReadThatNeverReturnsLeavesItsVideoOut) {
    auto clock = std::make_shared<FakeClock>();
    // Set before the export starts, so that the 15 s limit is measured in virtual time and the
    // test need not wait for it.
    Clock::Override useClock{clock};
    writeField(model.clips).set({local(QStringLiteral("v1"), QStringLiteral("t1"), QStringLiteral("stuck.mov"))});

    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    const MarkerExport::Reader blocked = [&](const std::string&) {
        std::unique_lock hold(lock);
        // Stands for a read that hangs: it sleeps until the test sets `open`, long after the
        // export has given up on it.
        changed.wait(hold, [&] { return open; });
        VideoFacts v;
        v.duration = 1;
        return v;
    };
    // run() blocks the test's thread, so another one must move the clock. It waits for one sleeper
    // first: advancing before the limit's sleep has begun would be lost on it, and the export
    // would go on waiting.
    std::thread timer([&] {
        if (clock->waitForSleepers(1)) clock->advance(15);
    });
    const auto collected = run([&](const QString& path) { return MarkerExport::facts(path, 15, {}, blocked); });
    timer.join();
    ASSERT_EQ(collected.sources.size(), 1);
    EXPECT_FALSE(collected.sources[0].onThisComputer());
    EXPECT_EQ(collected.sources[0].missing, MarkerExport::missingHere());
    {
        // The flag changes under the lock the reader waits with, so the wake-up can't slip in
        // between its check and its sleep. The reader holds references to these locals, which is
        // why the test then waits for the stuck count to reach 0 before it returns.
        std::lock_guard hold(lock);
        open = true;
    }
    changed.notify_all();
    // The stuck read ends on its own and gives its place back.
    ASSERT_TRUE(test::waitUntil([&] { return Probe::stuckCount(MarkerExport::readKey(footage.file("stuck.mov"))) == 0; }));
}

// Notes come from the library: the note and the tags of the find's videos,
// each tag with its kind's title.
class MarkerNotes : public test::LibraryTest {
protected:
    MarkerNotes() {
        addSource("s1", "videos", 1, true, dir.path());
        addTrack("t1");
        addVideo({.id = "v1", .status = 1, .scannedAt = 1});
        addMatch("v1", "t1");
        // Points the model at the library the rows above went into.
        writeField(model.index).set(index);
    }
    // Comes after the base class has opened its library, because the kit turns on the check for
    // main-thread statements.
    test::ModelKit kit;
    AppModel model{kit.services};
};

TEST_F(MarkerNotes, FindNotesAreReadFromTheLibrary) {
    // Tags belong to the video alone, while the note below belongs to the video and track
    // together.
    index->tags().addTag(IndexTags::TagKind::who, QStringLiteral("Ana"), QStringLiteral("v1"));
    index->tags().addTag(IndexTags::TagKind::city, QStringLiteral("Oslo"), QStringLiteral("v1"));
    index->tags().setNote(QStringLiteral("v1"), QStringLiteral("t1"), {}, QStringLiteral("loud night"));
    Clip find = test::find(QStringLiteral("v1"), QStringLiteral("t1"), QStringLiteral("Ana"), QStringLiteral("Harbour"));
    const auto notes = QCoro::waitFor(model.findNotes({find}));
    ASSERT_EQ(notes.size(), 1);
    // The key joins video and track ID with "#", and the tags come back in the order they were
    // added here.
    EXPECT_EQ(notes.value(QStringLiteral("v1#t1")),
              (FindNotes{QStringLiteral("loud night"), {QStringLiteral("Who: Ana"), QStringLiteral("City: Oslo")}}));
    EXPECT_TRUE(QCoro::waitFor(model.findNotes({})).isEmpty());
}

}  // namespace
}  // namespace sonark
