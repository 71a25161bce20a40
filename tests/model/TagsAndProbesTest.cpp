// The background refresh of tags and probes on a library of its own, with a
// fake tag reader and sound decoder that can hang, and the time limits in
// virtual time.

#include "foundation/concurrency/Clock.h"
#include "index/IndexTracks.h"
#include "index/LocalFiles.h"
#include "media/testing/MusicSynth.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "recognition/FingerprintReference.h"
#include "support/LibraryFixture.h"
#include "support/QtPrint.h"
#include "model/FieldWrites.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace sonark {
namespace {

using test::waitUntil;

// Answers tags for every file; a read of a file under `hangUnder` waits until
// released.
struct RefreshTagReader {
    // The path is noted before any wait, so a test can tell that a read has arrived even while it
    // hangs.
    std::optional<TrackTags> read(const QString& path) {
        std::unique_lock hold(lock);
        asked << path;
        // Waiting gives up the lock, so `askedNow` and reads of other files still get through.
        // `released` is never set back, so later reads under the folder pass straight on.
        if (!hangUnder.isEmpty() && path.startsWith(hangUnder)) changed.wait(hold, [this] { return released; });
        TrackTags tags;
        tags.album = QStringLiteral("Lowtide EP");
        return tags;
    }
    void release() {
        {
            // The flag changes under the lock, or a reader that has just checked it and is about
            // to sleep could miss the wake-up.
            const std::lock_guard hold(lock);
            released = true;
        }
        changed.notify_all();
    }
    // Hands out a copy made under the lock, because a hung read blocks its own thread while the
    // test goes on looking at the list.
    QStringList askedNow() {
        const std::lock_guard hold(lock);
        return asked;
    }

    std::mutex lock;
    std::condition_variable changed;
    QStringList asked;
    // Empty means that nothing hangs. Tests write it without the lock, so it has to be set before
    // a refresh starts.
    QString hangUnder;
    bool released = false;
};

// Gives the sound set for a path, none for others; throws for `undecodable`.
// With `holdFirst`, the first decode waits until released.
struct RefreshDecoder {
    // The order of the steps matters: the request is noted first, then held, then refused or
    // answered. A file that throws or has no sound therefore still shows up in `asked`.
    std::optional<std::vector<float>> decode(const QString& path, double seconds) {
        std::unique_lock hold(lock);
        asked << path;
        // Grows in step with `asked`, so the same position in both lists belongs to the same call.
        limits.push_back(seconds);
        // `asked` is never emptied, so its size is 1 for the very first decode alone; later ones
        // are not held, even before the release.
        if (holdFirst && asked.size() == 1) {
            entered = true;
            changed.notify_all();
            changed.wait(hold, [this] { return released; });
        }
        if (path == undecodable) throw std::runtime_error("not audio");
        const auto found = sounds.find(path);
        if (found == sounds.end()) return std::nullopt;
        return found->second;
    }
    void release() {
        {
            const std::lock_guard hold(lock);
            released = true;
        }
        changed.notify_all();
    }
    // Tells a test that the first decode is under way and parked, which is the moment to act on
    // the model.
    bool hasEntered() {
        const std::lock_guard hold(lock);
        return entered;
    }
    QStringList askedNow() {
        const std::lock_guard hold(lock);
        return asked;
    }

    std::mutex lock;
    std::condition_variable changed;
    QStringList asked;
    std::vector<double> limits;
    // Like `undecodable` and `holdFirst`, filled by the tests without the lock, so before the
    // decoding starts.
    std::map<QString, std::vector<float>> sounds;
    QString undecodable;
    bool holdFirst = false;
    bool entered = false;
    bool released = false;
};

// `done` is written after the guarded start has come back, so a waiting test sees a finished start
// and not one merely begun. Both pointers must outlive the coroutine.
QCoro::Task<void> startRefreshModel(TaskGuard guard, AppModel* model, bool* done) {
    QCoro::Task<void> starting = model->start();
    co_await guard(std::move(starting));
    *done = true;
}

// The task is taken by value, so the coroutine keeps it alive while awaiting it. `out` stays empty
// until the counts are there, which makes `has_value` the sign that the refresh has ended.
QCoro::Task<void> keepRefreshCounts(QCoro::Task<AppModel::RefreshCounts> task,
                                    std::optional<AppModel::RefreshCounts>* out) {
    *out = co_await std::move(task);
}

class TagsAndProbesModel : public test::LibraryTest {
protected:
    TagsAndProbesModel() {
        // The lambdas hold their own share of the reader and the decoder, so a call that ends late
        // still finds them alive.
        kit.services.readTrackTags = [reader = reader](const QString& path) { return reader->read(path); };
        kit.services.decodeTrackSound = [decoder = decoder](const QString& path, double seconds) {
            return decoder->decode(path, seconds);
        };
        // The start-up test makes models without setting their index; this service hands them the
        // fixture's library.
        kit.services.openIndex = [this](const QString&) { return index; };
        model = std::make_unique<AppModel>(kit.services);
        // Puts the index in place directly, so the tests can call a refresh without running
        // `start` first.
        writeField(model->index).set(index);
        model->runnerHeld = true;
        model->dataFolder = dir.path();
        // `refreshTrack` files its rows under this same id, including those whose path lies in
        // another folder such as Dead.
        addSource(QStringLiteral("t-1"), QStringLiteral("trackFolder"), 1, true, dir.file(QStringLiteral("Masters")));
    }
    ~TagsAndProbesModel() override {
        // Nothing may hang past the test.
        reader->release();
        decoder->release();
    }

    // A catalog track, its source file written unless `write` is false.
    QString refreshTrack(const QString& id, const QString& relative, bool write = true,
                         const std::optional<QString>& localFile = std::nullopt, const QByteArray& signature = "sig",
                         double duration = 180) {
        // An empty `relative` makes a track without a path, and then no file is written whatever
        // `write` says.
        const QString path = relative.isEmpty() ? QString() : dir.file(relative);
        if (write && !path.isEmpty()) test::writeFile(path);
        // The file name is made from the id and not from `relative`, so "p2" is stored as "p2.wav"
        // although its source file is "take again.wav".
        db().run("INSERT INTO tracks(id, title, file_name, source_path, local_file, duration, signature, added_at, folder_id) "
                 "VALUES(?,?,?,?,?,?,?,1,'t-1')",
                 {id, id, id + QStringLiteral(".wav"), path, localFile, duration, signature});
        return path;
    }
    // If the wait runs out, the failure is recorded and an empty optional comes back, so a test
    // that goes on should look before reading the counts.
    std::optional<AppModel::RefreshCounts> finish(QCoro::Task<AppModel::RefreshCounts> task) {
        std::optional<AppModel::RefreshCounts> out;
        QCoro::Task<void> waiting = keepRefreshCounts(std::move(task), &out);
        EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
        return out;
    }
    qint64 journaled(const char* event) const { return test::journaledCount(kit, QString::fromLatin1(event)); }
    const QVariantMap& last(const char* event) const { return test::lastJournaled(kit, QString::fromLatin1(event)); }
    // Tests take the difference from an earlier reading, so builds made during the setup don't
    // disturb them.
    qint64 builds() const { return model->buildsStarted; }
    qint64 withProbes() { return count("SELECT COUNT(*) FROM tracks WHERE probe_sigs IS NOT NULL"); }

    std::shared_ptr<RefreshTagReader> reader = std::make_shared<RefreshTagReader>();
    std::shared_ptr<RefreshDecoder> decoder = std::make_shared<RefreshDecoder>();
    test::ModelKit kit;
    // Declared after `kit`, whose clock it needs, and before `model`. Members are destroyed in
    // reverse, so the model goes while the virtual clock is still in force.
    Clock::Override useClock{kit.clock};
    std::unique_ptr<AppModel> model;
};

TEST_F(TagsAndProbesModel, TagsAreReadForTracksWithAFileAndStoredOnce) {
    // Three kinds of track: one with no path, one whose file doesn't exist and one that can be
    // read. The first two count as left without the reader being asked.
    refreshTrack(QStringLiteral("empty"), QString());
    refreshTrack(QStringLiteral("gone"), QStringLiteral("Masters/gone.wav"), false);
    const QString readable = refreshTrack(QStringLiteral("here"), QStringLiteral("Masters/here.wav"));
    const qint64 before = builds();

    const std::optional<AppModel::RefreshCounts> counts = finish(model->readMissingTags());
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->read, 1);
    EXPECT_EQ(counts->left, 2);
    EXPECT_EQ(last("release.tags"), (QVariantMap{{"read", 1}, {"left", 2}}));
    EXPECT_EQ(reader->askedNow(), QStringList{readable});
    EXPECT_EQ(index->releases().releaseState().tags.at(QStringLiteral("here")).album, QStringLiteral("Lowtide EP"));
    // The whole run costs one build, and the second run, which stores nothing, costs none.
    EXPECT_EQ(builds() - before, 1);

    // The two left are tried again; the stored one is not read again.
    const std::optional<AppModel::RefreshCounts> again = finish(model->readMissingTags());
    EXPECT_EQ(again->read, 0);
    EXPECT_EQ(again->left, 2);
    EXPECT_EQ(reader->askedNow().size(), 1);
    EXPECT_EQ(builds() - before, 1);

    // All read: nothing to do, nothing journaled.
    db().run("DELETE FROM tracks WHERE id IN ('empty','gone')");
    const qint64 lines = journaled("release.tags");
    EXPECT_EQ(finish(model->readMissingTags()), AppModel::RefreshCounts{});
    EXPECT_EQ(journaled("release.tags"), lines);
}

TEST_F(TagsAndProbesModel, AFolderWhoseReadsHangCostsOneLimit) {
    const QString first = refreshTrack(QStringLiteral("h1"), QStringLiteral("Dead/one.wav"));
    refreshTrack(QStringLiteral("h2"), QStringLiteral("Dead/two.wav"));
    const QString fine = refreshTrack(QStringLiteral("ok"), QStringLiteral("Masters/fine.wav"));
    // The slash at the end limits the hang to files inside the folder; Masters answers at once.
    reader->hangUnder = dir.file(QStringLiteral("Dead/"));

    std::optional<AppModel::RefreshCounts> counts;
    QCoro::Task<void> waiting = keepRefreshCounts(model->readMissingTags(), &counts);
    // Both conditions are needed. If the clock moved before the model had begun to sleep on it,
    // the limit would start counting from the later time and never pass.
    ASSERT_TRUE(waitUntil([&] { return kit.clock->sleepers() >= 1 && reader->askedNow().size() == 1; }));
    kit.clock->advance(AppModel::tagReadLimit);
    ASSERT_TRUE(waitUntil([&] { return counts.has_value(); }));

    EXPECT_EQ(counts->read, 1);
    // The two left are the read that ran out of time and its neighbour, which was passed over. The
    // file in Masters is still read after them.
    EXPECT_EQ(counts->left, 2);
    // One limit passed for the whole folder: its second file never reached
    // the reader.
    EXPECT_EQ(reader->askedNow(), (QStringList{first, fine}));
    // The limit ended the wait for the read, not the read itself, which is still parked in the
    // reader until now.
    reader->release();
}

TEST_F(TagsAndProbesModel, ARefusedTagStoreCountsNothingAndIsJournaledOncePerEpisode) {
    refreshTrack(QStringLiteral("a"), QStringLiteral("Masters/a.wav"));
    refreshTrack(QStringLiteral("b"), QStringLiteral("Masters/b.wav"));
    // The trigger makes SQLite refuse each insert with its constraint error, whose code is the 19
    // expected below. Reading the tags still works, so the failure lies in the storing alone.
    db().exec("CREATE TRIGGER refuse BEFORE INSERT ON track_tags BEGIN SELECT RAISE(ABORT, 'refused'); END");
    for (int run = 0; run < 2; ++run) {
        const std::optional<AppModel::RefreshCounts> counts = finish(model->readMissingTags());
        EXPECT_EQ(counts->read, 0);
        EXPECT_EQ(counts->left, 2);
    }
    EXPECT_EQ(journaled("index.writeFailed"), 1);
    EXPECT_EQ(last("index.writeFailed"), (QVariantMap{{"what", "trackTags"}, {"code", 19}}));

    db().exec("DROP TRIGGER refuse");
    // A store that succeeds ends the episode. The next refusal, on the new track "c", is therefore
    // journaled again and the count goes from 1 to 2.
    EXPECT_EQ(finish(model->readMissingTags())->read, 2);
    refreshTrack(QStringLiteral("c"), QStringLiteral("Masters/c.wav"));
    db().exec("CREATE TRIGGER refuse BEFORE INSERT ON track_tags BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(finish(model->readMissingTags())->read, 0);
    EXPECT_EQ(journaled("index.writeFailed"), 2);
}

// Two exports of one song, signed as the import signs them; a placeholder, an
// undecodable file and a missing one are skipped and keep no probes.
TEST_F(TagsAndProbesModel, ProbesOfTwoCopiesMakeThemOneRecording) {
    const std::vector<float> song = test::render(test::makeSong(31, 20));
    // The second export is the same song with 0.3 seconds of silence in front and 0.8 of the
    // loudness, so its samples differ while the music is the same.
    std::vector<float> again(std::size_t(0.3 * test::kRate), 0.0f);
    for (float x : song) again.push_back(x * 0.8f);
    const Fingerprint::Reference one = Fingerprint::referenceFromBuffer(song);
    const Fingerprint::Reference two = Fingerprint::referenceFromBuffer(again);
    // `refreshTrack` returns the path it stored, which is the key the decoder looks up, so the row
    // and its sound can't drift apart.
    decoder->sounds[refreshTrack(QStringLiteral("p1"), QStringLiteral("Masters/take.wav"), true, std::nullopt,
                                 one.signature, one.duration)] = song;
    decoder->sounds[refreshTrack(QStringLiteral("p2"), QStringLiteral("Masters/take again.wav"), true, std::nullopt,
                                 two.signature, two.duration)] = again;
    decoder->undecodable = refreshTrack(QStringLiteral("bad"), QStringLiteral("Masters/bad.wav"));
    refreshTrack(QStringLiteral("gone"), QStringLiteral("Masters/gone.wav"), false);
    const QString placeholder = refreshTrack(QStringLiteral("cloud"), QStringLiteral("Masters/cloud.wav"));
    // Setting the attribute can fail on a file system without support for it, so the result is
    // kept and the check on the decoder depends on it. The counts hold either way, since the
    // decoder has no sound for this path.
    const bool marked =
        ::lsetxattr(QFile::encodeName(placeholder).constData(), dropboxPlaceholderAttribute, "1", 1, 0) == 0;
    const qint64 before = builds();

    const std::optional<AppModel::RefreshCounts> counts = finish(model->makeMissingProbes());
    ASSERT_TRUE(counts);
    // Five tracks go in, and two get probes. Those two are looked at and form one pair of the same
    // recording, so `same` is 1 and `versions` stays 0.
    EXPECT_EQ(counts->made, 2);
    EXPECT_EQ(counts->looked, 2);
    EXPECT_EQ(counts->same, 1);
    EXPECT_EQ(counts->versions, 0);
    EXPECT_EQ(last("release.probes"), (QVariantMap{{"looked", 2}, {"same", 1}, {"versions", 0}}));
    EXPECT_EQ(test::texts(db(), "SELECT track_id || '>' || alias_of || ':' || how FROM track_aliases"),
              std::vector<QString>{QStringLiteral("p2>p1:audio")});
    EXPECT_EQ(withProbes(), 2);
    if (marked) { EXPECT_FALSE(decoder->askedNow().contains(placeholder)); }
    EXPECT_EQ(decoder->limits.front(), AppModel::probeDecodeSeconds);
    EXPECT_EQ(builds() - before, 1);

    // Nothing new: no probes made, no comparison, no reload.
    const qint64 lines = journaled("release.probes");
    // The three skipped tracks still have no probes, yet they don't show in the counts, unlike
    // tags, where such tracks are reported as left.
    EXPECT_EQ(finish(model->makeMissingProbes()), AppModel::RefreshCounts{});
    EXPECT_EQ(journaled("release.probes"), lines);
    EXPECT_EQ(builds() - before, 1);
}

TEST_F(TagsAndProbesModel, TheLocalCopyIsDecodedFirstAndOnlyByAPlainName) {
    model->dataFolder = dir.path();
    const QString copy = test::writeFile(model->tracksCopyFolder() + QStringLiteral("/copy.wav"));
    // The first track's copy is found by its plain name, so its master is never opened. The second
    // name leads out of the copy folder; it is refused and journaled, and the source file is
    // decoded instead.
    const QString master = refreshTrack(QStringLiteral("l1"), QStringLiteral("Masters/l1.wav"), true, QStringLiteral("copy.wav"));
    const QString other = refreshTrack(QStringLiteral("l2"), QStringLiteral("Masters/l2.wav"), true, QStringLiteral("../copy.wav"));
    // The decoder has no sounds here, so no probes come of it; what counts is which paths it was
    // asked for, and in which order.
    finish(model->makeMissingProbes());
    EXPECT_EQ(decoder->askedNow(), (QStringList{copy, other}));
    EXPECT_FALSE(decoder->askedNow().contains(master));
    EXPECT_EQ(last("index.unsafeFileName"), (QVariantMap{{"files", 1}}));
}

TEST_F(TagsAndProbesModel, AStopEndsTheProbeMakingBeforeTheNextTrack) {
    const std::vector<float> song = test::render(test::makeSong(47, 15));
    decoder->sounds[refreshTrack(QStringLiteral("s1"), QStringLiteral("Masters/s1.wav"))] = song;
    decoder->sounds[refreshTrack(QStringLiteral("s2"), QStringLiteral("Masters/s2.wav"))] = song;
    decoder->holdFirst = true;

    std::optional<AppModel::RefreshCounts> counts;
    QCoro::Task<void> waiting = keepRefreshCounts(model->makeMissingProbes(), &counts);
    // The stop has to arrive during the first decode. Releasing before stopping could let the
    // second track begin first.
    ASSERT_TRUE(waitUntil([&] { return decoder->hasEntered(); }));
    model->stopKeepingResume();
    decoder->release();
    ASSERT_TRUE(waitUntil([&] { return counts.has_value(); }));
    // The track under way is finished and stored; the stop takes effect between tracks.
    EXPECT_EQ(counts->made, 1);
    EXPECT_EQ(decoder->askedNow().size(), 1);
    EXPECT_EQ(withProbes(), 1);

    // The next refresh goes on with the track left.
    EXPECT_EQ(finish(model->makeMissingProbes())->made, 1);
    EXPECT_EQ(withProbes(), 2);
}

TEST_F(TagsAndProbesModel, ARefusedProbeStoreCountsNothing) {
    decoder->sounds[refreshTrack(QStringLiteral("r1"), QStringLiteral("Masters/r1.wav"))] =
        test::render(test::makeSong(59, 15));
    // Refuses just updates that touch `probe_sigs`. The sound is decoded as usual and the loss
    // happens at the store, so nothing is compared or journaled as probes.
    db().exec("CREATE TRIGGER refuse BEFORE UPDATE OF probe_sigs ON tracks BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::optional<AppModel::RefreshCounts> counts = finish(model->makeMissingProbes());
    EXPECT_EQ(counts->made, 0);
    EXPECT_EQ(journaled("release.probes"), 0);
    EXPECT_EQ(last("index.writeFailed"), (QVariantMap{{"what", "probes"}, {"code", 19}}));
    EXPECT_EQ(withProbes(), 0);
}

TEST_F(TagsAndProbesModel, StartUpRefreshesAfterItsFirstReloadUnlessTheHostLeavesItOut) {
    refreshTrack(QStringLiteral("first"), QStringLiteral("Masters/first.wav"));
    // The order matters: the run with the refresh comes first and leaves a second track unread, so
    // the run without it has something it could wrongly pick up.
    for (const bool atStart : {true, false}) {
        model = std::make_unique<AppModel>(kit.services);
        model->dataFolder = dir.path();
        model->runnerHeld = true;
        model->tagsAndProbesAtStart = atStart;
        bool started = false;
        spawnMain(model.get(), [this, &started](TaskGuard guard) { return startRefreshModel(std::move(guard), model.get(), &started); });
        ASSERT_TRUE(waitUntil([&] { return started; }));
        if (!atStart) {
            EXPECT_FALSE(model->tagsProbesTask);
            break;
        }
        ASSERT_TRUE(model->tagsProbesTask);
        // The refresh must be over before the second track is added, or it might read that one
        // too.
        ASSERT_TRUE(waitUntil([&] { return model->tagsProbesTask->isFinished(); }));
        EXPECT_EQ(last("release.tags"), (QVariantMap{{"read", 1}, {"left", 0}}));
        refreshTrack(QStringLiteral("second"), QStringLiteral("Masters/second.wav"));
    }
    // One journal line and one read after both starts: the second start touched no tags, although
    // "second" was waiting.
    EXPECT_EQ(journaled("release.tags"), 1);
    EXPECT_EQ(reader->askedNow().size(), 1);
}

}  // namespace
}  // namespace sonark
