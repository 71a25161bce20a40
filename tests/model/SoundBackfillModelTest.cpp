/*
 * Checks when the Dropbox sound backfill holds back, and how asking for the refused sounds becomes
 * one full read. The fixture adds a Dropbox source and refused videos to the library, and a
 * replaced fetch records how it is called instead of downloading. What belongs to one model lives
 * in its SoundBackfillState, whose listeners hear of changed fields; the play hold is shared by
 * the whole process, so the test that uses it resets it before and after.
 */
#include "model/DropboxModelKit.h"

#include "core/ReasonTexts.h"
#include "dropbox/WholeSpan.h"
#include "foundation/concurrency/Traffic.h"
#include "model/playback/SoundBackfillCalls.h"
#include "model/playback/SoundBackfillState.h"
#include "model/ModelTestKit.h"

#include <mutex>

#include <gtest/gtest.h>

namespace sonark {
namespace sound_backfill_model_test {

using test::waitUntil;

class RefusedSounds : public test::DropboxModelTest {
protected:
    RefusedSounds() {
        db().run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('d-1','dropbox','Clips','/Clips',1,1)");
    }
    // Adds a refused video and returns the candidate for the same one. Both are built from the
    // same name and size, with an id such as "d:d-1:/big.mov" made of the source id and the path,
    // so row and candidate cannot disagree.
    SoundBackfill::Candidate refused(const QString& name, qint64 size) {
        test::VideoSpec spec;
        spec.id = QStringLiteral("d:d-1:/") + name;
        spec.source = QStringLiteral("d-1");
        spec.status = 2;
        spec.size = size;
        spec.reason = ReasonText::woven.toString();
        addVideo(spec);
        return SoundBackfill::Candidate{spec.id, QStringLiteral("/") + name, name, size, QString::number(size) + "|0", "r1"};
    }
    qint64 status(const QString& id) { return count("SELECT status FROM videos WHERE id=?", {id}); }
    // Reads the approvals through a new reader over the kit's settings, so the result is what was
    // stored and not something the model merely remembers.
    std::set<QString> approved() {
        WholeSpan::Reads::Parts parts;
        parts.settings = kit.settings;
        parts.changed = [] {};
        return WholeSpan::Reads(parts).approvedOnce();
    }
};

TEST_F(RefusedSounds, TheHoldAnswersTheFirstReasonThatHolds) {
    using Hold = SoundBackfill::Hold;
    Traffic::shared().reset();
    // Clears the hold in a destructor, so that it goes even if the test ends early and does not
    // leak into the next one.
    struct ResetHold {
        ~ResetHold() { Traffic::shared().reset(); }
    } resetHold;
    const auto hold = [this] { return SoundBackfillCalls::soundBackfillHold(*model); };

    // Each step adds a stronger reason while the weaker ones still hold, which shows the order: a
    // scan, then playback, then the missing connection.
    EXPECT_EQ(hold(), std::optional(Hold::offline)) << "Dropbox not connected";
    Traffic::shared().startPlayHold();
    EXPECT_EQ(hold(), std::optional(Hold::playback)) << "a clip playing from Dropbox comes before the connection";
    model->engine = std::make_shared<test::TakingEngine>(true);
    EXPECT_EQ(hold(), std::optional(Hold::scan)) << "a scan comes first";
    model->engine.reset();
    Traffic::shared().reset();
    connectNow();
    EXPECT_EQ(hold(), std::nullopt) << "connected and nothing else: the backfill goes on";
    Traffic::shared().startPlayHold();
    // Ending the play hold does not lift it at once, as reset() did above.
    Traffic::shared().endPlayHold();
    EXPECT_EQ(hold(), std::optional(Hold::playback)) << "the hold lingers after the clip ends";
}

TEST_F(RefusedSounds, FullReadApprovesTellsAndReadsEachWholeOnce) {
    const SoundBackfill::Candidate big = refused(QStringLiteral("big.mov"), 1'500'000'000);
    reload();
    connectNow();
    auto asked = std::make_shared<std::vector<std::pair<bool, bool>>>();  // (retried, whole)
    auto askedLock = std::make_shared<std::mutex>();
    // The fetch may be called on another thread, hence the lock. Sharing ownership of the list and
    // the lock keeps both alive for a call that outlasts the test body.
    SoundBackfillCalls::setFetch(*model, [asked, askedLock](const SoundBackfill::Candidate&, bool retried, bool whole,
                                                            std::stop_token) {
        std::lock_guard lock(*askedLock);
        asked->emplace_back(retried, whole);
        // Answers that the file must wait until tomorrow, which leads to the allowance notice and
        // the budget hold checked at the end.
        return SoundBackfill::Outcome::waitsFor(QStringLiteral("tomorrow"));
    });
    writeField(SoundBackfillState::of(*model).refusedSounds).set({big});
    // Plays the scheduled pass. It sleeps so that it is still under way when the full read begins
    // and its cancelling can be seen.
    const TaskHandle pass = spawnMain(model.get(), [this](TaskGuard guard) -> QCoro::Task<void> {
        co_await guard.sleep(model->scheduler(), 60);
    });
    model->soundBackfillTask = pass;

    SoundBackfillState::of(*model).readRefusedInFull();
    ASSERT_TRUE(model->fullReadTask());
    // Kept before the second press, so that the comparison shows the press met the running read
    // instead of starting another.
    const TaskHandle reading = *model->fullReadTask();
    SoundBackfillState::of(*model).readRefusedInFull();  // the button pressed twice
    EXPECT_EQ(*model->fullReadTask(), reading);
    EXPECT_EQ(journaled("dropbox.fullRead"), 1);
    EXPECT_EQ(lastJournal("dropbox.fullRead").value("files").toLongLong(), 1);
    // Units are decimal: 1,500,000,000 bytes are 1500 mb in the journal and 1.5 GB in the notice.
    EXPECT_EQ(lastJournal("dropbox.fullRead").value("mb").toLongLong(), 1500);
    ASSERT_TRUE(noticeText());
    EXPECT_EQ(*noticeText(), "Reading 1 video in full from Dropbox, one at a time: about 1.5 GB. Only the sound is kept.");
    EXPECT_FALSE(model->notice()->isProblem);
    EXPECT_TRUE(pass.isCancelled()) << "the scheduled pass stands aside";
    EXPECT_FALSE(model->soundBackfillTask);
    // Already checked before the read is waited for.
    EXPECT_EQ(approved(), std::set<QString>{big.videoID});

    waitFor(reading);
    EXPECT_FALSE(model->fullReadTask());
    {
        std::lock_guard lock(*askedLock);
        EXPECT_EQ(*asked, (std::vector<std::pair<bool, bool>>{{true, true}})) << "one whole read";
    }
    // The allowance ran out: the notice says so, and the progress is held.
    ASSERT_TRUE(noticeText());
    EXPECT_EQ(*noticeText(), "Today’s Dropbox download allowance is used up: the rest are read in full tomorrow, or "
                             "raise it in Settings → Dropbox.");
    ASSERT_TRUE(SoundBackfillState::of(*model).progress());
    EXPECT_EQ(SoundBackfillState::of(*model).progress()->held, SoundBackfill::Hold::budget);
}

TEST_F(RefusedSounds, NothingToReadOrNoLibraryDoesNothing) {
    SoundBackfillState::of(*model).readRefusedInFull();
    EXPECT_FALSE(model->fullReadTask());
    // Now there is a sound to read, so only the missing index can be what stops the second call.
    writeField(SoundBackfillState::of(*model).refusedSounds).set({refused(QStringLiteral("a.mov"), 10)});
    writeField(model->index).set(nullptr);
    SoundBackfillState::of(*model).readRefusedInFull();
    EXPECT_FALSE(model->fullReadTask());
    EXPECT_EQ(journaled("dropbox.fullRead"), 0);
    EXPECT_FALSE(noticeText());
}

TEST(SoundBackfillState, TellsOnlyOfRealChangesAndIsOnePerModel) {
    test::ModelKit kit;
    AppModel model(kit.services);
    SoundBackfillState& state = SoundBackfillState::of(model);
    EXPECT_EQ(&SoundBackfillState::of(model), &state);
    int told = 0;
    QObject::connect(&state, &SoundBackfillState::changed, [&](SoundBackfillField) { ++told; });
    writeField(state.progress).set(std::nullopt);
    EXPECT_EQ(told, 0) << "two empty values are equal";
    SoundBackfill::Progress p{10, 7, 0, 0, 3, SoundBackfill::Hold::playback, true};
    writeField(state.progress).set(p);
    writeField(state.progress).set(p);
    EXPECT_EQ(told, 1);
    // Only this one field differs, and that is enough for listeners to be told again.
    p.held = SoundBackfill::Hold::scan;
    writeField(state.progress).set(p);
    EXPECT_EQ(told, 2);
}

}  // namespace sound_backfill_model_test
}  // namespace sonark
