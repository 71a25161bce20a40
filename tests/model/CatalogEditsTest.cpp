/*
 * Runs catalog edits (adding, switching, renaming, removing and selecting tracks) against a real
 * library database and checks rows, files, notices, journal lines and queued jobs together. The
 * model shares the fixture's index, so a test can prepare or inspect with plain SQL what the model
 * edits. Jobs stay in the queue because the runner is held, which lets a test read them and empty
 * the queue between steps. Failures are provoked with SQLite triggers that abort a chosen
 * statement, and each refused edit has to leave the rows it covers as they were. Edits return a
 * task handle that must finish before the database is read.
 */
#include "catalog/import/LeftOutLists.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "model/tracks/CatalogAsks.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;

class CatalogEdits : public test::LibraryTest {
protected:
    // The held runner keeps asked jobs in the queue, where the tests count them. The locale is
    // fixed because the expected texts group digits in the English way, as in 1,200.
    CatalogEdits() {
        writeField(model.index).set(index);
        model.runnerHeld = true;
        model.dataFolder = dir.path();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    QString write(const QString& rel) { return test::writeFile(dir.file(rel)); }
    // A failed assertion here leaves only this helper, not the test that called it. An empty
    // handle means the edit was not started, and fails the first check.
    void waitFor(const std::optional<TaskHandle>& task) {
        ASSERT_TRUE(task);
        ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    }
    QList<std::shared_ptr<const ImportRequest>> imports() const { return test::queuedImports(model); }
    const QVariantMap& lastJournal(const QString& event) const { return test::lastJournaled(kit, event); }
    // Checks both traces of a refused write: the notice shown and the latest journal line. It
    // reads the current notice, so a test that provokes several failures clears it in between.
    void expectProblem(const QString& what) {
        ASSERT_TRUE(model.notice());
        EXPECT_TRUE(model.notice()->isProblem);
        EXPECT_EQ(lastJournal(QStringLiteral("index.writeFailed")).value(QStringLiteral("what")), what);
    }

    test::ModelKit kit;
    AppModel model{kit.services};
};

TEST_F(CatalogEdits, FilesAreImportedPerFolderAndRememberedByTheirFolder) {
    addSource(QStringLiteral("t-MASTERS"), QStringLiteral("tracks"), 1, true, dir.file(QStringLiteral("Masters")));
    const QString left = write(QStringLiteral("Masters/Left out.wav"));
    const QString a = write(QStringLiteral("Loose/b.wav"));
    const QString b = write(QStringLiteral("Loose/a.wav"));

    // Three files in two folders give two sources and two requests: the two loose files share one,
    // and the file under Masters goes to the source already covering it.
    QList<SourceRow> added = test::addedBy(model.addTrackFiles({a, left, b}));
    ASSERT_EQ(added.size(), 2);
    const auto requests = imports();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 2);

    // The enabled folder takes the file in anyway.
    const SourceRow masters = added[0].id == QStringLiteral("t-MASTERS") ? added[0] : added[1];
    // Found by id, since the order of the returned rows is not relied on.
    const SourceRow loose = added[0].id == QStringLiteral("t-MASTERS") ? added[1] : added[0];
    EXPECT_EQ(test::direct([&] { return CatalogImporter::addAnywayPaths(masters.id, *index); }),
              QSet<QString>{QStringLiteral("Left out.wav")});
    // A folder no source covers gets its own, not walked as a whole.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^t-[0-9A-F]{8}$")).match(loose.id).hasMatch());
    // The new source is stored switched off, and the files asked for are remembered by name
    // instead. They come back sorted, although b.wav was given first.
    EXPECT_EQ(count("SELECT enabled FROM sources WHERE id=?", {loose.id}), 0);
    EXPECT_EQ(test::direct([&] { return CatalogImporter::loadAsked(loose.id, *index); }), (QStringList{"a.wav", "b.wav"}));
    for (const auto& request : requests) {
        EXPECT_FALSE(request->plan.walked);
        // The files lie directly in their folder, so the relative path is just the file name. The
        // size of 4 is what the write helper puts in each file.
        for (const auto& file : request->plan.files) {
            EXPECT_EQ(file.size, 4);
            EXPECT_EQ(file.relPath, QFileInfo(file.url).fileName());
        }
    }

    // A second drop before any reload finds the folder's source again.
    writeField(model.jobs).set({});
    // c.wav joins the two remembered names under the same id, and the source count stays at 2.
    added = test::addedBy(model.addTrackFiles({write(QStringLiteral("Loose/c.wav"))}));
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0].id, loose.id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 2);
    EXPECT_EQ(test::direct([&] { return CatalogImporter::loadAsked(loose.id, *index); }),
              (QStringList{"a.wav", "b.wav", "c.wav"}));

    // A refused save skips the folder and names its one file.
    writeField(model.jobs).set({});
    // The trigger refuses new source rows only, so the drop fails at the point where the unknown
    // folder needs one. The queue was emptied just before, so that a job found afterwards could
    // only come from this drop.
    db().run("CREATE TRIGGER refuse BEFORE INSERT ON sources BEGIN SELECT RAISE(ABORT, 'no'); END");
    added = test::addedBy(model.addTrackFiles({write(QStringLiteral("Elsewhere/Song.wav"))}));
    EXPECT_TRUE(added.isEmpty());
    EXPECT_TRUE(model.jobs().isEmpty());
    expectProblem(QStringLiteral("add"));
    // 19 is SQLITE_CONSTRAINT, the code SQLite reports for RAISE(ABORT).
    EXPECT_EQ(model.notice()->text, indexWriteFailureText(WriteFailureKind::add(QStringLiteral("Song.wav")), 19));
}

TEST_F(CatalogEdits, SwitchingOnGivesNewEpochsAndOneRematchSwitchingOffNone) {
    addSource(QStringLiteral("tf"), QStringLiteral("tracks"));
    // The last argument makes the tracks start excluded, so that switching them on is a real
    // change.
    for (const char* id : {"a", "b"}) addTrack(QString::fromLatin1(id), QStringLiteral("tf"), std::nullopt, true);
    // With the stored epoch at 5, the switch has to write 6 to both tracks and to the meta value;
    // one epoch per track would end at 7.
    test::direct([&] { index->setMeta(QStringLiteral("epoch"), QStringLiteral("5")); });

    // One switch, one new epoch for all its tracks.
    waitFor(model.switchTracks({QStringLiteral("a"), QStringLiteral("b")}, true));
    EXPECT_EQ(count("SELECT epoch FROM tracks WHERE id='a'"), 6);
    EXPECT_EQ(count("SELECT epoch FROM tracks WHERE id='b'"), 6);
    EXPECT_EQ(index->meta(QStringLiteral("epoch")), QStringLiteral("6"));
    EXPECT_EQ(model.jobs(), QList<Job>{Job::rematch(false)});
    EXPECT_EQ(model.tracks().size(), 2);

    // Emptied so that the rematch from switching on is not mistaken for one from switching off.
    writeField(model.jobs).set({});
    waitFor(model.switchTracks({QStringLiteral("a")}, false));
    EXPECT_EQ(count("SELECT excluded FROM tracks WHERE id='a'"), 1);
    EXPECT_TRUE(model.jobs().isEmpty());

}

TEST_F(CatalogEdits, ARefusedSwitchSwitchesNoneOfItsTracks) {
    for (const char* id : {"a", "b", "c"}) addTrack(QString::fromLatin1(id), QString(), std::nullopt, true);
    // Runs both directions, each time starting from the opposite state: excluded is 1 before
    // switching on and 0 before switching off.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        db().run("DROP TRIGGER IF EXISTS refuse");
        // Has to run while no trigger exists, as it touches the same column of b and would be
        // refused itself.
        db().run("UPDATE tracks SET excluded=?", {on ? 1 : 0});
        db().run("CREATE TRIGGER refuse BEFORE UPDATE OF excluded ON tracks WHEN NEW.id='b' BEGIN SELECT RAISE(ABORT, 'no'); END");
        // Without this the second round could pass on the notice left by the first.
        writeField(model.notice).set(std::nullopt);
        waitFor(model.switchTracks({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, on));
        expectProblem(QStringLiteral("tracks"));
        // the track before the refused one is not left switched
        EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE excluded=?", {on ? 1 : 0}), 3);
        // The journal is not cleared between rounds, so the failures add up: one after the first,
        // two after the second.
        EXPECT_EQ(test::journaledCount(kit, QStringLiteral("index.writeFailed")), on ? 1 : 2);
    }
    EXPECT_TRUE(model.jobs().isEmpty());
}

TEST_F(CatalogEdits, RenamingSetsOnlyTheGivenFieldsAndRollsBackAsAWhole) {
    addTrack(QStringLiteral("a"));
    addTrack(QStringLiteral("b"));
    db().run("UPDATE tracks SET release='Old'");
    // An absent release leaves the column alone, so both rows keep Old.
    waitFor(model.renameTracks({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("Ann"), std::nullopt));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE artist='Ann' AND release='Old'"), 2);
    // Blank names change nothing; given ones are trimmed.
    waitFor(model.renameTracks({QStringLiteral("a")}, QStringLiteral(" \t "), QStringLiteral("  ")));
    EXPECT_EQ(test::texts(db(), "SELECT artist || '|' || release FROM tracks WHERE id='a'").at(0), QStringLiteral("Ann|Old"));
    waitFor(model.renameTracks({QStringLiteral("b")}, QStringLiteral("  Bo Lind "), std::nullopt));
    EXPECT_EQ(test::texts(db(), "SELECT artist FROM tracks WHERE id='b'").at(0), QStringLiteral("Bo Lind"));
    EXPECT_TRUE(model.jobs().isEmpty());
    // Brings b back to Ann, so that the count of 2 below proves the refused rename left both rows
    // untouched.
    waitFor(model.renameTracks({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("Ann"), std::nullopt));

    // Refuses b only. If a were saved on its own, it would read Bo and the count would drop to 1.
    db().run("CREATE TRIGGER refuse BEFORE UPDATE OF artist ON tracks WHEN NEW.id='b' BEGIN SELECT RAISE(ABORT, 'no'); END");
    waitFor(model.renameTracks({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("Bo"), std::nullopt));
    expectProblem(QStringLiteral("names"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE artist='Ann'"), 2);
}

TEST_F(CatalogEdits, RemovingTracksDeletesOnlyTheCatalogsCopies) {
    // Covers the singular and the grouped plural.
    const std::vector<std::pair<qint64, QString>> texts{
        {1, "Removed 1 track from the catalog. The masters were not touched."},
        {1200, "Removed 1,200 tracks from the catalog. The masters were not touched."},
    };
    for (const auto& [n, text] : texts) EXPECT_EQ(AppModel::removedTracksText(n), text);

    // The catalog's copy, named as the store names its copies.
    const QString copy = write(QStringLiteral("Tracks/0A1B2C3D-0000-4000-8000-00000000000A.m4a"));
    // Stands outside the catalog's own folder and has to survive the removal that deletes the
    // copy.
    const QString master = write(QStringLiteral("Masters/a.wav"));
    addTrack(QStringLiteral("a"), QString(), QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A.m4a"));
    addTrack(QStringLiteral("b"));

    // Removing a alone would succeed; b makes the whole removal fail. The copy of a must then
    // still exist, since its row is kept and a deleted file could not be rolled back.
    db().run("CREATE TRIGGER refuse BEFORE DELETE ON tracks WHEN OLD.id='b' BEGIN SELECT RAISE(ABORT, 'no'); END");
    waitFor(model.removeTracks({QStringLiteral("a"), QStringLiteral("b")}));
    expectProblem(QStringLiteral("remove"));
    EXPECT_EQ(model.notice()->text, indexWriteFailureText(WriteFailureKind::remove(QStringLiteral("2 tracks")), 19));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 2);
    EXPECT_TRUE(QFile::exists(copy));

    db().run("DROP TRIGGER refuse");
    // The same removal without b goes through: the row and its copy go, the master stays, and the
    // notice is a plain message.
    waitFor(model.removeTracks({QStringLiteral("a")}));
    EXPECT_EQ(model.notice()->text, AppModel::removedTracksText(1));
    EXPECT_FALSE(model.notice()->isProblem);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(master));
    EXPECT_EQ(model.tracks().size(), 1);
}

TEST_F(CatalogEdits, TheChosenTracksAreKeptInCatalogOrder) {
    for (const char* id : {"c", "a", "b"}) addTrack(QString::fromLatin1(id));
    db().run("UPDATE tracks SET artist=id");
    waitFor(model.switchTracks({}, false));  // an edit reloads: the catalog is published
    ASSERT_EQ(model.tracks().size(), 3);
    // The order is read from the model, so the test does not depend on how the catalog sorts.
    QStringList catalog;
    for (const TrackRow& track : model.tracks()) catalog << track.id;
    // Given as unknown, third, first; kept as first, third. The unknown id is dropped and the
    // order of the request does not matter.
    CatalogAsks::setSelectedTrackIDs(model, {QStringLiteral("gone"), catalog[2], catalog[0]});
    EXPECT_EQ(model.selectedTrackIDs(), (QStringList{catalog[0], catalog[2]}));
    CatalogAsks::setSelectedTrackIDs(model, {});
    EXPECT_TRUE(model.selectedTrackIDs().isEmpty());
}

TEST_F(CatalogEdits, TheRemovalQuestionCountsOffTheMainThreadForTheTracksStillListed) {
    addSource(QStringLiteral("s"), QStringLiteral("folder"));
    addVideo({.id = QStringLiteral("v1"), .source = QStringLiteral("s")});
    addVideo({.id = QStringLiteral("v2"), .source = QStringLiteral("s")});
    addVideo({.id = QStringLiteral("v3"), .source = QStringLiteral("s")});
    addTrack(QStringLiteral("a"));
    addTrack(QStringLiteral("b"));
    // The extra 1 marks this match as answered, which supplies the "1 answer" in the question. The
    // three matches cover three different videos: v1 and v2 for a, v3 for b.
    addMatch(QStringLiteral("v1"), QStringLiteral("a"), 1);
    addMatch(QStringLiteral("v2"), QStringLiteral("a"));
    addMatch(QStringLiteral("v3"), QStringLiteral("b"));
    // Switching no tracks still reloads, which publishes the track list that the question checks
    // its ids against.
    waitFor(model.switchTracks({}, false));

    // Stays empty unless the callback runs, which is how the second half tells that no question
    // was put.
    std::optional<CatalogAsks::RemovalQuestion> asked;
    const TaskHandle task = CatalogAsks::tracksRemovalQuestion(model, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("gone")},
                                                        [&](CatalogAsks::RemovalQuestion q) { asked = q; });
    ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->ids, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(asked->ask.title, QStringLiteral("Remove 2 tracks from the catalog?"));
    EXPECT_EQ(asked->ask.message, QStringLiteral("Sonark takes out the 2 tracks, the 3 videos they were found in and your "
                                                 "1 answer on them. The masters stay where they are."));

    // Tracks no longer listed are not asked about.
    asked.reset();
    const TaskHandle none = CatalogAsks::tracksRemovalQuestion(model, {QStringLiteral("gone")}, [&](CatalogAsks::RemovalQuestion q) { asked = q; });
    ASSERT_TRUE(waitUntil([&] { return none.isFinished(); }));
    EXPECT_FALSE(asked);
}

TEST_F(CatalogEdits, NothingHappensWithoutAnOpenLibrary) {
    addTrack(QStringLiteral("a"), QString(), std::nullopt, true);
    // Only the model loses its index; the fixture's database stays open, so the checks below can
    // still read that nothing was written.
    writeField(model.index).set(nullptr);
    // Every edit has to report that it did not start, either by an empty handle or by queued being
    // false, and no notice appears.
    EXPECT_FALSE(model.addTrackFiles({write(QStringLiteral("x/a.wav"))}).queued);
    EXPECT_FALSE(model.switchTracks({QStringLiteral("a")}, true));
    EXPECT_FALSE(model.renameTracks({QStringLiteral("a")}, QStringLiteral("Ann"), std::nullopt));
    EXPECT_FALSE(model.removeTracks({QStringLiteral("a")}));
    EXPECT_EQ(count("SELECT excluded FROM tracks"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 0);
    EXPECT_FALSE(model.notice());
}

}  // namespace
}  // namespace sonark
