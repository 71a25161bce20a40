// The release refresh as a reload runs it: the folder rule's once-per-library
// pass, the folder rule's own write and its refusals, the journal of the
// suggestions, and the naming upgrade handed to the main thread, announced
// and undone. Each library is made through index operations.
#include "core/FamilyKey.h"
#include "core/Naming.h"
#include "index/IndexReleases.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "model/home/HomeInputs.h"
#include "releases/AutoRelease.h"
#include "support/LibraryFixture.h"
#include "support/QtPrint.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace sonark::test {
namespace {

// The trailing digits read as a date, which the dating cases need: they take row.date without a
// check and shift it by hours or a day. The artist inside the name is the one that fileByOldRule
// puts on the facts.
const QString refreshFolder = QStringLiteral("045 Vanta Mode - Lowtide 04.05.21");

// Runs one reload and raises the caller's flag after the guarded await has come back, so the flag
// means the reload has ended and not merely started. Both pointers are borrowed: model and flag
// must stay alive until then, which reloadNow sees to by waiting while its local flag is on the
// stack.
QCoro::Task<void> refreshLoadReload(TaskGuard guard, AppModel* model, bool* done) {
    QCoro::Task<void> reload = model->reload();
    co_await guard(std::move(reload));
    *done = true;
}

// One library of label tracks with a model over it.
class RefreshLibrary {
public:
    // Saves the label folder before the model gets the index, so the first reload already finds
    // the source its tracks belong to. The id and path here must match the folderID and the path
    // prefix that addTrack writes, otherwise the tracks would sit below no known folder.
    RefreshLibrary() {
        SourceRow label;
        label.id = QStringLiteral("label");
        label.kind = SourceRow::Kind::trackFolder;
        label.name = QStringLiteral("Label");
        label.path = QStringLiteral("/music/Label");
        label.addedAt = 1;
        index().sources().saveSource(label);
        writeField(model.index).set(library.index);
    }

    Index& index() { return *library.index; }

    // A track as the catalog import adds it, below the label's folder.
    void addTrack(const QString& id, const QString& relPath, const QString& artist, const QString& title) {
        // The content key is derived from the id, t2 giving ck-t2. Release decisions are filed
        // under content keys and not under track ids, so a case that decides about one track has
        // to spell out that key.
        IndexTracks::NewTrack track;
        track.id = id;
        track.title = title;
        track.artist = artist;
        track.familyKey = makeFamilyKey(title);
        track.sourcePath = QStringLiteral("/music/Label/") + relPath;
        track.fileName = relPath.section(u'/', -1);
        track.duration = 200;
        track.signature = QByteArray("sig");
        track.epoch = 1;
        track.folderID = QStringLiteral("label");
        track.contentKey = QStringLiteral("ck-") + id;
        index().tracks().addTrack(track);
    }
    // Tracks 1 to 3 of the release folder, one artist each when `artists`
    // lists three, else all by that one.
    void addFolderTracks(const QStringList& artists, const QString& folder = refreshFolder) {
        // For i = 2 this adds t2 at "<folder>/02 Song 2.wav" with the title "Song 2". The number
        // is filled into the literal before the folder is joined on, so a percent sign in a folder
        // name would stay as it is. A list of one artist, or of two, uses its first entry for the
        // three tracks.
        for (int i = 1; i <= 3; ++i) {
            const QString artist = artists.size() == 3 ? artists[i - 1] : artists.value(0);
            addTrack(QStringLiteral("t%1").arg(i), folder + QStringLiteral("/0%1 Song %1.wav").arg(i), artist,
                     QStringLiteral("Song %1").arg(i));
        }
    }
    // The folder release an older folder rule made of the folder's tracks,
    // as if they had all been by the folder's artist, written as the rule
    // writes it; `change` edits the row first.
    ReleaseRow fileByOldRule(const std::function<void(ReleaseRow&)>& change = {}) {
        // The artist is changed in these facts alone; the tracks in the index keep theirs. That
        // gap is what makes a release stale: the rule sees one artist here, while the next reload
        // reads three. The song key is made from title and artist, so it has to be worked out
        // again after the change.
        QList<ReleaseFacts> facts = AppModel::freshFacts(index(), {});
        for (ReleaseFacts& f : facts) {
            f.artist = QStringLiteral("Vanta Mode");
            f.songKey = ReleaseFacts::songKeyOf(f.title, f.artist);
        }
        // An empty release state makes the rule treat the tracks as not yet filed, whatever the
        // index holds.
        const QList<AutoRelease> made = AutoRelease::make(facts, ReleaseState{}, 40);
        // A method that returns a value cannot use ASSERT, so the count is merely expected and the
        // empty case leaves by hand; front() on an empty list would be undefined.
        EXPECT_EQ(made.size(), 1);
        if (made.isEmpty()) return {};
        ReleaseRow row = made.front().row;
        // The edit comes after the rule has made the row and before anything is written, so the
        // index never holds the unedited row, and the decisions below take the id the row ends up
        // with.
        if (change) change(row);
        std::map<QString, IndexReleases::ReleaseChoice> decisions;
        // Filed as ReleaseHow::folder, the mark of the rule's own work. The pass gives up a
        // release as soon as one of its decisions carries the user's mark.
        for (const QString& key : made.front().keys) decisions[key] = {row.id, ReleaseHow::folder};
        IndexReleases::ReleaseUndo undo{QUuid::createUuid(), {}, {}, {}, {}};
        // Row and decisions go in together. The undo record is a local that is dropped here, as no
        // test takes this write back.
        index().transaction([&] { index().releases().decideReleases({row}, decisions, {}, 50, undo); });
        return row;
    }

    // Returns when the reload has ended, so a test can read index, model and journal right
    // afterwards. A failed wait leaves this method but not the calling test. Results that are
    // handed over after the reload, such as the naming upgrade's, need a wait of their own.
    void reloadNow() {
        bool done = false;
        spawnMain(&model, [this, &done](TaskGuard guard) { return refreshLoadReload(std::move(guard), &model, &done); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    // No value means the key was not written, which the tests tell apart from any text stored
    // under it.
    std::optional<QString> meta(const char* key) { return index().readMeta(QString::fromUtf8(key)); }
    qint64 lines(const QString& event) const { return qint64(journal.named(event).size()); }

    JournalRecorder journal;
    FreshLibrary library;
    ModelKit kit;
    // Declared last because it is built from kit.services. Members are destroyed in reverse order,
    // so the model goes while the kit, the library and the journal still stand.
    AppModel model{kit.services};
};

// The once-per-library pass, each case on a library of its own.
TEST(ReleaseRefreshLoad, ThePassUndoesOnlyStaleUntouchedFolderReleases) {
    // Three artists in one folder no longer make a release by the present rule, so the release
    // that fileByOldRule files for them is stale from the start.
    const QStringList three = {QStringLiteral("Ana"), QStringLiteral("Bo"), QStringLiteral("Cy")};
    struct Case {
        // The text names the case in a failure, through SCOPED_TRACE. The step runs after the
        // folder's tracks are in the index and before the reload; the flag says whether the pass
        // should take the release away.
        const char* what;
        std::function<void(RefreshLibrary&)> make;
        bool undone;
    };
    // The date is compared by day: three hours on still counts as the folder's own date and the
    // release is undone, while 86400 seconds on is another day, counts as the user's edit and
    // keeps it. A new name, one decision by the user and a folder without tracks keep it too.
    const std::vector<Case> cases = {
        {"untouched, its folder no longer a release", [](RefreshLibrary& l) { l.fileByOldRule(); }, true},
        {"dated the same day at another time",
         [](RefreshLibrary& l) { l.fileByOldRule([](ReleaseRow& row) { row.date = *row.date + 3 * 3600; }); }, true},
        {"a decision by the user",
         [](RefreshLibrary& l) {
             const ReleaseRow row = l.fileByOldRule();
             IndexReleases::ReleaseUndo undo{QUuid::createUuid(), {}, {}, {}, {}};
             l.index().transaction([&] {
                 // Just one of the three decisions becomes the user's. That is enough to keep the
                 // whole release, the two decisions still filed by folder included.
                 l.index().releases().decideReleases({}, {{QStringLiteral("ck-t2"), {row.id, ReleaseHow::user}}}, {}, 60,
                                                     undo);
             });
         },
         false},
        {"renamed", [](RefreshLibrary& l) { l.fileByOldRule([](ReleaseRow& row) { row.name = QStringLiteral("Lowtide EP"); }); },
         false},
        {"dated another day",
         [](RefreshLibrary& l) { l.fileByOldRule([](ReleaseRow& row) { row.date = *row.date + 86400; }); }, false},
        {"its folder holds no tracks",
         [](RefreshLibrary& l) { l.fileByOldRule([](ReleaseRow& row) { row.folder = QStringLiteral("label|gone"); }); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A library of its own for each case: the pass records itself in releaseRule, so a second
        // case on the same library would find it done and prove nothing.
        RefreshLibrary l;
        l.addFolderTracks(three);
        c.make(l);
        // Taken after the case's edit, so the comparison below covers the edited row and not the
        // one the rule made.
        const ReleaseState before = l.index().releases().releaseState();
        // Stops here when nothing was filed; the next line reads the first row of the map.
        ASSERT_EQ(before.rows.size(), 1u);
        ASSERT_TRUE(before.rows.begin()->second.date) << "the folder's name gives a date";

        l.reloadNow();
        // Written in the cases that undo nothing as well. A pass that finds nothing to do still
        // counts as run, so a release that was kept once is not judged again at the next reload.
        EXPECT_EQ(l.meta("releaseRule"), QStringLiteral("2"));
        const ReleaseState after = l.index().releases().releaseState();
        if (!c.undone) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(l.lines(QStringLiteral("release.autoUndone")), 0);
            EXPECT_EQ(l.meta("releaseRuleUndone"), std::nullopt);
            EXPECT_FALSE(l.model.ruleUndoneToSay());
            continue;
        }
        // Read after the whole reload, in which the folder rule has had its turn too. Empty rows
        // therefore also show that the rule did not file the same three tracks again.
        EXPECT_TRUE(after.rows.empty());
        EXPECT_TRUE(after.decisions.empty());
        EXPECT_TRUE(l.meta("releaseRuleUndone"));
        const auto undone = l.journal.named(QStringLiteral("release.autoUndone"));
        // One line for the pass with its totals, here 1 release and 3 tracks, and not a line per
        // track.
        ASSERT_EQ(undone.size(), 1u);
        EXPECT_EQ(undone[0].value(QStringLiteral("releases")).toLongLong(), 1);
        EXPECT_EQ(undone[0].value(QStringLiteral("tracks")).toLongLong(), 3);
        // Home talks about it.
        ASSERT_TRUE(l.model.ruleUndoneToSay());
        EXPECT_EQ(l.model.ruleUndoneToSay()->releases, 1);
        // Home gets the very record the model holds, so the two cannot tell different numbers.
        EXPECT_EQ(l.model.homeInputs(false).ruleUndone, l.model.ruleUndoneToSay());
    }
}

// A refused write of the pass leaves all as it was; the next reload of the
// same, unchanged library runs it again.
TEST(ReleaseRefreshLoad, ARefusedPassRunsAgainAtTheNextReload) {
    RefreshLibrary l;
    l.addFolderTracks({QStringLiteral("Ana"), QStringLiteral("Bo"), QStringLiteral("Cy")});
    l.fileByOldRule();
    const ReleaseState before = l.index().releases().releaseState();
    // The trigger refuses the pass's note in meta and leaves the release tables writable. An
    // unchanged release state afterwards thus shows that the deletions and the note share one
    // transaction: without it the release would be gone with no record of it.
    l.index().db().exec("CREATE TRIGGER refuse BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'refused'); END");

    l.reloadNow();
    EXPECT_EQ(l.index().releases().releaseState(), before);
    EXPECT_EQ(l.model.releaseState.rows, before.rows);
    // The missing key is what lets the pass run again. Had it been kept from the refused write,
    // the stale release would stay for good.
    EXPECT_EQ(l.meta("releaseRule"), std::nullopt);
    EXPECT_EQ(l.lines(QStringLiteral("release.autoUndoneFailed")), 1);
    EXPECT_EQ(l.lines(QStringLiteral("release.autoUndone")), 0);

    l.index().db().exec("DROP TRIGGER refuse");
    l.reloadNow();
    EXPECT_EQ(l.meta("releaseRule"), QStringLiteral("2"));
    EXPECT_EQ(l.lines(QStringLiteral("release.autoUndone")), 1);
    EXPECT_TRUE(l.model.releaseState.rows.empty());
    EXPECT_TRUE(l.model.ruleUndoneToSay());
}

// Three reloads over one growing library: the first files the folder, the second has nothing to
// file, the third adds one track to the release already there. The journal list is fetched again
// after each step, since a list fetched earlier does not grow.
TEST(ReleaseRefreshLoad, TheFolderRuleFilesNewTracksOnceAndJoinsLaterOnes) {
    RefreshLibrary l;
    // One artist, the one in the folder's name, so the folder reads as a release and the rule may
    // file it.
    l.addFolderTracks({QStringLiteral("Vanta Mode")});
    l.reloadNow();
    auto made = l.journal.named(QStringLiteral("release.auto"));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].value(QStringLiteral("releases")).toLongLong(), 1);
    // A release made now counts under releases, with its three tracks under tracks. The joined
    // count stays 0 until tracks go to a release that was there before.
    EXPECT_EQ(made[0].value(QStringLiteral("joined")).toLongLong(), 0);
    EXPECT_EQ(made[0].value(QStringLiteral("tracks")).toLongLong(), 3);
    ASSERT_EQ(l.model.releaseState.rows.size(), 1u);
    // A copy on purpose: later reloads replace the model's state, and the row is compared with
    // this copy at the end.
    const ReleaseRow row = l.model.releaseState.rows.begin()->second;
    EXPECT_EQ(row.how, ReleaseHow::folder);
    EXPECT_EQ(l.model.releaseState.decisions.size(), 3u);
    EXPECT_EQ(l.model.releases().size(), 1);
    // No notice and no decision of the user's kind.
    EXPECT_EQ(journaledCount(l.kit, QStringLiteral("release.decision")), 0);
    EXPECT_FALSE(l.model.notice());

    // Nothing new to file: no second line, though the reload builds again.
    l.addTrack(QStringLiteral("loose"), QStringLiteral("Odds/Loose.wav"), QStringLiteral("Ana"), QStringLiteral("Loose"));
    // The loose track lies alone in another folder and makes no release, so this reload has new
    // data to build from but nothing to write.
    l.reloadNow();
    EXPECT_EQ(l.journal.named(QStringLiteral("release.auto")).size(), 1u);

    // A new track of the folder joins its release; the row is not rewritten.
    l.addTrack(QStringLiteral("t4"), refreshFolder + QStringLiteral("/04 Song 4.wav"), QStringLiteral("Vanta Mode"),
               QStringLiteral("Song 4"));
    l.reloadNow();
    made = l.journal.named(QStringLiteral("release.auto"));
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1].value(QStringLiteral("releases")).toLongLong(), 0);
    EXPECT_EQ(made[1].value(QStringLiteral("joined")).toLongLong(), 1);
    EXPECT_EQ(made[1].value(QStringLiteral("tracks")).toLongLong(), 1);
    // Looking the row up by its old id fails the test if the id changed, and equality shows that
    // joining left the row as it was. What was written is one more decision, 3 becoming 4.
    EXPECT_EQ(l.model.releaseState.rows.at(row.id), row);
    EXPECT_EQ(l.model.releaseState.decisions.size(), 4u);
}

// A refused folder-rule write: the reload publishes the state from before,
// the refusal is journaled once while it lasts, and the write is tried again
// at each reload until it goes through.
TEST(ReleaseRefreshLoad, ARefusedFolderRuleWriteIsJournaledOnceAndTriedAgain) {
    RefreshLibrary l;
    l.addFolderTracks({QStringLiteral("Vanta Mode")});
    // The decisions are refused here, not the release row. Empty rows below then show that no
    // release is left behind without its tracks.
    l.index().db().exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON release_decisions BEGIN SELECT RAISE(ABORT, 'refused'); END");
    l.reloadNow();
    // Meets the same refusal again; the single line counted below covers both reloads.
    l.reloadNow();
    EXPECT_TRUE(l.model.releaseState.rows.empty());
    // The refused write does not stop the reload: the tracks are published, merely without a
    // release.
    EXPECT_EQ(l.model.tracks().size(), 3);
    const auto refused = l.journal.named(QStringLiteral("index.writeFailed"));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].value(QStringLiteral("what")).toString(), QStringLiteral("folderRule"));
    // SQLite reports a trigger's RAISE(ABORT) as a constraint failure, code 19.
    EXPECT_EQ(refused[0].value(QStringLiteral("code")).toLongLong(), 19);
    EXPECT_EQ(l.lines(QStringLiteral("release.auto")), 0);
    EXPECT_FALSE(l.model.notice());

    l.index().db().exec("DROP TRIGGER refuse");
    l.reloadNow();
    EXPECT_EQ(l.lines(QStringLiteral("release.auto")), 1);
    EXPECT_EQ(l.model.releaseState.rows.size(), 1u);
    // Still the one line from before, as the write that went through adds no failure.
    EXPECT_EQ(l.lines(QStringLiteral("index.writeFailed")), 1);
}

TEST(ReleaseRefreshLoad, AnUnchangedPlanIsJournaledOnce) {
    RefreshLibrary l;
    l.addFolderTracks({QStringLiteral("Ana"), QStringLiteral("Bo"), QStringLiteral("Cy")});
    l.reloadNow();
    // The release side built again over the same library: the same plan.
    l.model.releaseReview.folderRefreshOwed = true;
    l.reloadNow();
    EXPECT_EQ(l.lines(QStringLiteral("release.suggested")), 1);

    // The counts are the model's: a plan that changed is journaled again.
    ReleasePlan plan = l.model.releasePlan();
    plan.unfiled.append(QStringLiteral("another"));
    // The plan now has one unfiled track more than the counts the reload left in lastCounts, so
    // this call writes a line and leaves its own counts there. The second call finds them equal
    // and stays silent, which makes two lines in total.
    AppModel::logSuggestions(plan, *l.model.releaseReview.lastCounts);
    AppModel::logSuggestions(plan, *l.model.releaseReview.lastCounts);
    const auto suggested = l.journal.named(QStringLiteral("release.suggested"));
    ASSERT_EQ(suggested.size(), 2u);
    EXPECT_EQ(suggested[1].value(QStringLiteral("unfiled")).toLongLong(),
              suggested[0].value(QStringLiteral("unfiled")).toLongLong() + 1);
    for (const char* field : {"suggestions", "sure", "splits", "tracks", "unfiled"})
        EXPECT_TRUE(suggested[1].contains(QString::fromUtf8(field))) << field;
}

// MARK: the naming upgrade

class NamingAtLoad : public ::testing::Test {
protected:
    // The track number 07 sits in the artist as well as in the title, which is the state the
    // upgrade repairs. The track is in the index before any reload, so the first one finds it.
    NamingAtLoad() {
        l.addTrack(QStringLiteral("t1"), QStringLiteral("Lowtide EP/07 Vanta Mode - Lowtide.wav"),
                   QStringLiteral("07 Vanta Mode"), QStringLiteral("07 Vanta Mode - Lowtide"));
    }
    // Reads the index and not the model, so it gives the stored name even before a reload has
    // published it. An unknown id gives an empty string.
    QString artistOf(const QString& id) {
        for (const TrackRow& track : l.index().tracks().all())
            if (track.id == id) return track.artist;
        return {};
    }
    RefreshLibrary l;
};

TEST_F(NamingAtLoad, AWatchedUpgradeIsAnnouncedWithAnUndoThatGivesTheNamesBack) {
    l.model.watchNamingUpgrade();
    l.model.watchNamingUpgrade();  // installed twice: still one notice
    int notices = 0;
    // The comparison adds 0 or 1, so this counts how often the notice field is told. A second
    // watcher, or the reload that follows the announcement, would show here as a second notice.
    QObject::connect(&l.model, &AppModel::changed, [&](AppField field) { notices += field == AppField::notice; });
    l.reloadNow();
    // The reload may end before the upgrade's result reaches the main thread, so the notice is
    // waited for and not expected at once.
    ASSERT_TRUE(waitUntil([&] { return l.model.notice().has_value(); }));
    // Copied, because performing the action puts another notice in its place while the action is
    // still needed.
    const Notice offered = *l.model.notice();
    EXPECT_EQ(offered.text, QStringLiteral("1 track was filed under a track number; its artist is fixed."));
    EXPECT_FALSE(offered.isProblem);
    ASSERT_TRUE(offered.action);
    EXPECT_TRUE(std::holds_alternative<NoticeAction::UndoNaming>(offered.action->what));
    // The announcement takes the result out of pending; left there, it could be announced again.
    EXPECT_FALSE(l.model.releaseReview.naming.pending());
    // The announcement's reload shows the new names.
    ASSERT_TRUE(waitUntil([&] { return !l.model.tracks().isEmpty() && l.model.tracks()[0].artist == "Vanta Mode"; }));
    EXPECT_EQ(notices, 1);

    l.model.performNoticeAction(*offered.action);
    ASSERT_TRUE(waitUntil([&] { return l.model.tracks()[0].artist == "07 Vanta Mode"; }));
    ASSERT_TRUE(l.model.notice());
    EXPECT_EQ(l.model.notice()->text, QStringLiteral("1 track has its old name back."));
    // The model has shown the old name by now; this checks that the index holds it too, so a later
    // reload will not bring the new one back.
    EXPECT_EQ(artistOf(QStringLiteral("t1")), QStringLiteral("07 Vanta Mode"));
}

// No host watching yet (the window not shown): the result waits in pending.
TEST_F(NamingAtLoad, AnUnwatchedUpgradeWaitsInPendingUntilAHostWatches) {
    l.reloadNow();
    ASSERT_TRUE(waitUntil([&] { return l.model.releaseReview.naming.pending().has_value(); }));
    EXPECT_EQ(l.model.releaseReview.naming.pending()->tracks, 1);
    EXPECT_FALSE(l.model.notice());
    // Noted before watching starts. The announcement brings a reload of its own, and a number
    // above this one is how the end of the test knows it has finished.
    const qint64 published = l.model.publishedBuild;
    // A result that already waits is announced inside this call, which is why the checks below
    // need no wait.
    l.model.watchNamingUpgrade();
    EXPECT_FALSE(l.model.releaseReview.naming.pending());
    ASSERT_TRUE(l.model.notice());
    EXPECT_EQ(l.model.notice()->text, QStringLiteral("1 track was filed under a track number; its artist is fixed."));
    // The announcement's reload ends before the library goes.
    ASSERT_TRUE(waitUntil([&] { return l.model.publishedBuild > published; }));
}

TEST_F(NamingAtLoad, ARefusedUndoIsSaidAsTheRefusedNamesWrite) {
    l.reloadNow();
    ASSERT_TRUE(waitUntil([&] { return l.model.releaseReview.naming.pending().has_value(); }));
    const NamingUpgrade::Done done = *l.model.releaseReview.naming.pending();
    // Set after the upgrade has gone through. Earlier, the trigger would refuse the upgrade's own
    // update and there would be nothing to undo.
    l.index().db().exec("CREATE TRIGGER refuse BEFORE UPDATE ON tracks BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const TaskHandle undoing =
        spawnMain(&l.model, [&](TaskGuard) -> QCoro::Task<void> { return l.model.undoNamingUpgrade(done); });
    ASSERT_TRUE(waitUntil([&] { return undoing.isFinished(); }));
    ASSERT_TRUE(l.model.notice());
    EXPECT_TRUE(l.model.notice()->isProblem);
    // The text comes from the shared wording for a refused names write, with SQLite's constraint
    // code 19, so the undo has no wording of its own.
    EXPECT_EQ(l.model.notice()->text, indexWriteFailureText(WriteFailureKind::names(), 19));
    EXPECT_EQ(journaledCount(l.kit, QStringLiteral("index.writeFailed")), 1);
    // The upgraded name stays in the index, as the refused undo changed nothing.
    EXPECT_EQ(artistOf(QStringLiteral("t1")), QStringLiteral("Vanta Mode"));
}

TEST(NamingNotice, OnlyAListOfChangesOffersAnUndo) {
    // Three tracks were fixed but the list of changes is empty. Without the old names there is
    // nothing to write back, so the notice has its text, here in the plural, and no action.
    const Notice none = AppModel::namingUpgradeNotice(NamingUpgrade::Done{3, 2, {}});
    EXPECT_EQ(none.text, QStringLiteral("3 tracks were filed under a track number; their artists are fixed."));
    EXPECT_FALSE(none.action);
    // The same kind of result with its one change listed: the new artist, the old artist and the
    // old title are there to be restored, so the action appears.
    NamingUpgrade::Done one{1, 1, {{"t1", "Lowtide", "Vanta Mode", "lowtide", "07 Vanta Mode", "07 Vanta Mode - Lowtide", "x"}}};
    const Notice undoable = AppModel::namingUpgradeNotice(one);
    ASSERT_TRUE(undoable.action);
    EXPECT_EQ(undoable.action->title(), QStringLiteral("Undo"));
    EXPECT_FALSE(undoable.second);
}

}  // namespace
}  // namespace sonark::test
