/*
 * Covers two things the model does with footage: reacting to changes in the photo library, and
 * showing or opening the video behind a find. A library change arrives from another thread, clears
 * the in_cloud marks in the index and, if automatic scans are on, asks for a scan; the scheduler's
 * fake time decides whether a further change counts. Showing a find looks for a playable copy
 * first, then falls back to the find's own file, or to a web page for a shared link. The fake
 * desktop records what was shown or opened.
 */
#include "foundation/concurrency/FakeClock.h"
#include "index/IndexSources.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/FakePhotosLibrary.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

#include <QFile>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace sonark {
namespace {

using test::waitUntil;

// The photo library's fake, its changes told from a thread of its own.
class ScriptedLibrary final {
public:
    void change() {
        // The join means the fake has finished telling its observers when this returns. What they
        // passed on to the main thread may still be waiting, so callers drain or wait before they
        // check.
        std::thread([this] { fake->changeLibrary(); }).join();
    }
    std::shared_ptr<test::FakePhotosLibrary> fake = std::make_shared<test::FakePhotosLibrary>();
};

// Shared links whose every link has a web address.
class KnownLinks final : public SharedLinksPort {
public:
    bool available() const override { return true; }
    // Gives an address for whatever id it is asked about. When the find with the missing source
    // "l2" opens nothing, that is because the model doesn't know the source, not because an
    // address is lacking.
    std::optional<QUrl> linkAddress(const QString& id) const override {
        return QUrl(QStringLiteral("https://www.dropbox.com/s/") + id);
    }
    QList<SourceRow> linksDueForListing(const QList<SourceRow>&, double) const override { return {}; }
    void forgetLink(const QString&) override {}
};

class PhotosChanges : public test::LibraryTest {
protected:
    PhotosChanges() {
        library->fake->setAuthorization(PhotosAuthorization::authorized);
        kit.services.photosLibrary = library->fake;
        model = std::make_unique<AppModel>(kit.services);
        writeField(model->index).set(index);
        model->runnerHeld = true;
        addSource(QStringLiteral("photos"), QStringLiteral("photos"));
        for (const char* id : {"a", "b"}) addVideo({.id = QString::fromLatin1(id), .source = QStringLiteral("photos")});
        // Both videos start out marked, so a count of zero later shows that a change cleared them.
        db().run("UPDATE videos SET in_cloud=1");
        // The model reads its published list of sources, not the table, so this has to follow
        // addSource.
        publishSources();
    }
    void publishSources() {
        const std::vector<SourceRow> rows = index->sources().all();
        writeField(model->sources).set(QList<SourceRow>(rows.begin(), rows.end()));
    }
    // Counts only the scans asked for because of Photos; those journaled with another reason are
    // left out.
    qint64 photosAsks() const {
        return std::count_if(kit.journaled.begin(), kit.journaled.end(), [](const auto& line) {
            return line.first == u"scan.asked" && line.second.value(QStringLiteral("why")).toString() == u"photos";
        });
    }
    qint64 inCloud() { return count("SELECT COUNT(*) FROM videos WHERE in_cloud=1"); }

    test::ModelKit kit;
    std::shared_ptr<ScriptedLibrary> library = std::make_shared<ScriptedLibrary>();
    std::unique_ptr<AppModel> model;
};

TEST_F(PhotosChanges, AChangeClearsTheMarksAndAsksAtMostOnceIn10Seconds) {
    model->watchPhotosLibrary();
    ASSERT_EQ(library->fake->observers(), 1);

    library->change();
    ASSERT_TRUE(waitUntil([&] { return photosAsks() == 1; }));
    EXPECT_EQ(inCloud(), 0);

    // The changes come at 0, 5 and 11 seconds. The second falls within 10 seconds of the first and
    // asks for nothing; the third lies beyond it, so the total is 2 and not 3.
    kit.scheduler->advance(5);
    // Marked again, since the first change left no marks; otherwise the last check would pass
    // whatever the later changes did.
    db().run("UPDATE videos SET in_cloud=1");
    library->change();
    // Without the drain the second change could still be waiting when time moves on, and would
    // then be judged at 11 seconds instead of 5.
    FakeScheduler::drain();  // the change reaches the observer, which drops it
    kit.scheduler->advance(6);  // 11 s after the first
    library->change();
    ASSERT_TRUE(waitUntil([&] { return photosAsks() == 2; }));
    EXPECT_EQ(inCloud(), 0);
}

TEST_F(PhotosChanges, WithAutomaticScansOffTheMarksAreClearedButNothingIsAsked) {
    kit.settings->set(QStringLiteral("autoScanNewFiles"), false);
    const TaskHandle task = model->photosChanged();
    // Waiting for the task to end gives the zeros below their meaning: before it has run, nothing
    // would have been asked either way.
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(inCloud(), 0);
    EXPECT_EQ(photosAsks(), 0);
    EXPECT_TRUE(model->jobs().isEmpty());
}

TEST_F(PhotosChanges, TheObserverNeedsAPhotosSourceAndAccessAndStaysOnceInstalled) {
    struct Case {
        const char* name;
        bool photosSource;
        PhotosAuthorization access;
        bool installed;
    };
    const std::vector<Case> cases{
        {"no Photos source", false, PhotosAuthorization::authorized, false},
        {"access refused", true, PhotosAuthorization::denied, false},
        {"never asked", true, PhotosAuthorization::notDetermined, false},
        {"no library on this system", true, PhotosAuthorization::unavailable, false},
        {"limited access", true, PhotosAuthorization::limited, true},
        {"full access", true, PhotosAuthorization::authorized, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own library and model, because an installed observer stays and would
        // be counted again in the next case.
        auto fresh = std::make_shared<test::FakePhotosLibrary>();
        fresh->setAuthorization(c.access);
        kit.services.photosLibrary = fresh;
        AppModel watching(kit.services);
        writeField(watching.index).set(index);
        QList<SourceRow> sources = model->sources();
        if (!c.photosSource) sources.clear();
        writeField(watching.sources).set(sources);
        watching.watchPhotosLibrary();
        // The second call must not add another observer; the count stays at 1 where one was
        // installed.
        watching.watchPhotosLibrary();
        EXPECT_EQ(watching.photosObserver() != nullptr, c.installed);
        EXPECT_EQ(fresh->observers(), c.installed ? 1 : 0);
    }
}

// MARK: showing a find's video

class ShowClips : public ::testing::Test {
protected:
    ShowClips() {
        kit.services.links = std::make_shared<KnownLinks>();
        model = std::make_unique<AppModel>(kit.services);
    }
    // A find in the folder "shoot" whose own file is `own`, with a copy `copy`.
    Clip localFind(const QString& own, const QString& copy) {
        Clip clip;
        clip.videoID = QStringLiteral("v1");
        clip.trackID = QStringLiteral("t1");
        clip.sourceID = QStringLiteral("s1");
        clip.sourceKind = SourceRow::Kind::videoFolder;
        clip.sourcePath = dir.file(QStringLiteral("shoot"));
        clip.relPath = own;
        clip.fileName = own;
        const QString folder = dir.file(QStringLiteral("shoot"));
        // The first entry is the find's own video, the second a copy in the same folder. Neither
        // file is created here: a test writes the ones that should be playable.
        clip.copies = {{QStringLiteral("v1"), QStringLiteral("s1"), SourceRow::Kind::videoFolder, folder, own, own, 1},
                       {QStringLiteral("v2"), QStringLiteral("s1"), SourceRow::Kind::videoFolder, folder, copy, copy, 1}};
        return clip;
    }
    // No task means there is nothing to wait for, so callers can pass on whatever the model
    // returned.
    void finish(const std::optional<TaskHandle>& task) {
        if (task) { ASSERT_TRUE(waitUntil([&] { return task->isFinished(); })); }
    }

    test::ModelKit kit;
    std::unique_ptr<AppModel> model;
    test::TempDir dir;
};

TEST_F(ShowClips, ALocalFindShowsAndOpensItsPlayableCopy) {
    // Only the copy exists on disk, so both showing and opening have to pass over the missing
    // gone.mov.
    test::writeFile(dir.file(QStringLiteral("shoot/copy.mov")), QByteArray(1024, 'x'));
    const Clip clip = localFind(QStringLiteral("gone.mov"), QStringLiteral("copy.mov"));
    finish(model->revealClip(clip));
    finish(model->openClip(clip));
    EXPECT_EQ(kit.desktop->reveals, QList<QStringList>{{dir.file(QStringLiteral("shoot/copy.mov"))}});
    EXPECT_EQ(kit.desktop->opened, QStringList{dir.file(QStringLiteral("shoot/copy.mov"))});
}

TEST_F(ShowClips, WithNoPlayableCopyTheFindsOwnFileIsShown) {
    const Clip clip = localFind(QStringLiteral("gone.mov"), QStringLiteral("gone too.mov"));
    finish(model->revealClip(clip));
    // The path is handed over although no such file exists, so the desktop is still asked to show
    // where it belonged.
    EXPECT_EQ(kit.desktop->reveals, QList<QStringList>{{dir.file(QStringLiteral("shoot/gone.mov"))}});
}

TEST_F(ShowClips, ALookThatHangsShowsTheFindsOwnFileAfter4sWithoutHoldingTheMainThread) {
    // Makes the fake clock the one in use for this scope, so the limit passes without real seconds
    // going by.
    Clock::Override useClock(kit.clock);
    // Shared with the hung look, which wakes only after this test has
    // returned: it must not wait on the test's own stack.
    struct Hang {
        std::mutex mutex;
        std::condition_variable released;
        bool hanging = true;
    };
    const auto hang = std::make_shared<Hang>();
    // The look blocks until it is released. It holds its own share of `hang`, which keeps the
    // mutex and the condition alive for as long as it needs them.
    model->playableLook = [hang](const Clip&) -> std::optional<QString> {
        std::unique_lock lock(hang->mutex);
        hang->released.wait(lock, [&] { return !hang->hanging; });
        return QStringLiteral("/never/this.mov");
    };
    const Clip clip = localFind(QStringLiteral("own.mov"), QStringLiteral("copy.mov"));
    const double start = kit.clock->awake();
    const std::optional<TaskHandle> task = model->revealClip(clip);
    ASSERT_TRUE(task);
    // The main thread keeps running events while the look hangs; time moves
    // in small steps until the limit gives up on it.
    ASSERT_TRUE(waitUntil([&] {
        // Each poll adds a quarter of a second, so a limit of 4 seconds takes at least 16 rounds,
        // with events handled between them.
        kit.clock->advance(0.25);
        return task->isFinished();
    }));
    EXPECT_GE(kit.clock->awake() - start, AppModel::clipLookSeconds);
    EXPECT_EQ(kit.desktop->reveals, QList<QStringList>{{dir.file(QStringLiteral("shoot/own.mov"))}});
    {
        std::lock_guard lock(hang->mutex);
        // The flag is set under the mutex before the notify. The waiting look checks it on waking,
        // and without the change it would go back to sleep and never end.
        hang->hanging = false;
    }
    hang->released.notify_all();
}

TEST_F(ShowClips, FindsWithoutALocalFileGoToTheWebOrNowhere) {
    SourceRow link;
    link.id = QStringLiteral("l1");
    link.kind = SourceRow::Kind::dropboxLink;
    // Only "l1" is published, which makes "l2" the link whose source is gone.
    writeField(model->sources).set({link});
    struct Case {
        const char* name;
        SourceRow::Kind kind;
        QString sourceID;
        QStringList opened;
    };
    const std::vector<Case> cases{
        {"a link find", SourceRow::Kind::dropboxLink, QStringLiteral("l1"), {QStringLiteral("https://www.dropbox.com/s/l1")}},
        {"a link find whose source is gone", SourceRow::Kind::dropboxLink, QStringLiteral("l2"), {}},
        // Dropbox is not connected on this system: no page to open.
        {"a Dropbox find", SourceRow::Kind::dropbox, QStringLiteral("d1"), {}},
        // No photo library application here, and no local copy to open.
        {"a Photos find", SourceRow::Kind::photos, QStringLiteral("photos"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit.desktop->opened.clear();
        kit.desktop->reveals.clear();
        Clip clip;
        clip.videoID = QStringLiteral("v1");
        clip.sourceKind = c.kind;
        clip.sourceID = c.sourceID;
        clip.relPath = QStringLiteral("a.mov");
        finish(model->revealClip(clip));
        EXPECT_EQ(kit.desktop->opened, c.opened);
        // Cleared between the two calls, so that showing and opening are each checked against the
        // same expected pages.
        kit.desktop->opened.clear();
        finish(model->openClip(clip));
        EXPECT_EQ(kit.desktop->opened, c.opened);
        // Reveals were not cleared in between, so this one check covers both calls.
        EXPECT_TRUE(kit.desktop->reveals.isEmpty());
    }
}

}  // namespace
}  // namespace sonark
