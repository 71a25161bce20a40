// Joining newly imported tracks to the releases the label already has, and the
// notice that sums an import up.

#include "catalog/import/LeftOut.h"
#include "index/IndexReleases.h"
#include "index/IndexTracks.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "support/QtPrint.h"
#include "model/FieldWrites.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <vector>

namespace sonark {
namespace {

using test::waitUntil;

// The outer optional says that the task has finished, the inner one whether anything was joined. A
// plain optional could not tell a join still under way from one that found nothing.
QCoro::Task<void> keepJoinResult(QCoro::Task<std::optional<Joined>> task, std::optional<std::optional<Joined>>* out) {
    *out = co_await std::move(task);
}

// Night Drive EP holds one track with an ISRC; the import of epoch 7 brings a
// second copy of it (same ISRC, 0.4 s longer).
class JoinNewTracksModel : public test::LibraryTest {
protected:
    JoinNewTracksModel() {
        // The notice texts are compared word for word, so the locale is fixed rather than taken
        // from the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        writeField(model.index).set(index);
        // Keeps queued jobs from starting, so the rows change only through what a test calls
        // itself.
        model.runnerHeld = true;
        model.dataFolder = dir.path();
        addSource(QStringLiteral("t-1"), QStringLiteral("trackFolder"), 1, true, QStringLiteral("/music/Tracks"));
        joinTrack("a", "Night Drive EP/01 Night Drive.wav", "Night Drive", 180.0, 1);
        // Epoch 7 marks this row as the new import; the first copy has epoch 1 and is therefore
        // not a candidate when join(7) runs.
        joinTrack("b", "Incoming/Night Drive (master).wav", "Night Drive", 180.4, 7);
        index->tracks().saveTrackTags(QStringLiteral("a"), nightDriveTags());
        index->tracks().saveTrackTags(QStringLiteral("b"), nightDriveTags());
        index->releases().saveReleaseRow(ReleaseRow{QStringLiteral("r-nd"), QStringLiteral("Night Drive EP"),
                                                    QStringLiteral("Kestrel"), QString(), std::nullopt, ReleaseHow::user,
                                                    QString(), 5});
        // Decisions hang on the content key, not the track id. Only ck-a has one, which leaves
        // ck-b open to be joined.
        db().run("INSERT INTO release_decisions(content_key, release_id, how, decided_at) VALUES('ck-a','r-nd','user',5)");
        // The rows above went straight into the database, so the model knows nothing of them until
        // it reloads.
        reload();
        folder.id = QStringLiteral("t-1");
        folder.kind = SourceRow::Kind::trackFolder;
    }

    // Both copies get this same ISRC, which is what lets the second be recognised as the same
    // recording despite its different length.
    static TrackTags nightDriveTags() {
        TrackTags tags;
        tags.isrc = QStringLiteral("GBXYZ2100001");
        return tags;
    }
    // Derives the file name from the last part of the path and the content key from the id:
    // "Incoming/Night Drive (master).wav" with id b gives "Night Drive (master).wav" and ck-b. The
    // folder is fixed to t-1, the source added in the constructor.
    void joinTrack(const char* id, const char* path, const char* title, double duration, qint64 epoch) {
        db().run("INSERT INTO tracks(id, title, artist, file_name, source_path, duration, signature, added_at, folder_id, "
                 "content_key, epoch) VALUES(?,?,'Kestrel',?,?,?,x'00',1,'t-1',?,?)",
                 {QString::fromLatin1(id), QString::fromUtf8(title), QString::fromUtf8(path).section(u'/', -1),
                  QString::fromUtf8(path), duration, QStringLiteral("ck-") + QString::fromLatin1(id), epoch});
    }
    // A void function of its own, because ASSERT_TRUE returns from its function and so cannot
    // stand in a constructor. Call it after each direct change to the tables that the model should
    // see.
    void reload() {
        const TaskHandle task = spawnMain(&model, [this](TaskGuard) { return model.reload(); });
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    }
    std::optional<Joined> join(qint64 epoch) {
        // Declared before the coroutine that writes to it, so it is destroyed after it.
        std::optional<std::optional<Joined>> out;
        QCoro::Task<void> waiting = keepJoinResult(model.joinNewTracks(epoch), &out);
        EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
        // A timeout gives the same empty result as a join that found nothing, but the expectation
        // above has then already failed the test.
        return out.value_or(std::nullopt);
    }
    qint64 journaled(const char* event) const { return test::journaledCount(kit, QString::fromLatin1(event)); }
    const QVariantMap& last(const char* event) const { return test::lastJournaled(kit, QString::fromLatin1(event)); }
    // Reads the decisions from the index rather than from the model, so it shows what was really
    // written. An empty result means that the key has no decision at all.
    std::optional<QString> decidedRelease(const char* key) const {
        const ReleaseState state = index->releases().releaseState();
        const auto found = state.decisions.find(QString::fromLatin1(key));
        if (found == state.decisions.end()) return std::nullopt;
        return found->second.releaseID;
    }

    test::ModelKit kit;
    AppModel model{kit.services};
    SourceRow folder;
};

TEST_F(JoinNewTracksModel, ASecondCopyJoinsItsReleaseAndTheSummaryOffersTheUndo) {
    const std::optional<Joined> joined = join(7);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->trackIDs, QSet<QString>{QStringLiteral("b")});
    EXPECT_EQ(joined->count, 1);
    EXPECT_EQ(joined->release, QStringLiteral("Night Drive EP"));
    EXPECT_EQ(joined->why, QStringLiteral("the same recording"));
    EXPECT_EQ(journaled("release.join"), 1);
    // One entry covers the whole join and carries its totals, here one track on one release.
    EXPECT_EQ(last("release.join"), (QVariantMap{{"tracks", 1}, {"releases", 1}}));
    const ReleaseState state = index->releases().releaseState();
    ASSERT_TRUE(state.decisions.count(QStringLiteral("ck-b")));
    EXPECT_EQ(state.decisions.at(QStringLiteral("ck-b")).releaseID, QStringLiteral("r-nd"));
    // The decision is marked as drawn from tags, which keeps it apart from the user's own decision
    // on ck-a.
    EXPECT_EQ(state.decisions.at(QStringLiteral("ck-b")).how, ReleaseHow::tags);
    // Reloaded: the joined track is published on the release.
    EXPECT_EQ(model.releaseOfTrack.value(QStringLiteral("b")), QStringLiteral("r-nd"));

    // Filled in by hand, since no importer runs here. The epoch must be the one the copy was
    // stored with, as the summary is about the tracks of that import.
    CatalogImporter::Result result;
    result.added = 1;
    result.epoch = 7;
    const Notice notice = model.importSummary(result, joined, folder);
    EXPECT_EQ(notice.text, QStringLiteral("Added 1 track. 1 joined Night Drive EP (the same recording)."));
    EXPECT_FALSE(notice.isProblem);
    ASSERT_TRUE(notice.action);
    // Points into the notice, so the notice must live until the undo has been started.
    const auto* undo = std::get_if<NoticeAction::UndoReleases>(&notice.action->what);
    ASSERT_TRUE(undo);
    EXPECT_FALSE(notice.second);

    const std::optional<TaskHandle> undoing = model.undoReleases(undo->undo);
    ASSERT_TRUE(undoing);
    ASSERT_TRUE(waitUntil([&] { return undoing->isFinished(); }));
    // The undo removes the decision that the join wrote and leaves the user's own in place, so
    // ck-a still belongs to r-nd.
    EXPECT_FALSE(decidedRelease("ck-b"));
    EXPECT_EQ(decidedRelease("ck-a"), QStringLiteral("r-nd"));
}

TEST_F(JoinNewTracksModel, NothingToJoinWritesAndJournalsNothing) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        qint64 epoch;
    };
    // The cases share one fixture and nothing is reset between them. The one that takes the index
    // away has to come last, since the model has no index from then on.
    const std::vector<Case> cases{
        {"no track of the epoch", [] {}, 9},
        {"the copy was already decided (no release)",
         [this] {
             // An empty release id is still a decision: the user wants no release for this track,
             // and a join must not override that.
             db().run("INSERT INTO release_decisions(content_key, release_id, how, decided_at) VALUES('ck-b','','user',5)");
         },
         7},
        {"no index", [this] { writeField(model.index).set(nullptr); }, 7},
    };
    for (const Case& c : cases) {
        c.setUp();
        reload();
        EXPECT_FALSE(join(c.epoch)) << c.what;
        EXPECT_EQ(journaled("release.join"), 0) << c.what;
    }
}

TEST_F(JoinNewTracksModel, ARefusedJoinIsJournaledOnceAndLeavesNoJoinedPart) {
    // Makes SQLite refuse every new decision from here on. The fixture's own decision for ck-a was
    // inserted earlier and stays.
    db().exec("CREATE TRIGGER refuse BEFORE INSERT ON release_decisions BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(join(7));
    EXPECT_FALSE(join(7));
    // Two refusals in a row count as one episode, so the second adds no entry.
    EXPECT_EQ(journaled("index.writeFailed"), 1);
    EXPECT_EQ(last("index.writeFailed").value(QStringLiteral("what")), QStringLiteral("join"));
    // SQLite reports RAISE(ABORT) as a constraint failure, whose result code is 19.
    EXPECT_EQ(last("index.writeFailed").value(QStringLiteral("code")).toInt(), 19);
    EXPECT_EQ(journaled("release.join"), 0);
    EXPECT_FALSE(decidedRelease("ck-b"));

    CatalogImporter::Result result;
    result.added = 1;
    result.epoch = 7;
    const Notice notice = model.importSummary(result, std::nullopt, folder);
    EXPECT_FALSE(notice.text.contains(QStringLiteral("joined"))) << notice.text.toStdString();
    // The notice may still offer something else, such as a review; it just must not offer to undo
    // a join that never happened.
    EXPECT_FALSE(notice.action && std::holds_alternative<NoticeAction::UndoReleases>(notice.action->what));

    // Written again: the next refusal is a new episode.
    db().exec("DROP TRIGGER refuse");
    // The refused copy is still undecided, so the same epoch can be joined now. This success is
    // what ends the episode.
    EXPECT_TRUE(join(7));
    db().exec("CREATE TRIGGER refuse BEFORE INSERT ON release_decisions BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The copy b is decided by now and would give the trigger nothing to refuse, so a third copy
    // arrives in a new epoch, 8.
    db().run("INSERT INTO tracks(id, title, file_name, source_path, duration, signature, added_at, folder_id, content_key, "
             "epoch) VALUES('d','Night Drive','d.wav','Incoming/d.wav',180.2,x'00',1,'t-1','ck-d',8)");
    index->tracks().saveTrackTags(QStringLiteral("d"), nightDriveTags());
    reload();
    EXPECT_FALSE(join(8));
    // The count is a total over the test: one entry for the first two refusals, one for the
    // refusal after the success.
    EXPECT_EQ(journaled("index.writeFailed"), 2);
}

// The summary over a published state set by hand: twelve fresh tracks of
// epoch 5 spread over two releases, one suggestion and three unfiled.
class ImportSummaryText : public ::testing::Test {
protected:
    ImportSummaryText() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QList<TrackRow> rows;
        // Makes thirteen rows: t0 to t11 belong to epoch 5, while t12 has epoch 1 and stands for a
        // track from an earlier import.
        for (int i = 0; i < 13; ++i) {
            TrackRow track;
            track.id = QStringLiteral("t%1").arg(i);
            track.epoch = i < 12 ? 5 : 1;
            rows.append(track);
        }
        writeField(model.tracks).set(rows);
        // The summary counts suggestions, not tracks: t3 and t4 share s1 and make one. The s2 of
        // t12 must not be counted, because that track is not of epoch 5.
        plan.suggestionOf = {{"t3", "s1"}, {"t4", "s1"}, {"t12", "s2"}};
        plan.unfiledWhy = {{"t9", "no tags"}, {"t10", "no tags"}, {"t11", "no tags"}};
        // Three tracks on two different releases give the "2 releases" of the texts. The tracks t5
        // to t8 are in none of the three maps, so the pieces need not add up to twelve.
        model.releaseOfTrack = {{"t0", "r1"}, {"t1", "r1"}, {"t2", "r2"}};
    }
    FolderSplit split(const char* key, QStringList suggestions, QStringList unfiled) const {
        FolderSplit s;
        s.folderKey = QString::fromLatin1(key);
        s.suggestionIDs = std::move(suggestions);
        s.unfiled = std::move(unfiled);
        return s;
    }

    test::ModelKit kit;
    AppModel model{kit.services};
    ReleasePlan plan;
};

TEST_F(ImportSummaryText, HeadPiecesReviewTargetAndActions) {
    using CatalogImporter::LeftOut;
    using CatalogImporter::Why;
    SourceRow folder;
    folder.id = QStringLiteral("t-1");
    // Carries the folder's id, so it is expected only in cases that pass a folder to the summary.
    const NoticeAction leftOut{NoticeAction::LeftOut{QStringLiteral("t-1")}};
    // A key opens the review at that folder's split; an empty one stands for the whole sheet.
    const auto review = [](std::optional<QString> key) { return NoticeAction{NoticeAction::ReviewReleases{std::move(key)}}; };
    Joined two;
    // Exactly the three unfiled tracks. Once they have joined, the text must drop its "3 unfiled"
    // piece, although the plan still lists them.
    two.trackIDs = {QStringLiteral("t9"), QStringLiteral("t10"), QStringLiteral("t11")};
    two.count = 3;
    two.release = QStringLiteral("a release");
    two.why = QStringLiteral("same cover");

    struct Case {
        const char* what;
        qint64 added;
        qint64 sets;
        qint64 failed;
        QList<LeftOut> leftOut;
        QList<FolderSplit> splits;
        std::optional<Joined> joined;
        bool withFolder;
        QString text;
        std::optional<NoticeAction> first;
        std::optional<NoticeAction> second;
        bool problem;
    };
    // The splits decide the review target. In the first case s|A holds the suggestion and all
    // three unfiled tracks, so its key is used; in the second they are spread over s|A and s|B, so
    // no single key would show everything. With a join, Undo takes the first place and no review
    // is offered.
    const std::vector<Case> cases{
        {"the worked example, one folder", 12, 2, 0, {}, {split("s|A", {"s1"}, {"t9", "t10", "t11"})}, std::nullopt, false,
         "Added 12 tracks: 2 releases, 1 suggested, 3 unfiled \u00B7 2 over 10 min switched off as sets.", review("s|A"),
         std::nullopt, false},
        {"two folders' splits: the whole sheet", 12, 0, 0, {},
         {split("s|A", {"s1"}, {}), split("s|B", {}, {"t9", "t10", "t11"})}, std::nullopt, false,
         "Added 12 tracks: 2 releases, 1 suggested, 3 unfiled.", review(std::nullopt), std::nullopt, false},
        {"no split holds them: the whole sheet, then the left-out files", 12, 0, 0,
         {LeftOut{QStringLiteral("x/Vocals.wav"), Why::stem, {}, 1, 1}}, {}, std::nullopt, true,
         QStringLiteral("Added 12 tracks: 2 releases, 1 suggested, 3 unfiled \u00B7 ") +
             *CatalogImporter::leftOutLine({LeftOut{QStringLiteral("x/Vocals.wav"), Why::stem, {}, 1, 1}}) + u'.',
         review(std::nullopt), leftOut,
         false},
        {"joined: Undo first, the left-out files second", 12, 0, 0,
         {LeftOut{QStringLiteral("x/a.wav"), Why::unreadable, {}, 1, 1}}, {}, two, true,
         "Added 12 tracks: 2 releases, 1 suggested. 3 joined a release (same cover).",
         NoticeAction{NoticeAction::UndoReleases{two.undo}}, leftOut, false},
        {"nothing added, three failed: a problem", 0, 0, 3, {}, {}, std::nullopt, false,
         "Added 0 tracks \u00B7 3 could not be read.", std::nullopt, std::nullopt, true},
        {"nothing added, two sets: no problem", 0, 2, 0, {}, {}, std::nullopt, false,
         "Added 0 tracks \u00B7 2 over 10 min switched off as sets.", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        plan.splits = c.splits;
        // The summary reads the published plan, so each case's splits have to be written to the
        // model before the call.
        writeField(model.releasePlan).set(plan);
        CatalogImporter::Result result;
        result.added = c.added;
        // The same epoch is used when nothing was added. Its tracks still exist then, yet the text
        // names no releases, suggestions or unfiled tracks after "Added 0 tracks".
        result.epoch = 5;
        result.excludedAsSets = c.sets;
        // The number in the text comes from the length of this list, so three entries give "3
        // could not be read".
        for (qint64 i = 0; i < c.failed; ++i) result.failed.append({QStringLiteral("f%1.wav").arg(i), QStringLiteral("bad")});
        result.leftOut = c.leftOut;
        const Notice notice = model.importSummary(result, c.joined, c.withFolder ? std::optional<SourceRow>(folder) : std::nullopt);
        EXPECT_EQ(notice.text, c.text) << c.what;
        EXPECT_EQ(notice.action, c.first) << c.what;
        EXPECT_EQ(notice.second, c.second) << c.what;
        // Nothing added is not a problem by itself: with three failed files it is one, with two
        // files switched off as sets it is not.
        EXPECT_EQ(notice.isProblem, c.problem) << c.what;
    }

    // Only releases hold the fresh tracks: the head says so, no review.
    model.releaseOfTrack = {};
    for (int i = 0; i < 12; ++i) model.releaseOfTrack.insert(QStringLiteral("t%1").arg(i), QStringLiteral("r1"));
    // An empty plan leaves no suggestions and nothing unfiled, so there is nothing to review.
    writeField(model.releasePlan).set(ReleasePlan{});
    CatalogImporter::Result result;
    result.added = 12;
    result.epoch = 5;
    const Notice notice = model.importSummary(result, std::nullopt, std::nullopt);
    // Twelve tracks on the same release count it once, and the word takes its singular form.
    EXPECT_EQ(notice.text, QStringLiteral("Added 12 tracks: 1 release."));
    EXPECT_FALSE(notice.action);
}

}  // namespace
}  // namespace sonark
