/*
 * Runs the user's decisions on groups of near copies through the model and a real index: keep one,
 * not copies, later, undo and put back. Each test stores a group, loads it as the sheet would,
 * starts a decision as a main-thread task and waits for its end. It then compares the stored
 * group, the videos' recordings, the undo held by the model, the notice and the journal. The undo
 * and the current group are state shared between decisions, so a refused or failed decision must
 * leave them as they were. The last two tests cover a second decision during a slow write and
 * writes that the index turns down.
 */
#include "copies/NearCopiesVideos.h"
#include "index/Index.h"
#include "index/IndexCopies.h"
#include "model/AnswerLibrary.h"
#include "model/FieldWrites.h"

#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;
using State = IndexCopies::CopyGroupState;

// The start function is taken by value, so it and its captures live in the coroutine's frame for
// as long as the decision runs. The decision begins only when this coroutine does, not when the
// task is posted.
QCoro::Task<void> awaitDecision(TaskGuard guard, std::function<QCoro::Task<void>()> start) {
    QCoro::Task<void> decision = start();
    co_await guard(std::move(decision));
}

// Groups of near copies over photo-library videos, each video with one find of
// track A, and the copies state as the loader publishes it.
class CopyDecisionsModel : public test::AnswerLibrary {
protected:
    // The tests compare shown texts word for word, so the locale is fixed before any text is made.
    // This default holds for the whole process.
    CopyDecisionsModel() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        addSource("photos", "photos", 1, true, "");
        track("A", "Ann", "Alpha");
    }

    // Reloads, then loads the copies as the sheet shows them.
    void load() {
        reloadNow();
        // Emptied first, so groups left from an earlier load can't pass for this one's result. The
        // check below fails if the list stays empty while the index holds open or later groups; a
        // library with just kept groups may leave it empty.
        writeField(model.copies.groups).set({});
        decide([this] { return model.loadCopies(); });
        ASSERT_FALSE(model.copies.groups().empty() &&
                     !index->copies().copyGroups(std::set{State::open, State::later}).empty());
    }

    // Returns when the decision's whole task has finished, so its writes, notice and journal line
    // can be read at once.
    void decide(std::function<QCoro::Task<void>()> start) {
        const TaskHandle task = spawnMain(
            &model, [start](TaskGuard guard) { return awaitDecision(std::move(guard), start); });
        ASSERT_TRUE(waitUntil([&] { return task.isFinished(); }));
    }

    // Reads the index and not the published list, so it also finds kept and refused groups.
    // Callers that dereference the result rely on the group being stored.
    std::optional<IndexCopies::CopyGroup> stored(const QString& id) {
        for (const IndexCopies::CopyGroup& g : index->copies().copyGroups())
            if (g.id == id) return g;
        return std::nullopt;
    }
    QString recordingOf(const QString& id) {
        // The vector's at() throws for an ID without a row, so a mistyped ID can't pass as an
        // empty recording.
        return test::texts(db(), "SELECT recording FROM videos WHERE id=?", {id}).at(0);
    }
    qint64 decisions() const { return journaled(QStringLiteral("copies.decision")); }
    QVariantMap lastDecision() const { return test::lastJournaled(kit, QStringLiteral("copies.decision")); }
    // The expected journal fields as a whole map: comparing it with the written one also fails on
    // a field too many.
    QVariantMap decision(const char* how, qint64 clips) const {
        return {{QStringLiteral("how"), QString::fromLatin1(how)}, {QStringLiteral("clips"), clips}};
    }

};

// The text counts the copies, the journal counts all members: for the group of five it says 4
// copies and journals 5 clips. The group of two covers the singular.
TEST_F(CopyDecisionsModel, KeepSaysHowManyCopiesItFolded) {
    const struct {
        const char* prefix;
        int members;
        const char* text;
    } cases[] = {
        {"a", 2, "1 copy folded into the one you kept."},
        {"b", 5, "4 copies folded into the one you kept."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const QString id = copyGroup(c.prefix, c.members);
        load();
        const QString keeper = QString::fromLatin1(c.prefix) + "1";
        decide([&] { return model.keepCopy(id, keeper); });

        ASSERT_TRUE(model.copies.undo());
        EXPECT_EQ(model.copies.undo()->text, QString::fromUtf8(c.text));
        EXPECT_EQ(model.copies.undo()->u.groupID, id);
        EXPECT_EQ(lastDecision(), decision("keep", c.members));
        EXPECT_EQ(stored(id)->state, State::kept);
        // Folding means that every other member takes the keeper's recording, so the loop starts
        // at member 2.
        for (int i = 2; i <= c.members; ++i)
            EXPECT_EQ(recordingOf(QString::fromLatin1(c.prefix) + QString::number(i)), recordingOf(keeper));
        EXPECT_FALSE(model.notice());
    }
}

TEST_F(CopyDecisionsModel, KeepWithAKeeperOutsideTheGroupChangesNothing) {
    const QString id = copyGroup("a", 2);
    video("stranger", "photos");
    load();
    writeField(model.copies.current).set(id);
    // An undo made by hand, with a group ID that is not in the index. Any undo the refused keep
    // wrote or cleared would differ from it.
    const CopiesUndo earlier{IndexCopies::CopyUndo{.groupID = "old"}, "Left for later."};
    writeField(model.copies.undo).set(earlier);

    decide([&] { return model.keepCopy(id, "stranger"); });
    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(model.notice()->isProblem);
    EXPECT_EQ(model.notice()->text, QString::fromUtf8("Couldn’t fold the copies. Nothing changed."));
    EXPECT_EQ(model.copies.undo(), earlier);
    EXPECT_EQ(model.copies.current(), id);
    EXPECT_EQ(stored(id)->state, State::open);
    EXPECT_EQ(decisions(), 0);
}

// A keep changes three things that the undo must take back together: the copies' recordings, the
// answers carried over from the keeper, and the group's state.
TEST_F(CopyDecisionsModel, UndoOfAKeepRestoresRecordingsAnswersStateAndCurrent) {
    const QString id = copyGroup("a", 2);
    db().run("UPDATE matches SET state=1 WHERE video_id='a1'");  // the keeper's answer carries to a2
    load();
    decide([&] { return model.keepCopy(id, "a1"); });
    ASSERT_EQ(stateOf("a2", "A"), 1);
    ASSERT_NE(recordingOf("a2"), "");
    // Counted before the undo, which clears the held rows. The journal line of an undo gives this
    // number of rows, not the number of members.
    const qint64 rows = qint64(model.copies.undo()->u.rows.size());
    // Cleared so that the check below shows the undo itself bringing the group back to the front.
    writeField(model.copies.current).set(std::nullopt);

    decide([&] { return model.undoCopyDecision(); });
    EXPECT_EQ(recordingOf("a1"), "");
    EXPECT_EQ(recordingOf("a2"), "");
    EXPECT_EQ(stateOf("a2", "A"), 0);
    EXPECT_EQ(stored(id)->state, State::open);
    EXPECT_EQ(model.copies.current(), id);
    EXPECT_FALSE(model.copies.undo());
    EXPECT_EQ(lastDecision(), decision("undo", rows));
    EXPECT_FALSE(model.notice());
}

// Three members make three pairs. A video with a quick key is named by it (a1 as key:q1), one
// without by its ID (a2), and a3, which the model no longer has loaded, is named by its ID too and
// not left out. Within a pair the smaller text comes first, which is why a1's key stands second.
TEST_F(CopyDecisionsModel, NotCopiesKeysAMemberWhoseVideoIsNotLoadedByItsID) {
    const QString id = copyGroup("a", 3);
    db().run("UPDATE videos SET quick_key='q1' WHERE id='a1'");
    load();
    writeField(model.copies.videos).modify([](std::map<QString, NearCopies::Video>& videos) { videos.erase("a3"); });

    decide([&] { return model.notCopies(id); });
    EXPECT_EQ(test::texts(db(), "SELECT key_a||'|'||key_b FROM copy_refusals ORDER BY 1"),
              (std::vector<QString>{"id:a2|id:a3", "id:a2|key:q1", "id:a3|key:q1"}));
    ASSERT_TRUE(model.copies.undo());
    EXPECT_EQ(model.copies.undo()->text, QString::fromUtf8("They won’t be suggested as copies again."));
    EXPECT_EQ(lastDecision(), decision("notCopies", 3));
    EXPECT_EQ(stored(id)->state, State::notCopies);
}

// Putting a group off does not take it from the list, it only ranks it behind the open ones. So b
// is next after a is put off, and after both are put off the list still holds two.
TEST_F(CopyDecisionsModel, LaterMovesToTheFirstOpenGroup) {
    const QString first = copyGroup("a", 2);
    const QString second = copyGroup("b", 2);
    load();
    writeField(model.copies.current).set(first);

    decide([&] { return model.copiesLater(first); });
    EXPECT_EQ(model.copies.current(), second);
    EXPECT_EQ(model.copies.undo()->text, "Left for later.");
    EXPECT_EQ(lastDecision(), decision("later", 2));

    // With no open group left, the first group of the list (one left for later).
    decide([&] { return model.copiesLater(second); });
    ASSERT_EQ(model.copies.groups().size(), 2u);
    EXPECT_EQ(model.copies.current(), model.copies.groups().front().id);
}

TEST_F(CopyDecisionsModel, PutBackOpensAKeptGroupAndSaysSo) {
    const QString id = copyGroup("a", 2);
    load();
    decide([&] { return model.keepCopy(id, "a1"); });
    // Put back is reported by a notice and leaves the undo slot alone, so the keep's undo must
    // still be there at the end.
    const CopiesUndo keep = *model.copies.undo();

    // Read here, not in the task: the test's own reads stay out of the model's work.
    const IndexCopies::CopyGroup kept = *stored(id);
    decide([&] { return model.putCopiesBack(kept); });
    ASSERT_TRUE(model.notice());
    EXPECT_FALSE(model.notice()->isProblem);
    EXPECT_EQ(model.notice()->text, "The copies are their own clips again.");
    EXPECT_EQ(stored(id)->state, State::open);
    EXPECT_EQ(recordingOf("a2"), "");
    EXPECT_EQ(lastDecision(), decision("putBack", 2));
    EXPECT_EQ(model.copies.undo(), keep);
}

// Here the first keep is complete, so the index itself refuses the second because the group is no
// longer open. The refusal must not replace the held undo, since that is the only record of what
// the first keep changed.
TEST_F(CopyDecisionsModel, ASecondKeepIsRefusedAndTheFirstUndoStillRestores) {
    const QString id = copyGroup("a", 2);
    load();
    decide([&] { return model.keepCopy(id, "a1"); });
    const CopiesUndo first = *model.copies.undo();

    decide([&] { return model.keepCopy(id, "a2"); });
    ASSERT_TRUE(model.notice());
    EXPECT_EQ(model.notice()->text, QString::fromUtf8("Couldn’t fold the copies. Nothing changed."));
    EXPECT_EQ(model.copies.undo(), first);
    EXPECT_EQ(decisions(), 1);

    decide([&] { return model.undoCopyDecision(); });
    EXPECT_EQ(recordingOf("a2"), "");
    EXPECT_EQ(stored(id)->state, State::open);
}

TEST_F(CopyDecisionsModel, AGroupWithADecisionInFlightTakesNoSecond) {
    const QString id = copyGroup("a", 2);
    load();
    // Another thread holds the connection, so that the first keep is still
    // being written when the second comes; a write that went through at once
    // would free the group before the second looked.
    test::HeldConnection held(db());
    // Spawned without decide(), which would wait for the end of a write that can't end while the
    // connection is held.
    const TaskHandle keep = spawnMain(&model, [&](TaskGuard guard) {
        return awaitDecision(std::move(guard), [&] { return model.keepCopy(id, "a1"); });
    });
    const TaskHandle again = spawnMain(&model, [&](TaskGuard guard) {
        return awaitDecision(std::move(guard), [&] { return model.keepCopy(id, "a2"); });
    });
    // Both were posted before this: once it has run, both have started.
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; }));
    // If this fails, the write was not blocked, and the rest would no longer test two decisions at
    // the same time.
    EXPECT_FALSE(keep.isFinished()) << "the first keep is still being written";
    held.release();
    ASSERT_TRUE(waitUntil([&] { return keep.isFinished() && again.isFinished(); }));
    // The second keep was dropped, not refused by the index.
    EXPECT_FALSE(model.notice());
    // One journal line and keeper a1 show which of the two got through. The set of groups in
    // flight must be empty again, or this group could take no further decision.
    EXPECT_EQ(decisions(), 1);
    EXPECT_EQ(stored(id)->keeperID, "a1");
    EXPECT_TRUE(model.copyDecisionsInFlight.empty());
}

// A write the index refuses: not copies, later, undo and put back each show the
// failed-write notice, journal no decision and leave the held undo alone.
TEST_F(CopyDecisionsModel, FailedWritesShowTheFailedWriteNotice) {
    // One group stays open and one is kept, because each state refuses different decisions: a kept
    // group can't be put off or refused, an open one can't be put back.
    const QString open = copyGroup("a", 2);
    const QString kept = copyGroup("b", 2);
    load();
    decide([&] { return model.keepCopy(kept, "b1"); });
    const CopiesUndo held = *model.copies.undo();
    // The loaded list lacks the kept group, so it is added by hand. The model then knows the
    // group, and the refusal comes from the index.
    std::vector<IndexCopies::CopyGroup> listed = model.copies.groups();
    if (!stored(kept)) FAIL();
    listed.push_back(*stored(kept));
    // Put back takes a group by value, so both are read before any case runs and before the
    // trigger exists.
    const IndexCopies::CopyGroup openGroup = *stored(open);
    const IndexCopies::CopyGroup keptGroup = *stored(kept);

    const struct {
        const char* what;
        bool diskFull;  // every write fails, else the group's state refuses it
        std::function<QCoro::Task<void>()> start;
    } cases[] = {
        {"later on a kept group", false, [&] { return model.copiesLater(kept); }},
        {"not copies on a kept group", false, [&] { return model.notCopies(kept); }},
        {"put back of an open group", false, [&] { return model.putCopiesBack(openGroup); }},
        {"not copies, disk full", true, [&] { return model.notCopies(open); }},
        {"later, disk full", true, [&] { return model.copiesLater(open); }},
        {"undo, disk full", true, [&] { return model.undoCopyDecision(); }},
        {"put back, disk full", true, [&] { return model.putCopiesBack(keptGroup); }},
    };
    const qint64 before = decisions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must raise its own notice, and each starts from the same list of groups.
        writeField(model.notice).set(std::nullopt);
        writeField(model.copies.groups).set(listed);
        // The trigger stays in place for the rest of the loop. The cases refused for the group's
        // state therefore come first in the table, while writes still work.
        if (c.diskFull)
            db().exec("CREATE TRIGGER IF NOT EXISTS full BEFORE UPDATE ON copy_groups BEGIN SELECT RAISE(ABORT, 'disk "
                      "full'); END");
        decide(c.start);
        ASSERT_TRUE(model.notice());
        EXPECT_TRUE(model.notice()->isProblem);
        // Just the start of the text is compared; what follows it may differ with the cause.
        EXPECT_TRUE(model.notice()->text.startsWith("Couldn't save that decision on the copies"))
            << model.notice()->text.toStdString();
        EXPECT_EQ(test::lastJournaled(kit, "index.writeFailed").value("what").toString(), "copies");
        EXPECT_EQ(model.copies.undo(), held);
        EXPECT_EQ(decisions(), before);
    }
    // After seven failed attempts both groups are still in the state they had before the loop.
    EXPECT_EQ(stored(open)->state, State::open);
    EXPECT_EQ(stored(kept)->state, State::kept);
}

}  // namespace
}  // namespace sonark
