/*
 * Checks the small pieces of state behind a scan's display. One test takes a single ScanState
 * through a series of progress values and compares what each call reports as changed. The other
 * ties stage notes to a scope and checks that the counts follow the notes and vanish with them.
 */
#include "scan/ReadStages.h"
#include "scan/ScanState.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace sonark;

TEST(ScanStateTest, AnEqualProgressIsNoChangeAndThePhaseFollowsTheProgress) {
    using Phase = ScanProgress::Phase;
    using Changed = ScanState::Changed;
    ScanProgress scanning;
    scanning.phase = Phase::scanning;
    scanning.total = 3;
    ScanProgress moreDone = scanning;
    moreDone.done = 1;
    ScanProgress paused = moreDone;
    paused.phase = Phase::paused;
    // In `changed` the first flag stands for the phase and the second for the progress: a moved
    // count alone gives {false, true}.
    struct Step {
        const char* name;
        ScanProgress progress;
        Changed changed;
    };
    const Step steps[] = {
        {"the empty progress of a new state", ScanProgress{}, {false, false}},
        {"a scan starts", scanning, {true, true}},
        {"the same again", scanning, {false, false}},
        {"a count moves", moreDone, {false, true}},
        {"another phase", paused, {true, true}},
    };
    // One state runs through all the steps, so each expectation depends on the step before it.
    ScanState state;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(state.setProgress(step.progress), step.changed);
        EXPECT_EQ(state.progress(), step.progress);
        EXPECT_EQ(state.phase(), step.progress.phase);
    }
    EXPECT_FALSE(state.setPhase(Phase::paused));
    // Moves the phase alone; the stored progress is still the paused one.
    EXPECT_TRUE(state.setPhase(Phase::listing));
    // A progress equal to the stored one still brings the phase back in line.
    EXPECT_EQ(state.setProgress(paused), (Changed{true, false}));
}

TEST(ReadStagesTest, NotesCountByStageAndGoWithTheirRead) {
    ReadStages stages;
    {
        ReadStages::Note first(stages), second(stages), third(stages), unused(stages);
        first.set("Listening");
        second.set("Reading");
        // A second set replaces the note's stage, so "Reading" disappears from the counts.
        second.set("Listening");
        third.set("fetch");
        EXPECT_EQ(stages.countByStage(), (std::map<QString, qint64>{{"Listening", 2}, {"fetch", 1}}));
        EXPECT_TRUE(unused.id().isNull());
        stages.remove(QUuid::createUuid());  // a read without a note changes nothing
        EXPECT_EQ(stages.stages().size(), 3);
        EXPECT_EQ(stages.stages().value(third.id()), "fetch");
    }
    EXPECT_TRUE(stages.stages().isEmpty());
}
