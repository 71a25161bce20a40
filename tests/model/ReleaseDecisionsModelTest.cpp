/*
 * Exercises the decisions a user takes on releases (accept, dismiss, merge, undo, alias, drop,
 * rename) through AppModel and a real index. A decision returns a task, or nothing when it is not
 * taken; the tests wait for the task, then compare the index's stored state, the model's rebuilt
 * plan, the notice shown and the journal. Undo goes through the notice, whose action carries what
 * is needed to put the old state back, so it must be pressed before another notice replaces it.
 * Write failures are produced by SQLite triggers that abort one kind of statement.
 */
#include "index/IndexReleases.h"
#include "index/IndexTracks.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "support/QtPrint.h"
#include "model/FieldWrites.h"

#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;

// A tracks folder with one release folder of three tracks by one artist, and
// one loose track: the plan suggests the folder as a release.
class ReleaseDecisionsModel : public test::LibraryTest {
protected:
    ReleaseDecisionsModel() {
        writeField(model.index).set(index);
        model.runnerHeld = true;
        model.dataFolder = dir.path();
        // The default locale is process-wide. The tests compare whole notice texts, so it is fixed
        // here before the first reload.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        addSource(QStringLiteral("t-1"), QStringLiteral("trackFolder"), 1, true, QStringLiteral("/music/Tracks"));
        track("a", "01 Lowtide.wav", "Lowtide");
        track("b", "02 Nightfall.wav", "Nightfall");
        track("c", "03 Undertow.wav", "Undertow");
        // Track d gets no content_key, so decisions about it are stored under "track:d", while a,
        // b and c use "ck-a" to "ck-c".
        db().run("INSERT INTO tracks(id, title, artist, file_name, source_path, duration, signature, added_at, folder_id) "
                 "VALUES('d','Alone','Other','alone.wav','Loose/alone.wav',180,x'00',1,'t-1')");
        reload();
    }

    void track(const char* id, const char* file, const char* title) {
        db().run("INSERT INTO tracks(id, title, artist, file_name, source_path, duration, signature, added_at, folder_id, "
                 "content_key) VALUES(?,?,?,?,?,180,x'00',1,'t-1',?)",
                 {QString::fromLatin1(id), QString::fromLatin1(title), QStringLiteral("Kestrel"), QString::fromLatin1(file),
                  QStringLiteral("Kestrel - Lowtide EP (2021)/") + QString::fromLatin1(file),
                  QStringLiteral("ck-") + QString::fromLatin1(id)});
    }
    // Waits until the snapshot is rebuilt, since rows written straight to the database don't reach
    // the model otherwise. It is a separate void method because ASSERT macros can't be used in a
    // constructor, which calls it.
    void reload() {
        const TaskHandle task = spawnMain(&model, [this](TaskGuard) { return model.reload(); });
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    }
    // An empty handle means the model did not take the action, and fails here. A failed ASSERT
    // leaves just this helper, not the test that called it.
    void waitFor(const std::optional<TaskHandle>& task) {
        ASSERT_TRUE(task);
        ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    }
    std::optional<ReleaseSuggestion> releaseSuggestion() const {
        for (const ReleaseSuggestion& s : model.releasePlan().suggestions)
            if (std::holds_alternative<ReleaseSuggestion::Release>(s.kind)) return s;
        return std::nullopt;
    }
    // Reads the index directly rather than the model's snapshot, so a test can tell what was
    // stored from what was published.
    ReleaseState state() const { return index->releases().releaseState(); }
    qint64 journaled(const char* event) const { return test::journaledCount(kit, QString::fromLatin1(event)); }
    const QVariantMap& last(const char* event) const { return test::lastJournaled(kit, QString::fromLatin1(event)); }
    // Presses the Undo of the notice shown.
    void pressUndo() {
        ASSERT_TRUE(model.notice() && model.notice()->action);
        const auto* undo = std::get_if<NoticeAction::UndoReleases>(&model.notice()->action->what);
        ASSERT_TRUE(undo);
        waitFor(model.undoReleases(undo->undo));
    }

    test::ModelKit kit;
    AppModel model{kit.services};
};

TEST_F(ReleaseDecisionsModel, AcceptThenUndoPutsEverythingBack) {
    // Kept as a copy, because the accept rebuilds the plan and the suggestion is no longer in it;
    // its id is needed again after the undo.
    const std::optional<ReleaseSuggestion> s = releaseSuggestion();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->trackIDs.size(), 3);
    const ReleaseState before = state();

    waitFor(model.acceptSuggestion(*s));
    const ReleaseState after = state();
    ASSERT_EQ(after.rows.size(), 1u);
    const ReleaseRow& row = after.rows.begin()->second;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^r-[0-9a-f-]{36}$")).match(row.id).hasMatch());
    // "r-" plus the 36 characters of a UUID without braces makes 38.
    EXPECT_EQ(row.id.size(), 38);
    EXPECT_EQ(row.how, ReleaseHow::user);
    ASSERT_EQ(after.decisions.size(), 3u);
    // The three decisions of one accept carry the same time, so the first one's serves as the
    // measure for the others.
    const double at = after.decisions.begin()->second.at;
    for (const auto& [key, decision] : after.decisions) {
        EXPECT_EQ(decision.releaseID, row.id);
        EXPECT_EQ(decision.how, ReleaseHow::user);
        EXPECT_EQ(decision.at, at);
    }
    EXPECT_EQ(journaled("release.decision"), 1);
    EXPECT_EQ(last("release.decision"),
              (QVariantMap{{"kind", "accept"}, {"tracks", 3}, {"releases", 1}}));
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, QStringLiteral("Accepted ") + row.name + QStringLiteral(": 3 tracks."));
    EXPECT_FALSE(model.notice()->isProblem);
    EXPECT_EQ(model.notice()->action->title(), QStringLiteral("Undo"));
    EXPECT_FALSE(ReleasePlan::suggestion(model.releasePlan().suggestions, s->id));
    ASSERT_EQ(model.releases().size(), 1);

    pressUndo();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(last("release.decision"), (QVariantMap{{"kind", "undo"}, {"tracks", 3}}));
    EXPECT_EQ(model.notice()->text, QStringLiteral("Put back as it was."));
    // The notice after an undo offers no action, so an undo can't itself be undone.
    EXPECT_FALSE(model.notice()->action);
    EXPECT_TRUE(ReleasePlan::suggestion(model.releasePlan().suggestions, s->id));
}

TEST_F(ReleaseDecisionsModel, UndoingARefusalForgetsTheDismissedSet) {
    const std::optional<ReleaseSuggestion> s = releaseSuggestion();
    ASSERT_TRUE(s);
    const ReleaseState before = state();
    waitFor(model.dismissSuggestion(*s));
    EXPECT_EQ(model.notice()->text, s->name + QStringLiteral(" isn't a release. Its tracks stay unfiled."));
    EXPECT_TRUE(state().dismissed.contains(s->id));
    EXPECT_FALSE(ReleasePlan::suggestion(model.releasePlan().suggestions, s->id));
    // No release is made by a refusal, hence releases 0, though the suggestion's 3 tracks are
    // still counted.
    EXPECT_EQ(last("release.decision"), (QVariantMap{{"kind", "dismiss"}, {"tracks", 3}, {"releases", 0}}));
    pressUndo();
    EXPECT_EQ(state(), before);
    // A refusal stores no decision per track, just the suggestion's id among the dismissed, so its
    // undo puts back 0 tracks where undoing the accept put back 3.
    EXPECT_EQ(last("release.decision"), (QVariantMap{{"kind", "undo"}, {"tracks", 0}}));
    EXPECT_TRUE(ReleasePlan::suggestion(model.releasePlan().suggestions, s->id));
}

TEST_F(ReleaseDecisionsModel, UndoingAMergeBringsTheFolderReleaseBack) {
    // A folder release of a and b, and a user release of d.
    db().run("INSERT INTO releases(id, name, how, folder, updated_at) VALUES('f-1','Lowtide EP','folder','t-1|x',5)");
    db().run("INSERT INTO releases(id, name, how, updated_at) VALUES('r-2','Alone','user',5)");
    // Track c is left without a decision, so the merge below moves 2 tracks and not the 3 in the
    // folder.
    for (const char* key : {"ck-a", "ck-b"})
        db().run("INSERT INTO release_decisions(content_key, release_id, how, decided_at) VALUES(?,'f-1','folder',7)",
                 {QString::fromLatin1(key)});
    db().run("INSERT INTO release_decisions(content_key, release_id, how, decided_at) VALUES('track:d','r-2','user',7)");
    reload();
    const ReleaseState before = state();

    waitFor(model.mergeRelease(QStringLiteral("f-1"), QStringLiteral("r-2")));
    EXPECT_EQ(model.notice()->text, QStringLiteral("Merged Lowtide EP into Alone: 2 tracks."));
    EXPECT_FALSE(state().rows.count(QStringLiteral("f-1")));
    pressUndo();
    EXPECT_EQ(state(), before);
    // Both the release and its decisions must come back marked as made from the folder; if the
    // undo wrote them as the user's, their origin would be lost.
    EXPECT_EQ(state().rows.at(QStringLiteral("f-1")).how, ReleaseHow::folder);
    EXPECT_EQ(state().decisions.at(QStringLiteral("ck-a")).how, ReleaseHow::folder);
}

TEST_F(ReleaseDecisionsModel, RefusedWritesChangeNothingAndStillReload) {
    const std::optional<ReleaseSuggestion> s = releaseSuggestion();
    ASSERT_TRUE(s);
    db().exec("CREATE TRIGGER refuse BEFORE INSERT ON release_decisions BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The trigger refuses decisions but not releases, and an accept writes both. Comparing the
    // whole state shows that no release row is left behind without its tracks.
    const ReleaseState before = state();
    const qint64 reloads = model.publishedBuild;
    waitFor(model.acceptSuggestion(*s));
    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(model.notice()->isProblem);
    // 19 is SQLITE_CONSTRAINT, the code a trigger's RAISE(ABORT) reports.
    EXPECT_TRUE(model.notice()->text.startsWith(QStringLiteral("Couldn't save that: SQLite 19: "))) << model.notice()->text.toStdString();
    EXPECT_FALSE(model.notice()->action);
    EXPECT_EQ(journaled("release.decision"), 0);
    EXPECT_EQ(state(), before);
    // A higher build number shows that the model reloaded although nothing was written.
    EXPECT_GT(model.publishedBuild, reloads);
    db().exec("DROP TRIGGER refuse");

    // An undo refused by the index says so and leaves the accept in place.
    waitFor(model.acceptSuggestion(*s));
    const ReleaseState accepted = state();
    // Undoing the accept has to delete the release it created, so blocking deletes on that table
    // makes the undo fail.
    db().exec("CREATE TRIGGER refuse BEFORE DELETE ON releases BEGIN SELECT RAISE(ABORT, 'refused'); END");
    pressUndo();
    EXPECT_TRUE(model.notice()->text.startsWith(QStringLiteral("Couldn't put it back: SQLite 19: ")))
        << model.notice()->text.toStdString();
    // The one entry is the second accept's; neither the refused accept nor the refused undo adds
    // one.
    EXPECT_EQ(journaled("release.decision"), 1);
    EXPECT_EQ(state(), accepted);
}

TEST_F(ReleaseDecisionsModel, ADecisionInFlightIsNotTakenTwice) {
    const std::optional<ReleaseSuggestion> s = releaseSuggestion();
    ASSERT_TRUE(s);
    // Another thread holds the connection: the write waits, the window does not.
    test::HeldConnection held(db());
    const std::optional<TaskHandle> first = model.acceptSuggestion(*s);
    // The first write is still waiting for the connection, so the same decision is turned down
    // with an empty handle instead of being queued.
    const std::optional<TaskHandle> second = model.acceptSuggestion(*s);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    bool turned = false;
    // A zero timer fires when the event loop next turns, which it could not do if the write
    // blocked the main thread.
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_FALSE(first->isFinished());
    // The connection has to be given back before waiting for the first task, which can't finish
    // without it.
    held.release();
    waitFor(first);
    EXPECT_EQ(state().rows.size(), 1u);
    EXPECT_EQ(journaled("release.decision"), 1);
}

TEST_F(ReleaseDecisionsModel, AliasesAndDrops) {
    // B -> A after A -> B: B stays an alias of A and A is its own recording.
    waitFor(model.setAlias(QStringLiteral("a"), QStringLiteral("b")));
    waitFor(model.setAlias(QStringLiteral("b"), QStringLiteral("a")));
    // The second call drops a -> b as it stores b -> a; keeping both would make each track an
    // alias of the other.
    EXPECT_EQ(state().aliases, (std::map<QString, QString>{{QStringLiteral("b"), QStringLiteral("a")}}));
    EXPECT_EQ(last("release.decision"), (QVariantMap{{"kind", "alias"}, {"tracks", 1}}));
    EXPECT_EQ(model.notice()->text, QStringLiteral("Shown once, the other name kept as an alias."));
    // A track can't be an alias of itself: no task is started.
    EXPECT_FALSE(model.setAlias(QStringLiteral("a"), QStringLiteral("a")));
    waitFor(model.setAlias(QStringLiteral("b"), std::nullopt));
    EXPECT_EQ(model.notice()->text, QStringLiteral("Shown as a recording of its own again."));

    // A refused alias write: journaled and shown, no reload.
    db().exec("CREATE TRIGGER refuse BEFORE INSERT ON track_aliases BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const qint64 published = model.publishedBuild;
    waitFor(model.setAlias(QStringLiteral("c"), QStringLiteral("a")));
    EXPECT_EQ(last("index.writeFailed"), (QVariantMap{{"what", "names"}, {"code", 19}}));
    EXPECT_TRUE(model.notice()->isProblem);
    EXPECT_TRUE(model.notice()->text.startsWith(QStringLiteral("Couldn't save those names"))) << model.notice()->text.toStdString();
    // The build number is unchanged: unlike a refused release decision, a refused alias does not
    // reload the model.
    EXPECT_EQ(model.publishedBuild, published);
    db().exec("DROP TRIGGER refuse");

    // Drops on a release in the sidebar.
    waitFor(model.makeRelease({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("X")));
    const QString x = model.releaseOfTrack.value(QStringLiteral("a"));
    ASSERT_FALSE(x.isEmpty());
    const qint64 decisions = journaled("release.decision");
    // Both tracks are already in x, so nothing moves. The drop is journaled with 0 tracks, but no
    // decision is.
    EXPECT_FALSE(model.dropOnSidebarRelease({{QStringLiteral("a")}, {QStringLiteral("b")}}, x));
    EXPECT_EQ(last("release.drop"), (QVariantMap{{"how", "sidebar"}, {"tracks", 0}}));
    EXPECT_EQ(journaled("release.decision"), decisions);
    EXPECT_FALSE(model.dropOnSidebarRelease({{QStringLiteral("c")}}, QStringLiteral("r-unpublished")));
    // A drop on a release the model has not published is turned away before the journal, so the
    // count stays at 1 from the drop above.
    EXPECT_EQ(journaled("release.drop"), 1);
    // The same track given twice counts once, as the tracks value of 1 below shows.
    EXPECT_TRUE(model.dropOnSidebarRelease({{QStringLiteral("c"), QStringLiteral("c")}}, x));
    EXPECT_EQ(last("release.drop"), (QVariantMap{{"how", "sidebar"}, {"tracks", 1}}));
    // The drop's move is written and published before the library goes.
    ASSERT_TRUE(waitUntil([&] { return model.releaseOfTrack.value(QStringLiteral("c")) == x; }));
    EXPECT_EQ(journaled("release.decision"), decisions + 1);
}

TEST_F(ReleaseDecisionsModel, RenamingWithAReleaseNameRefilesTheTracks) {
    waitFor(model.makeRelease({QStringLiteral("d")}, QStringLiteral("Night Drive")));
    // The name matches an existing release regardless of case, so the track is filed there instead
    // of in a second "night drive". The notice uses the spelling already stored.
    waitFor(model.renameTracks({QStringLiteral("a")}, std::nullopt, QStringLiteral("night drive")));
    EXPECT_EQ(model.notice()->text, QStringLiteral("Moved 1 track to Night Drive."));
    EXPECT_EQ(model.releaseOfTrack.value(QStringLiteral("a")), model.releaseOfTrack.value(QStringLiteral("d")));
}

}  // namespace
}  // namespace sonark
