// Track folders on a real temporary folder: what a look finds, what is
// queued and counted, a stopped import, resuming at start-up, and removing
// sources (per kind, a shared link's leftovers, a folder whose import runs).

#include "catalog/import/LeftOutLists.h"
#include "index/IndexSources.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;

// Remembers the ids it is told to forget and answers the rest with nothing, so no link has an
// address or is due for listing.
struct RecordingLinks final : SharedLinksPort {
    bool available() const override { return true; }
    std::optional<QUrl> linkAddress(const QString&) const override { return std::nullopt; }
    QList<SourceRow> linksDueForListing(const QList<SourceRow>&, double) const override { return {}; }
    void forgetLink(const QString& sourceID) override { forgotten << sourceID; }
    QStringList forgotten;
};

struct RecordingPlayback final : PlaybackPort {
    bool available() const override { return true; }
    void pause() override {}
    void trimKeptSound(std::optional<qint64>) override {}
    // Appends the keys of a call one by one, so the size of `thumbnails` is the number of keys and
    // not of calls.
    void forgetThumbnails(const QStringList& keys) override { thumbnails << keys; }
    QStringList thumbnails;
};

// Runs a model coroutine to its end.
void finish(QCoro::Task<void> task) { EXPECT_TRUE(waitUntil([&] { return task.isReady(); })); }

QCoro::Task<void> keep(QCoro::Task<qint64> task, qint64* out) {
    const qint64 value = co_await std::move(task);
    *out = value;
}

// Starts at -1, which is no possible count, so a task that never ends can't pass for one that
// found 0.
qint64 finish(QCoro::Task<qint64> task) {
    qint64 value = -1;
    finish(keep(std::move(task), &value));
    return value;
}

// Two real files and a saved folder row are ready for each test. The model's own `sources` list is
// not filled here; tests whose calls depend on it set it themselves.
class TrackFolders : public test::LibraryTest {
protected:
    TrackFolders() {
        // The recording ports go in before the model is made from these services.
        kit.services.links = links;
        kit.services.playback = playback;
        model = std::make_unique<AppModel>(kit.services);
        writeField(model->index).set(index);
        // Keeps queued jobs waiting, so tests can read the queue. `runImport` lets go of it when
        // the jobs should really run.
        model->runnerHeld = true;
        model->dataFolder = dir.path();
        root = dir.file(QStringLiteral("Masters"));
        folder.id = QStringLiteral("t-MASTERS");
        folder.kind = SourceRow::Kind::trackFolder;
        folder.name = QStringLiteral("Masters");
        folder.path = root;
        folder.addedAt = 1;
        write(QStringLiteral("Masters/one.wav"));
        write(QStringLiteral("Masters/two.wav"));
        index->sources().saveSource(folder);
        // Notices hold formatted numbers, so the locale is fixed instead of taken from the
        // machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    QString write(const QString& rel) { return test::writeFile(dir.file(rel)); }
    // A catalog track read from the folder's file.
    void known(const QString& name) {
        // The source path is the folder's path plus the name, the same one a look meets on disk;
        // that is what makes the file count as known.
        db().run("INSERT INTO tracks(id, title, file_name, duration, signature, added_at, source_path, size, folder_id) "
                 "VALUES(?,?,?,180,'sig',1,?,4,?)",
                 {name, name, name, root + u'/' + name, folder.id});
    }
    // Lists the files planned by queued imports. Other jobs are passed over first, because
    // `std::get` throws when the job holds another kind.
    QStringList queuedFiles() const {
        QStringList names;
        for (const Job& job : model->jobs())
            if (job.isImport())
                for (const auto& file : std::get<Job::ImportTracks>(job.what).request->plan.files) names << file.relPath;
        return names;
    }
    void runToEnd() {
        // Each check also moves the kit's scheduler on by 1, so delayed work comes due while
        // waiting. The end needs both an idle runner and an empty queue, as either can be true
        // between two jobs.
        ASSERT_TRUE(waitUntil([&] {
            kit.scheduler->advance(1);
            return !model->runner() && model->jobs().isEmpty();
        }));
    }
    // Runs the queued jobs, calling `whenStarted` once the import has its stop flag.
    void runImport(const std::function<void()>& whenStarted) {
        // Connected before the runner starts, or the moment could be missed. The field also
        // reports a change when the flag is taken away, hence the second check. `whenStarted` may
        // be called more than once.
        QObject::connect(model.get(), &AppModel::changed, model.get(), [this, whenStarted](AppField field) {
            if (field == AppField::importCancel && model->importCancel()) whenStarted();
        });
        model->runnerHeld = false;
        model->startRunner();
        runToEnd();
    }
    qint64 journaled(const QString& event) const { return test::journaledCount(kit, event); }
    const QVariantMap& lastJournal(const QString& event) const { return test::lastJournaled(kit, event); }

    test::ModelKit kit;
    std::shared_ptr<RecordingLinks> links = std::make_shared<RecordingLinks>();
    std::shared_ptr<RecordingPlayback> playback = std::make_shared<RecordingPlayback>();
    std::unique_ptr<AppModel> model;
    QString root;
    SourceRow folder;
};

TEST_F(TrackFolders, ALookFindsTheFilesNotInTheCatalog) {
    known(QStringLiteral("one.wav"));
    std::optional<AppModel::TracksLook> look = AppModel::lookAtTracks(folder, *index);
    ASSERT_TRUE(look);
    // The plan holds both files of the folder, while `fresh` leaves out "one.wav", which the
    // catalog has.
    ASSERT_EQ(look->fresh.size(), 1);
    EXPECT_EQ(look->fresh.first().relPath, QStringLiteral("two.wav"));
    EXPECT_EQ(look->plan.files.size(), 2);

    // A folder not walked as a whole looks only at the files asked for, and
    // never outside itself.
    SourceRow asked = folder;
    // Switched off, the folder is no longer walked as a whole. The file outside it really exists,
    // so its absence from the result is due to where it lies; "gone.wav" drops out because there
    // is no such file.
    asked.enabled = false;
    write(QStringLiteral("secret.wav"));
    CatalogImporter::saveAsked(folder.id, {QStringLiteral("two.wav"), QStringLiteral("../secret.wav"), QStringLiteral("gone.wav")},
                               *index);
    look = AppModel::lookAtTracks(asked, *index);
    ASSERT_TRUE(look);
    ASSERT_EQ(look->fresh.size(), 1);
    EXPECT_EQ(look->fresh.first().relPath, QStringLiteral("two.wav"));

    SourceRow gone = folder;
    gone.path = dir.file(QStringLiteral("Unplugged"));
    // A folder that can't be found gives no look at all, which differs from a look with nothing
    // fresh.
    EXPECT_FALSE(AppModel::lookAtTracks(gone, *index));
}

TEST_F(TrackFolders, NewFilesAreCountedThenQueued) {
    known(QStringLiteral("one.wav"));
    // A wrong count from before, to show that counting replaces it: two files less the known one
    // makes 1.
    writeField(model->tracksNotAdded).set({{folder.id, 9}});
    finish(model->countTracksNotAdded(TaskGuard(model.get(), {}), folder));
    EXPECT_EQ(model->tracksNotAdded(), (AppModel::ById<qint64>{{folder.id, 1}}));
    EXPECT_TRUE(model->jobs().isEmpty());

    // The result is the number of files queued. Once they are queued, the folder's count goes
    // away, so they aren't offered a second time.
    EXPECT_EQ(finish(model->addNewTracks(TaskGuard(model.get(), {}), folder)), 1);
    EXPECT_EQ(queuedFiles(), QStringList{QStringLiteral("two.wav")});
    EXPECT_TRUE(model->tracksNotAdded().empty());

    known(QStringLiteral("two.wav"));
    // The held runner never takes the job, so the queue is emptied by hand before the next round.
    writeField(model->jobs).set({});
    EXPECT_EQ(finish(model->addNewTracks(TaskGuard(model.get(), {}), folder)), 0);
    finish(model->countTracksNotAdded(TaskGuard(model.get(), {}), folder));
    // With nothing left, the folder has no entry at all, not an entry of 0.
    EXPECT_TRUE(model->tracksNotAdded().empty());
    EXPECT_TRUE(model->jobs().isEmpty());
}

TEST_F(TrackFolders, ResumingAtStartUp) {
    struct Case {
        std::optional<QString> importActive;
        bool allKnown;
        std::optional<QString> notice;
        std::optional<QString> importActiveAfter;
    };
    // The rows cross two questions: was an import cut off (`importActive` is "1"), and are files
    // still missing. The first row speaks of tracks left over, the second of new files. In the
    // third, nothing is left, so the flag is put to "0"; in the fourth, it was never there and
    // isn't created.
    const std::vector<Case> table{
        {QStringLiteral("1"), false, QStringLiteral("Adding the 2 tracks left from last time."), QStringLiteral("1")},
        {std::nullopt, false,
         QStringLiteral("Masters has 2 files that aren\u2019t in the catalog yet. Adding them now."), std::nullopt},
        {QStringLiteral("1"), true, std::nullopt, QStringLiteral("0")},
        {std::nullopt, true, std::nullopt, std::nullopt},
    };
    // `resumeTrackImports` is given no folder, so it has to find it in the model's list.
    writeField(model->sources).set({folder});
    for (const Case& c : table) {
        SCOPED_TRACE(c.importActive.value_or(QStringLiteral("none")).toStdString() + (c.allKnown ? " known" : " new"));
        // All rows share one library and one model, so tracks, flag, queue and notice are reset
        // before each.
        db().run("DELETE FROM tracks");
        db().run("DELETE FROM meta WHERE key='importActive'");
        if (c.importActive) index->setMeta(QStringLiteral("importActive"), *c.importActive);
        if (c.allKnown) {
            known(QStringLiteral("one.wav"));
            known(QStringLiteral("two.wav"));
        }
        writeField(model->jobs).set({});
        writeField(model->notice).set(std::nullopt);
        finish(model->resumeTrackImports(TaskGuard(model.get(), {})));
        EXPECT_EQ(model->notice() ? std::optional<QString>(model->notice()->text) : std::nullopt, c.notice);
        EXPECT_EQ(queuedFiles().size(), c.allKnown ? 0 : 2);
        EXPECT_EQ(index->meta(QStringLiteral("importActive")), c.importActiveAfter);
    }
}

TEST_F(TrackFolders, AStoppedImportKeepsItsResumeAndCountsWhatIsLeft) {
    EXPECT_EQ(finish(model->addNewTracks(TaskGuard(model.get(), {}), folder)), 2);
    // The stop is set as soon as the flag exists, before a track has been added, so both files are
    // still to do.
    runImport([this] { model->importCancel()->set(); });
    // The flag stays at "1", the state from which the next start-up takes the import up again.
    EXPECT_EQ(index->meta(QStringLiteral("importActive")), QStringLiteral("1"));
    EXPECT_EQ(model->tracksNotAdded(), (AppModel::ById<qint64>{{folder.id, 2}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 0);
    // Nothing was added, so nothing is matched again.
    EXPECT_EQ(journaled(QStringLiteral("rematch.done")), 0);
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->text, QStringLiteral("Added 0 tracks."));
}

TEST_F(TrackFolders, RemovingTheFolderWhileItsImportRunsLeavesNothingOfIt) {
    EXPECT_EQ(finish(model->addNewTracks(TaskGuard(model.get(), {}), folder)), 2);
    writeField(model->sources).set({folder});
    std::optional<TaskHandle> removal;
    runImport([&] {
        // The callback can fire again while the import winds down; the check keeps it to a single
        // removal.
        if (!removal) removal = model->removeSource(folder);
    });
    ASSERT_TRUE(removal);
    // An empty queue doesn't prove that the removal is over, so its own handle is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return removal->isFinished(); }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 0);
    // Settings kept per source have keys that end in a dot and the source's id, so this pattern
    // finds any that were left behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM meta WHERE key LIKE '%.t-MASTERS'"), 0);
    EXPECT_TRUE(model->tracksNotAdded().empty());
    // Unlike after a plain stop, the flag is "0": with the folder gone, there is nothing to
    // resume.
    EXPECT_EQ(index->meta(QStringLiteral("importActive")), QStringLiteral("0"));
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->text, QStringLiteral("Removed Masters and its 0 tracks from the catalog. The masters were not touched."));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/one.wav")));
}

TEST_F(TrackFolders, RemovalPerKind) {
    struct Case {
        QString kind;
        QString id;
        QString notice;
        bool linkForgotten;
    };
    const std::vector<Case> table{
        {QStringLiteral("videos"), QStringLiteral("v-1"), QStringLiteral("Removed v-1. Its files were not touched."), false},
        {QStringLiteral("photos"), QStringLiteral("photos"), QStringLiteral("Removed photos. Its files were not touched."), false},
        {QStringLiteral("dropbox"), QStringLiteral("d-1"), QStringLiteral("Removed d-1. Its files were not touched."), false},
        {QStringLiteral("link"), QStringLiteral("l-1"),
         QStringLiteral("Removed l-1. Nothing in the sender\u2019s Dropbox changed."), true},
    };
    const QString userFile = write(QStringLiteral("Footage/clip.mov"));
    for (const Case& c : table) {
        SCOPED_TRACE(c.kind.toStdString());
        // Each source gets one video, one track and one match, all on the same footage folder,
        // whose file must survive every removal.
        addSource(c.id, c.kind, 1, true, dir.file(QStringLiteral("Footage")));
        addVideo({.id = c.id + QStringLiteral("-video"), .source = c.id, .status = 1});
        addTrack(c.id + QStringLiteral("-track"));
        addMatch(c.id + QStringLiteral("-video"), c.id + QStringLiteral("-track"));
        // One setting under each prefix, such as "leftOut.v-1". The check on `meta` below expects
        // none of the six to remain.
        for (const char* prefix : {"leftOut.", "heldHere.", "leftOutTracks.", "addAnyway.", "tracksAsked.", "linkChosen."})
            index->setMeta(QString::fromLatin1(prefix) + c.id, QStringLiteral("[]"));
        const std::optional<SourceRow> row = index->sources().source(c.id);
        ASSERT_TRUE(row);
        // The recorders are shared by all rows, so they are cleared to show this removal alone.
        links->forgotten.clear();
        playback->thumbnails.clear();

        const TaskHandle removal = model->removeSource(*row);
        ASSERT_TRUE(test::waitUntil([&] { return removal.isFinished(); }));
        EXPECT_EQ(model->notice()->text, c.notice);
        EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE source_id=?", {c.id}), 0);
        // Counted without a filter, which works because the rows before have already lost their
        // matches.
        EXPECT_EQ(count("SELECT COUNT(*) FROM matches"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM meta WHERE key LIKE ?", {QStringLiteral("%.") + c.id}), 0);
        EXPECT_TRUE(QFile::exists(userFile));
        EXPECT_EQ(links->forgotten, c.linkForgotten ? QStringList{c.id} : QStringList{});
        // A shared link's thumbnails are handed to the player's cache, once.
        EXPECT_EQ(playback->thumbnails.size(), c.linkForgotten ? 1 : 0);
    }
    EXPECT_EQ(journaled(QStringLiteral("link.removed")), 1);
    // The one picture belongs to the link's single video; the other three kinds write no such
    // line.
    EXPECT_EQ(lastJournal(QStringLiteral("link.removed")).value(QStringLiteral("pictures")).toLongLong(), 1);
}

TEST(EngineUpgradeText, OneAndMany) {
    // This test doesn't use the fixture, so it sets the locale itself; the "1,234" below depends
    // on it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(AppModel::upgradeDoneText(1), QStringLiteral("Your finds are updated with the new recognition: 1 video matched "
                                                           "again from their saved fingerprints. Your answers are kept."));
    EXPECT_EQ(AppModel::upgradeDoneText(1234),
              QStringLiteral("Your finds are updated with the new recognition: 1,234 videos matched again from their "
                             "saved fingerprints. Your answers are kept."));
}

}  // namespace
}  // namespace sonark
