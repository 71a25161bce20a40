/*
 * Runs the folder rule's once-per-library pass straight on an index, with no reload around it.
 * Facts about three tracks and the stored release state go in; the state that comes back is
 * checked against the index, the two meta keys and the journal. The facts are made in memory while
 * the release and its decisions are written to the index, so a test chooses freely whether the two
 * still agree. The pass notes itself under releaseRule, so a test that wants it to do work must
 * start from a library where that key does not hold the present value.
 */
#include "index/IndexReleases.h"
#include "model/AppModel.h"
#include "releases/ReleaseRefresh.h"
#include "support/LibraryFixture.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace sonark::test {
namespace {

// Ties facts and release together: the pass looks for the release's tracks by this key. With the
// facts moved to "s|046" the release's folder counts as empty.
const QString folderKey = QStringLiteral("s|045");
const QString folderName = QStringLiteral("045 Vanta Mode - Lowtide");
const QString releaseID = QStringLiteral("f-lowtide");

// Three tracks of the Lowtide folder. By `artist` they read as its release;
// by three artists, outside a Masters folder, they no longer do.
QList<ReleaseFacts> lowtide(const QString& artist = QString()) {
    const QStringList artists = {QStringLiteral("Ana"), QStringLiteral("Bo"), QStringLiteral("Cy")};
    QList<ReleaseFacts> out;
    for (int i = 0; i < 3; ++i) {
        ReleaseFacts f;
        f.id = QStringLiteral("t%1").arg(i);
        // Gives ck-0 to ck-2. The decisions are stored under these keys, and the SQL edits further
        // down name ck-1 and ck-2 by hand.
        f.key = QStringLiteral("ck-%1").arg(i);
        f.artist = artist.isEmpty() ? artists[i] : artist;
        f.title = QStringLiteral("Song %1").arg(i);
        // Made from title and artist, so both must be set before it.
        f.songKey = ReleaseFacts::songKeyOf(f.title, f.artist);
        f.folderKey = folderKey;
        f.folderName = folderName;
        out.append(f);
    }
    return out;
}

// Just what the rule reads from the folder's name: "045" apart, the rest as the name, and no date
// since the name has none. It has to match, because a row whose name or date differs from the
// folder's counts as edited by the user and is left alone.
ReleaseRow folderRelease() {
    return ReleaseRow{releaseID, QStringLiteral("Vanta Mode - Lowtide"), QStringLiteral("Vanta Mode"),
                      QStringLiteral("045"), std::nullopt, ReleaseHow::folder, folderKey, 100};
}

// A fresh library and journal for each test, with the rule's earlier work filed on request. The
// pass does not run by itself here; a test calls it with the facts it wants.
class ReleaseRulePassTest : public ::testing::Test {
protected:
    FreshLibrary library;
    JournalRecorder journal;

    Index& index() { return *library.index; }
    SQLiteDB& db() { return index().db(); }

    // The folder rule's earlier work, written as it writes it: the release
    // and its three tracks filed by folder.
    void fileByFolder() {
        IndexReleases::ReleaseUndo undo{QUuid::createUuid(), {}, {}, {}, {}};
        std::map<QString, IndexReleases::ReleaseChoice> decisions;
        // All three decisions carry the folder mark, so the release counts as untouched. They are
        // written at time 50, which the undo record is later expected to give back.
        for (const ReleaseFacts& f : lowtide()) decisions[f.key] = {releaseID, ReleaseHow::folder};
        index().transaction([&] { index().releases().decideReleases({folderRelease()}, decisions, {}, 50, undo); });
    }
    std::optional<QString> meta(const char* key) { return index().readMeta(QString::fromUtf8(key)); }
    // Reads the state from the index at each call, as a load would, so a second call sees what the
    // first one changed.
    ReleaseState pass(const QList<ReleaseFacts>& facts) {
        return AppModel::releaseRulePass(index(), facts, index().releases().releaseState());
    }
};

TEST_F(ReleaseRulePassTest, UndoesAStaleUntouchedFolderReleaseOnce) {
    fileByFolder();
    const ReleaseState state = pass(lowtide());

    EXPECT_TRUE(state.rows.empty());
    EXPECT_TRUE(state.decisions.empty());
    EXPECT_EQ(meta("releaseRule"), QStringLiteral("2"));
    ASSERT_TRUE(state.ruleUndone);
    EXPECT_EQ(state.ruleUndone->releases, 1);
    EXPECT_EQ(state.ruleUndone->tracks, 3);
    EXPECT_EQ(state.ruleUndone->folders, QStringList{folderKey});
    ASSERT_TRUE(state.ruleUndone->rows);
    EXPECT_EQ(state.ruleUndone->rows->front().id, releaseID);
    ASSERT_TRUE(state.ruleUndone->forgotten);
    EXPECT_EQ(state.ruleUndone->forgotten->size(), 3);
    // The record keeps the time of the forgotten decision, 50 as fileByFolder wrote it, and not
    // the time of the pass. Row and decisions together are what a putting back works from.
    EXPECT_EQ(state.ruleUndone->forgotten->front().at, 50);
    const auto undone = journal.named(QStringLiteral("release.autoUndone"));
    ASSERT_EQ(undone.size(), 1u);
    EXPECT_EQ(undone[0].value(QStringLiteral("releases")).toLongLong(), 1);
    EXPECT_EQ(undone[0].value(QStringLiteral("tracks")).toLongLong(), 3);

    // Put back by the user: the pass never runs again on this library.
    index().releases().putBackFolderReleases(*state.ruleUndone);
    const ReleaseState back = index().releases().releaseState();
    EXPECT_EQ(back.rows.size(), 1u);
    // The release put back is as stale as before, and the facts are the same. The releaseRule key
    // alone holds the pass off.
    EXPECT_EQ(pass(lowtide()), back);
    EXPECT_EQ(journal.named(QStringLiteral("release.autoUndone")).size(), 1u);
}

// Each case on a library of its own, made through index operations.
TEST(ReleaseRulePass, LeavesWhatItMustNotUndo) {
    struct Row {
        const char* what;
        bool filed;  // the folder rule's release and decisions are there
        // Runs after the optional filing, so it can change the filed row or decisions.
        std::function<void(Index&)> edit;
        QList<ReleaseFacts> facts;
        const char* releaseRule;  // the key's value afterwards
    };
    // Builds an edit that saves the release again under its own id with one field changed. The
    // change is captured by value because the edit runs long after this call has returned.
    auto saveRow = [](std::function<void(ReleaseRow&)> change) {
        return [change](Index& index) {
            ReleaseRow row = folderRelease();
            change(row);
            index.releases().saveReleaseRow(row);
        };
    };
    // Each row breaks one condition for undoing: no release, a folder that still reads as one, a
    // pass already noted, a user's decision, name or date, or a folder without tracks. The last
    // row has another value under the key, which does not count as done, so the pass runs and sets
    // it to 2.
    const QList<Row> rows = {
        {"no folder releases", false, [](Index&) {}, lowtide(), "2"},
        {"still a release", true, [](Index&) {}, lowtide(QStringLiteral("Vanta Mode")), "2"},
        {"the pass ran before", true,
         [](Index& index) { index.setMeta(QStringLiteral("releaseRule"), QStringLiteral("2")); }, lowtide(), "2"},
        {"a decision by the user", true,
         [](Index& index) {
             index.db().run("UPDATE release_decisions SET how='user' WHERE content_key='ck-1'");
         },
         lowtide(), "2"},
        {"renamed by the user", true, saveRow([](ReleaseRow& row) { row.name = QStringLiteral("Lowtide EP"); }),
         lowtide(), "2"},
        {"dated by the user", true, saveRow([](ReleaseRow& row) { row.date = 1'600'000'000; }), lowtide(), "2"},
        {"its folder holds no tracks", true, [](Index&) {},
         [] {
             // Called on the spot to build the facts: the three tracks live on under "s|046", so
             // none is left in the release's folder.
             QList<ReleaseFacts> moved = lowtide();
             for (ReleaseFacts& f : moved) f.folderKey = QStringLiteral("s|046");
             return moved;
         }(),
         "2"},
        {"the key says something else: the pass runs", false,
         [](Index& index) { index.setMeta(QStringLiteral("releaseRule"), QStringLiteral("1")); }, lowtide(), "2"},
    };
    for (const Row& row : rows) {
        FreshLibrary library;
        JournalRecorder journal;
        Index& index = *library.index;
        if (row.filed) {
            IndexReleases::ReleaseUndo undo{QUuid::createUuid(), {}, {}, {}, {}};
            std::map<QString, IndexReleases::ReleaseChoice> decisions;
            for (const ReleaseFacts& f : lowtide()) decisions[f.key] = {releaseID, ReleaseHow::folder};
            index.transaction([&] { index.releases().decideReleases({folderRelease()}, decisions, {}, 50, undo); });
        }
        row.edit(index);
        // Read after the edit, so "unchanged" below means unchanged from the edited state.
        const ReleaseState before = index.releases().releaseState();

        const ReleaseState after = AppModel::releaseRulePass(index, row.facts, before);
        // Checks what the pass returns; the next line checks what the index holds. A pass that
        // changed one without the other would show here.
        EXPECT_EQ(after, before) << row.what;
        EXPECT_EQ(index.releases().releaseState(), before) << row.what;
        EXPECT_EQ(index.readMeta(QStringLiteral("releaseRule")), QString::fromUtf8(row.releaseRule)) << row.what;
        EXPECT_EQ(index.readMeta(QStringLiteral("releaseRuleUndone")), std::nullopt) << row.what;
        EXPECT_TRUE(journal.named(QStringLiteral("release.autoUndone")).empty()) << row.what;
        EXPECT_TRUE(journal.named(QStringLiteral("release.autoUndoneFailed")).empty()) << row.what;
    }
}

TEST_F(ReleaseRulePassTest, ARefusedWriteLeavesAllAsItWasAndRunsAgain) {
    fileByFolder();
    const ReleaseState before = index().releases().releaseState();
    // Blocks the write of the pass's note while the release tables stay writable, so unchanged
    // releases show that the deletions were taken back along with it.
    db().exec("CREATE TRIGGER refuse BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'refused'); END");

    EXPECT_EQ(pass(lowtide()), before);
    EXPECT_EQ(index().releases().releaseState(), before);
    EXPECT_EQ(meta("releaseRule"), std::nullopt);
    EXPECT_EQ(meta("releaseRuleUndone"), std::nullopt);
    EXPECT_TRUE(journal.named(QStringLiteral("release.autoUndone")).empty());
    const auto failed = journal.named(QStringLiteral("release.autoUndoneFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].value(QStringLiteral("releases")).toLongLong(), 1);
    // The constraint code SQLite gives for a trigger's RAISE(ABORT).
    EXPECT_EQ(failed[0].value(QStringLiteral("code")).toLongLong(), 19);

    db().exec("DROP TRIGGER refuse");
    const ReleaseState after = pass(lowtide());
    EXPECT_TRUE(after.rows.empty());
    EXPECT_EQ(meta("releaseRule"), QStringLiteral("2"));
    EXPECT_EQ(journal.named(QStringLiteral("release.autoUndone")).size(), 1u);
}

// A key that cannot be read is no absent key: the pass waits for a load that can read it.
TEST_F(ReleaseRulePassTest, AFailedReadOfTheKeySkipsThePass) {
    fileByFolder();
    const ReleaseState before = index().releases().releaseState();
    // With the table gone the read fails, where an absent key would simply give no value. Taking
    // the failure for an absent key would run the pass on a library that may have had it.
    db().exec("ALTER TABLE meta RENAME TO meta_away");

    EXPECT_EQ(pass(lowtide()), before);
    EXPECT_EQ(index().releases().releaseState().rows, before.rows);
    EXPECT_EQ(index().releases().releaseState().decisions, before.decisions);
    EXPECT_TRUE(journal.named(QStringLiteral("release.autoUndoneFailed")).empty());
    // Other reads of the missing table may be journaled as well, so the lines are searched for the
    // one about releaseRule instead of being counted.
    bool noted = false;
    for (const QVariantMap& fields : journal.named(QStringLiteral("index.readFailed")))
        noted = noted || fields.value(QStringLiteral("what")) == QStringLiteral("releaseRule");
    EXPECT_TRUE(noted);
    EXPECT_THROW(index().readMeta(QStringLiteral("releaseRule")), SQLiteDB::Failure);
    db().exec("ALTER TABLE meta_away RENAME TO meta");
}

// Decisions the user re-made after the plan was worked out stay: only folder ones go.
TEST_F(ReleaseRulePassTest, OnlyDecisionsStillByFolderAreForgotten) {
    fileByFolder();
    const ReleaseState state = index().releases().releaseState();
    // The plan is worked out first and the user's decision comes after it, as when someone answers
    // between a reload's read and its write.
    RuleUndone record = ReleaseRefresh::staleFolderReleases(lowtide(), state);
    ASSERT_EQ(record.releases, 1);
    db().run("UPDATE release_decisions SET how='user' WHERE content_key='ck-2'");
    // A release no decision names, which the pass did not undo, is not its to delete.
    index().releases().saveReleaseRow(ReleaseRow{QStringLiteral("r-empty"), QStringLiteral("Empty"), {}, {}, std::nullopt,
                                                 ReleaseHow::user, {}, 1});

    // Gives the number of decisions removed: three were planned, ck-2 is the user's by now, so 2.
    // The release stays because ck-2 still points to it.
    EXPECT_EQ(index().releases().undoStaleFolderReleases(record), 2);
    const ReleaseState after = index().releases().releaseState();
    EXPECT_EQ(after.rows.count(releaseID), 1u);
    EXPECT_EQ(after.rows.count(QStringLiteral("r-empty")), 1u);
    EXPECT_EQ(after.decisions.size(), 1u);
    ASSERT_TRUE(after.ruleUndone);
    // The stored record counts what was removed, 2, and not the three of the plan.
    EXPECT_EQ(after.ruleUndone->tracks, 2);
}

// Overlapping reloads: the one that waited for the lock finds the pass done.
TEST_F(ReleaseRulePassTest, OverlappingPassesUndoOnce) {
    fileByFolder();
    // All four threads get this same snapshot, in which the release is still there. Trusting it
    // would undo four times, so the pass must look at the library again once it has the lock.
    const ReleaseState before = index().releases().releaseState();
    std::vector<std::thread> reloads;
    for (int i = 0; i < 4; ++i)
        reloads.emplace_back([&] { AppModel::releaseRulePass(index(), lowtide(), before); });
    // Joined before any check, so the journal and the index are final when they are read.
    for (std::thread& reload : reloads) reload.join();
    EXPECT_EQ(journal.named(QStringLiteral("release.autoUndone")).size(), 1u);
    EXPECT_TRUE(journal.named(QStringLiteral("release.autoUndoneFailed")).empty());
    ASSERT_TRUE(index().releases().releaseState().ruleUndone);
    // Still the first pass's count; a later one that found nothing has not written over the
    // record.
    EXPECT_EQ(index().releases().releaseState().ruleUndone->tracks, 3);
}

}  // namespace
}  // namespace sonark::test
