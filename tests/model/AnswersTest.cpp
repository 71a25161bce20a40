/*
 * Follows an answer from the model down to the `state` column of the matches, and back up to the
 * finds, the selection and the notice. Most tests write rows through the fixture, reload so that
 * the model reads them, run model.answer to its end with settle, and then compare index and model.
 * The last two work on the model's list of finds without any rows: layAnswer makes an answered
 * copy and storeAnswered puts it into the model. In the index 0 is open, 1 is confirmed and 2 is
 * what "not it" stores. A Clip held by a test is a copy, so it must be looked up again to see a
 * new state.
 */
#include "AnswerLibrary.h"

#include "copies/ClipCopies.h"
#include "model/finds/AnsweredFinds.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace sonark {
namespace {

using test::waitUntil;

// MARK: which rows an answer reaches

struct Row {
    const char* video;
    const char* track;
    // The value expected in matches.state once the answer has ended, not the value before it.
    qint64 state;
};

// One library and one yes: `build` writes the rows, `answered` is confirmed, and `rows` lists
// other finds with the state each must have then, whether reached (1) or left alone (0).
struct ReachCase {
    const char* name;
    std::function<void(test::AnswerLibrary&)> build;
    Row answered;  // the find answered yes, and its stored state afterwards
    std::vector<Row> rows;
};

// The writers are protected in the base and the table's builders are plain lambdas, so the using
// lines make them public here. The builders take the base type and cast down, which holds because
// only this fixture's test calls them, with itself.
class AnswerReach : public test::AnswerLibrary, public ::testing::WithParamInterface<ReachCase> {
public:
    // The fixture's writers for the table's builders.
    using AnswerLibrary::addSource;
    using AnswerLibrary::match;
    using AnswerLibrary::track;
    using AnswerLibrary::video;
};

const std::vector<ReachCase> reachCases = {
    {"CopiesSharingARecording",
     [](test::AnswerLibrary& l) {
         auto& t = static_cast<AnswerReach&>(l);
         t.addSource("home", "videos", 1, true, "/home/u/v");
         t.addSource("drive", "videos", 2, true, "/media/d");
         t.track("T", "Kova", "Night Drive");
         // a and b are one recording on two sources, so yes to a also confirms b. c has the same
         // track but no recording in common, so it stays 0.
         t.video("a", "home", "a.mov", "R");
         t.video("b", "drive", "b.mov", "R");
         t.video("c", "home", "c.mov");
         t.match("a", "T");
         t.match("b", "T");
         t.match("c", "T");
     },
     {"a", "T", 1},
     {{"b", "T", 1}, {"c", "T", 0}}},
    {"VersionsOfTheSongButNotOtherSongs",
     [](test::AnswerLibrary& l) {
         auto& t = static_cast<AnswerReach&>(l);
         t.addSource("home", "videos", 1, true, "/home/u/v");
         // T1 and T2 share a family, so yes to T1 in a confirms T2 in a as well. T3 is another
         // song in the same video, and b has T2 in other footage: both stay 0.
         t.track("T1", "Kova", "Night Drive", "night drive");
         t.track("T2", "Kova", "Night Drive (Extended Mix)", "night drive");
         t.track("T3", "Kova", "Sunrise", "sunrise");
         t.video("a", "home", "a.mov");
         t.video("b", "home", "b.mov");
         t.match("a", "T1");
         t.match("a", "T2");
         t.match("a", "T3");
         t.match("b", "T2");
     },
     {"a", "T1", 1},
     {{"a", "T2", 1}, {"a", "T3", 0}, {"b", "T2", 0}}},
    {"OneFileNameInTwoFolders",
     [](test::AnswerLibrary& l) {
         auto& t = static_cast<AnswerReach&>(l);
         t.addSource("x", "videos", 1, true, "/x");
         t.addSource("y", "videos", 2, true, "/y");
         t.track("T", "Kova", "Night Drive");
         // The relative paths are equal and only the sources differ, so a path without its source
         // must not be taken for the same footage.
         t.video("a", "x", "day/clip.mov");
         t.video("b", "y", "day/clip.mov");
         t.match("a", "T");
         t.match("b", "T");
     },
     {"a", "T", 1},
     {{"b", "T", 0}}},
    {"APhotosVideoByItsID",
     [](test::AnswerLibrary& l) {
         auto& t = static_cast<AnswerReach&>(l);
         t.addSource("photos", "photos", 1, true, "");
         t.track("T", "Kova", "Night Drive");
         // Source and file name are equal here; only the ids p:1 and p:2 keep the two videos
         // apart.
         t.video("p:1", "photos", "IMG_0042.MOV");
         t.video("p:2", "photos", "IMG_0042.MOV");
         t.match("p:1", "T");
         t.match("p:2", "T");
     },
     {"p:1", "T", 1},
     {{"p:2", "T", 0}}},
};

TEST_P(AnswerReach, ReachesTheSameFootageAndTheSongsVersionsOnly) {
    const ReachCase& c = GetParam();
    c.build(*this);
    // The builder wrote straight into the index, so without a reload the model would have no find
    // to answer.
    reloadNow();
    const std::optional<Clip> answered = clip(c.answered.video, c.answered.track);
    ASSERT_TRUE(answered);
    settle(model.answer({*answered}, ClipState::confirmed, false));

    EXPECT_EQ(stateOf(c.answered.video, c.answered.track), c.answered.state);
    for (const Row& row : c.rows) {
        SCOPED_TRACE(QString("%1#%2").arg(row.video, row.track).toStdString());
        EXPECT_EQ(stateOf(row.video, row.track), row.state);
        // The model's finds say what the index says.
        if (const std::optional<Clip> shown = clip(row.video, row.track); shown && shown->videoID == row.video) {
            // clip() also answers with a find that merely lists this video among its copies. Such
            // a find belongs to another video, so states are compared only when the find's own
            // video is the row's.
            EXPECT_EQ(qint64(shown->state), row.state);
        }
    }
    EXPECT_EQ(clip(c.answered.video, c.answered.track)->state, ClipState::confirmed);
    // One find was answered, so the count is 1 even where the answer reached two rows, as with a
    // and b above.
    EXPECT_EQ(model.answerSeq, 1);
    EXPECT_EQ(journaled("index.writeFailed"), 0);
    EXPECT_FALSE(model.notice());
}

INSTANTIATE_TEST_SUITE_P(Library, AnswerReach, ::testing::ValuesIn(reachCases),
                         [](const auto& info) { return std::string(info.param.name); });

// MARK: the answer, its failure and the given answers

class Answers : public test::AnswerLibrary {
protected:
    // On this screen an answered find stays listed, unlike under To Review, so song ids and places
    // taken before an answer still hold after it.
    Answers() {
        threeSongs();
        model.setScreen(Screen::found());
    }
    // The find as the model has it now. The pair must be in the library, because the optional is
    // not checked here.
    Clip find(const char* video, const char* track) const { return *clip(video, track); }
};

TEST_F(Answers, OneRefusedWriteKeepsTheOthersShowsOneProblemAndDoesNotMoveOn) {
    // The trigger refuses only the state update of p:2. ABORT undoes just the statement that
    // failed, so the writes for p:1 and p:3 can stand.
    db().exec("CREATE TRIGGER refuse BEFORE UPDATE OF state ON matches WHEN NEW.video_id='p:2' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const QList<Clip> three{find("p:1", "A"), find("p:2", "B"), find("p:3", "C")};
    // Something has to be selected first, or "the selection stays" would prove nothing: the answer
    // below asks to move on.
    model.select(songIDs().at(0), model.songs().at(0).clips.first().id());
    const std::optional<QString> song = model.selectedSongID();
    const QSet<QString> chosen = model.selectedClipIDs();

    settle(model.answer(three, ClipState::confirmed, true));

    EXPECT_EQ(stateOf("p:1", "A"), 1);
    EXPECT_EQ(stateOf("p:2", "B"), 0);
    EXPECT_EQ(stateOf("p:3", "C"), 1);
    EXPECT_EQ(journaled("index.writeFailed"), 1);
    // The failure is the last line journaled, and its "what" names the action that failed.
    EXPECT_EQ(kit.journaled.back().second.value("what"), "answer");
    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(model.notice()->isProblem);
    // The model must agree with the index for each find: the refused one may not show as
    // confirmed.
    EXPECT_EQ(find("p:1", "A").state, ClipState::confirmed);
    EXPECT_EQ(find("p:2", "B").state, ClipState::open);
    // Three finds answered, one refused: 3 - 1 = 2.
    EXPECT_EQ(model.answerSeq, 2);
    // The open find of Beta is not selected: the selection stays.
    EXPECT_EQ(model.selectedSongID(), song);
    EXPECT_EQ(model.selectedClipIDs(), chosen);
}

TEST_F(Answers, WithoutAnOpenIndexNothingIsWrittenOrShown) {
    // Only the model loses its index. The fixture keeps its own handle, so stateOf can still read
    // the rows.
    writeField(model.index).set(nullptr);
    // Both ways in are tried: setAnswer reports false, and answer ends without a notice or a step
    // of answerSeq.
    EXPECT_FALSE(setAnswerNow(find("p:1", "A"), ClipState::confirmed, {"A"}));
    settle(model.answer({find("p:1", "A")}, ClipState::confirmed, true));
    EXPECT_EQ(stateOf("p:1", "A"), 0);
    EXPECT_FALSE(model.notice());
    EXPECT_EQ(model.answerSeq, 0);
}

struct BoundCase {
    const char* name;
    int old;    // entries 700 s old
    int young;  // entries 599 s old
    // Entries expected after one more answer has been stored; that answer is counted too.
    qsizetype left;
};

class GivenAnswersBound : public Answers, public ::testing::WithParamInterface<BoundCase> {};

// The new answer may itself trigger the trim. 1999 old + 1 = 2000 is not past the bound, so all
// stay. 1000 old + 1000 young + 1 = 2001 is past it, so the 1000 old go and 1001 are left. 2001
// young + 1 = 2002 is past it too, but none is old enough to go.
TEST_P(GivenAnswersBound, TrimsOnlyPastTwoThousandAndOnlyTheOld) {
    const BoundCase& c = GetParam();
    // The fixture's clock stands still, so the answer's time can be compared with exactly this
    // value below.
    const double now = clock.now;
    // Keys are a place, a line break and a track id, the same form as "p:1\nA" below.
    for (int i = 0; i < c.old; ++i) model.givenAnswers.insert(QString("old%1\nT").arg(i), {ClipState::confirmed, now - 700, 0});
    for (int i = 0; i < c.young; ++i) model.givenAnswers.insert(QString("young%1\nT").arg(i), {ClipState::confirmed, now - 599, 0});
    ASSERT_TRUE(setAnswerNow(find("p:1", "A"), ClipState::rejected, {"A"}));
    EXPECT_EQ(model.givenAnswers.size(), c.left);
    EXPECT_EQ(model.givenAnswers.value("p:1\nA"), (AppModel::GivenAnswer{ClipState::rejected, now, 1}));
}

INSTANTIATE_TEST_SUITE_P(Answers, GivenAnswersBound,
                         ::testing::Values(BoundCase{"TwoThousandKept", 1999, 0, 2000},
                                           BoundCase{"AtTwoThousandOneTheOldGo", 1000, 1000, 1001},
                                           BoundCase{"YoungOnesStayPastTwoThousand", 0, 2001, 2002}),
                         [](const auto& info) { return std::string(info.param.name); });

// A build that read the index before an answer holds the old state. This checks that such a build
// cannot bring the open state back, and that a run of answers cannot keep the reload building
// forever.
TEST_F(Answers, AnAnswerGivenWhileAReloadIsHeldShowsAfterIt) {
    const qint64 before = model.buildsStarted;
    // The hook takes the shared pointer by value, so the gate lives as long as the hook does.
    auto held = std::make_shared<test::BuildGate>(3);
    model.testHooks.afterBuild = [held] { held->pass(); };
    bool done = false;
    spawnMain(&model, [this, &done](TaskGuard guard) { return runReload(std::move(guard), &model, &done); });
    // One answer while each of the three builds is held after reading; the
    // third build is kept although it read before the last answer.
    const char* videos[] = {"p:1", "p:2", "p:3"};
    const char* tracks[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        // Waits until build i + 1 is held. An answer given earlier could be read by that build,
        // and the case of a stale build would not arise.
        ASSERT_TRUE(waitUntil([&] { return held->entered() == i + 1; }));
        settle(model.answer({find(videos[i], tracks[i])}, ClipState::confirmed, false));
        held->release();
    }
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The answers during the first and second build each lead to a new build; the one during the
    // third does not, so there are 3 and not 4.
    EXPECT_EQ(model.buildsStarted - before, 3);
    // The last find matters most: the third build read p:3 as open, so its yes has to be laid over
    // the result.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(find(videos[i], tracks[i]).state, ClipState::confirmed) << videos[i];
    EXPECT_EQ(model.toReviewCount(), 0);
}

// MARK: moving on after an answer

TEST_F(Answers, YesOnTheLastOpenFindMovesToTheNextSongThenEarlierOnesElseStays) {
    // The search for the next open find goes forward from the answered song first, then back to
    // the earlier ones. With songs 0, 1, 2: yes on 0 goes to 1; yes on 2 has nothing after it and
    // goes to 1, as 0 is already answered; yes on 1 finds nothing and stays.
    const QStringList order = songIDs();
    ASSERT_EQ(order.size(), 3);
    // Each song has exactly one find, so its first find is also its last open one.
    const auto findOf = [&](int song) { return model.songs().at(song).clips.first(); };
    const Clip first = findOf(0);
    const Clip second = findOf(1);
    const Clip third = findOf(2);

    model.select(order[0], first.id());
    settle(model.answer({first}, ClipState::confirmed, true));
    EXPECT_EQ(model.selectedSongID(), order[1]);
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{second.id()});

    // From the last song: nothing after it, so the earlier songs.
    model.select(order[2], third.id());
    settle(model.answer({third}, ClipState::confirmed, true));
    EXPECT_EQ(model.selectedSongID(), order[1]);
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{second.id()});

    // No open find left anywhere: the selection stays.
    settle(model.answer({second}, ClipState::confirmed, true));
    EXPECT_EQ(model.selectedSongID(), order[1]);
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{second.id()});
    // After moves made by answering, personPicked is false; nextToReview, tested further down,
    // leaves it true.
    EXPECT_FALSE(model.personPicked());
}

TEST_F(Answers, AClearNeverMoves) {
    // Gives the find an answer first, so that there is one to clear.
    settle(model.answer({find("p:1", "A")}, ClipState::confirmed, false));
    const Clip answered = find("p:1", "A");
    QString song;
    for (const SongGroup& s : model.songs())
        if (s.trackIDs.contains("A")) song = s.id;
    // The song is looked up by its track, so the test does not depend on how the songs are
    // ordered.
    model.select(song, answered.id());
    // Moving on is asked for, and p:2 and p:3 are still open to move to. The focus stays only
    // because the new state is open.
    settle(model.answer({answered}, ClipState::open, true));
    EXPECT_EQ(stateOf("p:1", "A"), 0);
    EXPECT_EQ(model.selectedSongID(), song);
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{answered.id()});
}

// A list may mix finds that are simply cleared with finds that a retrack made or moved away. The
// second kind goes back to what it was before the retrack, which need not be open.
TEST_F(Answers, ClearingACorrectedFindPutsItBackInsteadOfWriting) {
    // All rows start as confirmed, so a change to 0 can be seen. The next two updates then mark
    // p:1 as corrected from B and p:2 as moved to C.
    db().run("UPDATE matches SET state=1");
    db().run("UPDATE matches SET corrected_from='B', source=1 WHERE video_id='p:1'");
    db().run("UPDATE matches SET moved_to='C', state=2, before_state=1 WHERE video_id='p:2'");
    reloadNow();
    const Clip corrected = find("p:1", "A");
    const Clip moved = find("p:2", "B");
    const Clip plain = find("p:3", "C");
    ASSERT_EQ(corrected.correctedFrom, "B");
    ASSERT_EQ(moved.movedTo, "C");

    settle(model.answer({corrected, plain, moved}, ClipState::open, false));
    EXPECT_EQ(stateOf("p:3", "C"), 0);  // the plain one is cleared
    // The end of the answer is not relied on for the put-back, so the test waits for its journal
    // line before it reads the rows.
    ASSERT_TRUE(waitUntil([&] { return journaled("find.retrackUndo") == 1; }));
    EXPECT_EQ(stateOf("p:1", "A"), 0);
    // p:2 returns to its before_state of 1; a plain clear would have written 0.
    EXPECT_EQ(stateOf("p:2", "B"), 1);
}

// Under To Review an answered find leaves the list; with auto-advance off the
// focus takes the find now at its place.
class ToReview : public test::AnswerLibrary {
protected:
    // One song with three open finds in three videos, so an answer shortens the song's list but
    // does not empty it.
    ToReview() {
        addSource("photos", "photos", 1, true, "");
        track("A", "Ann", "Alpha");
        for (int i = 1; i <= 3; ++i) {
            video(QString("p:%1").arg(i), "photos");
            match(QString("p:%1").arg(i), "A", 0, 100 + i);
        }
        reloadNow();
        model.setScreen(Screen::Kind::toReview);
    }
};

TEST_F(ToReview, AutoAdvanceOffKeepsThePosition) {
    // Overrides the last argument of answer: the calls below pass true and still must not advance.
    writeField(model.autoAdvanceOverride).set(false);
    ASSERT_EQ(model.songs().size(), 1);
    // The finds are sorted the way the model sorts them, because "its place" means the place in
    // that order and not the one in the song's own list.
    QList<Clip> finds = model.songs().at(0).clips.toList();
    model.clipSort().sort(finds);
    ASSERT_EQ(finds.size(), 3);
    model.select(model.songs().at(0).id, finds[1].id());
    // Of finds 0, 1, 2 the one at place 1 is answered. The list becomes 0, 2, and place 1 now
    // holds find 2.
    settle(model.answer({finds[1]}, ClipState::confirmed, true));
    ASSERT_EQ(model.songs().at(0).clips.size(), 2);
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{finds[2].id()});

    // The last one answered: the one now last.
    model.select(model.songs().at(0).id, finds[2].id());
    // Of finds 0, 2 the one at place 1 is answered. Only find 0 is left, so place 1 is past the
    // end and the focus falls back to the last place, 0.
    settle(model.answer({finds[2]}, ClipState::rejected, true));
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{finds[0].id()});
}

TEST_F(ToReview, NextToReviewMovesTheFocusWithoutAnswering) {
    QList<Clip> finds = model.songs().at(0).clips.toList();
    model.clipSort().sort(finds);
    model.select(model.songs().at(0).id, finds[0].id());
    // All three finds are open, so the focus goes from the first to the second in sorted order.
    model.nextToReview();
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{finds[1].id()});
    EXPECT_TRUE(model.personPicked());
    EXPECT_EQ(stateOf("p:1", "A"), 0);
}

// MARK: the Clip menu's actions

TEST_F(Answers, ClipActionsAreAbsentWhileTheSearchFieldAnExportOrADifferentTrackSheetIsUp) {
    const Clip first = model.songs().at(0).clips.first();
    model.select(model.songs().at(0).id, first.id());
    ASSERT_TRUE(model.clipActions());
    EXPECT_EQ(model.clipActions()->clipID, first.id());

    // Each entry turns one condition on and off again. They are tried one at a time, so each must
    // hide the actions by itself.
    const std::vector<std::pair<const char*, std::function<void(bool)>>> blockers = {
        {"search field", [&](bool on) { writeField(model.searchFieldFocused).set(on); }},
        {"export sheet", [&](bool on) { writeField(model.showExport).set(on); }},
        {"different track", [&](bool on) { writeField(model.retrack).set(on ? std::optional(RetrackRequest{QUuid::createUuid(), {first}, {}, false}) : std::nullopt); }},
    };
    for (const auto& [name, block] : blockers) {
        SCOPED_TRACE(name);
        block(true);
        EXPECT_FALSE(model.clipActions());
        block(false);
        // The selection was never touched, so the actions must return as soon as the condition
        // ends.
        EXPECT_TRUE(model.clipActions());
    }

    // The actions answer the focused find.
    model.clipActions()->notIt();
    // There is no task to settle here, so the test polls the index until the answer is stored.
    EXPECT_TRUE(waitUntil([&] { return stateOf(first.videoID, first.trackID) == 2; }));
}

TEST_F(Answers, ClipActionsOnHomeAnswerTheHomeSelection) {
    model.setScreen(Screen::Kind::home);
    // Home goes by a selection of its own; until homeSelection is set there is no find to act on.
    EXPECT_FALSE(model.clipActions());
    const Clip newest = model.latestFinds().at(0);
    writeField(model.homeSelection).set(newest.id());
    ASSERT_TRUE(model.clipActions());
    EXPECT_EQ(model.clipActions()->clipID, newest.id());
    model.clipActions()->yes();
    EXPECT_TRUE(waitUntil([&] { return stateOf(newest.videoID, newest.trackID) == 1; }));
}

// MARK: storing an answer over the finds

// The copy made off the main thread is swapped in when the finds are still
// those it was made from; a list a reload put in meanwhile is changed by key.
// Either way a list shared elsewhere (the groups' songs) is never changed.
TEST(AnswerStore, TheCopyIsSwappedInUnlessAReloadReplacedTheFinds) {
    // The clips are set by hand from here on, so no rows and no reload are needed.
    test::ModelKit kit;
    AppModel model{kit.services};
    const Clip a = test::find(QStringLiteral("p:A"), QStringLiteral("T"), QStringLiteral("Kova"), QStringLiteral("Night"));
    const Clip b = test::find(QStringLiteral("p:B"), QStringLiteral("T"), QStringLiteral("Kova"), QStringLiteral("Night"));
    const Clip c = test::find(QStringLiteral("p:C"), QStringLiteral("U"), QStringLiteral("Ana"), QStringLiteral("Day"));
    for (const bool reloaded : {false, true}) {
        SCOPED_TRACE(reloaded ? "a reload replaced the finds" : "the same finds");
        const QList<Clip> before{a, b, c};
        // Each round starts from three open finds, so nothing is left over from the round before.
        writeField(model.clips).set(before);
        // A second handle on the same list, as the songs would have. It must still equal `before`
        // at the end.
        const FindList sharedBySongs = model.clips();
        // Makes an answered copy and the positions it changed; the model is not changed yet. Only
        // b is reached: a has the same track but is another video.
        AnsweredFinds made = layAnswer(model.clips(), answerReach(model.clips(), b, {}), ClipState::confirmed, 500);
        ASSERT_EQ(made.positions, QList<qsizetype>{1});
        // The reload's list: the same finds in another order, and a new one.
        const Clip d = test::find(QStringLiteral("p:D"), QStringLiteral("U"), QStringLiteral("Ana"), QStringLiteral("Day"));
        // a and c change places and d is new. Swapping in the copy made earlier would lose d and
        // leave 3 finds instead of 4, so b has to be found by its key.
        if (reloaded) writeField(model.clips).set(QList<Clip>{c, b, d, a});
        // Where the list's first chunk is just before the store; a different address afterwards
        // shows that the copy took its place.
        const void* inPlace = model.clips().chunk(0);

        storeAnswered(model, std::move(made));
        QList<ClipState> states;
        for (const Clip& clip : model.clips()) states << clip.state;
        const qsizetype at = 1;  // b's place in both lists
        EXPECT_EQ(model.clips()[at].id(), b.id());
        EXPECT_EQ(model.clips()[at].state, ClipState::confirmed);
        EXPECT_EQ(model.clips()[at].updatedAt, 500);
        // Exactly one find may change, so an answer laid at a stale position or on a second find
        // would show up here.
        EXPECT_EQ(std::count(states.cbegin(), states.cend(), ClipState::confirmed), 1);
        EXPECT_EQ(model.clips().size(), reloaded ? 4 : 3);
        if (!reloaded) { EXPECT_NE(model.clips().chunk(0), inPlace) << "the copy made off the main thread is the list now"; }
        EXPECT_EQ(sharedBySongs, before) << "a shared list is never changed in place";
    }
}

// On a long list of finds an answer copies only the chunks of the finds it
// reached: the rest of the model's list stays the very chunks the list before
// held (and the groups' songs read), whichever way the answer is laid over.
TEST(AnswerStore, OnlyTheChunksOfTheAnsweredFindsAreCopied) {
    test::ModelKit kit;
    AppModel model{kit.services};
    // Forty full chunks and a short one of 17, so chunks run from 0 to 40 and the last is number
    // 40.
    constexpr qsizetype count = 40 * FindList::chunkSize + 17;
    QList<Clip> plain;
    plain.reserve(count);
    for (qsizetype n = 0; n < count; ++n)
        plain.append(test::find(QStringLiteral("p:%1").arg(n), QStringLiteral("T%1").arg(n % 50), QStringLiteral("Kova"),
                                QStringLiteral("Night")));
    // Footage at the last find of chunk 2 and the first of chunk 3, and the
    // one find of the short last chunk.
    const qsizetype edge = 3 * FindList::chunkSize;
    // Video and track must both match for one answer to reach all three finds. Every other find
    // keeps a video id of its own.
    plain[edge - 1].videoID = plain[edge].videoID = plain[count - 1].videoID = QStringLiteral("p:shared");
    plain[edge - 1].trackID = plain[edge].trackID = plain[count - 1].trackID = QStringLiteral("T0");
    const Clip answered = plain[edge];

    struct Case {
        const char* what;
        // Answers, and gives the list the answer was stored over.
        std::function<FindList(AppModel&)> answer;
    };
    const Case cases[] = {
        {"the copy made off the main thread",
         [&](AppModel& m) {
             // Holding the old list keeps its chunks alive, so a new chunk cannot get an old one's
             // address and pass for shared.
             const FindList over = m.clips();
             storeAnswered(m, layAnswer(m.clips(), answerReach(m.clips(), answered, {}), ClipState::confirmed, 500));
             return over;
         }},
        {"after a reload put in the same finds anew",
         [&](AppModel& m) {
             // The copy is made before the list is replaced, so storeAnswered meets a list it was
             // not made from.
             AnsweredFinds made = layAnswer(m.clips(), answerReach(m.clips(), answered, {}), ClipState::confirmed, 500);
             // Going through a plain list builds new chunks with equal finds. The comparison must
             // therefore be with this new list, which is why it is the one returned.
             writeField(m.clips).set(FindList(m.clips().toList()));
             const FindList reloaded = m.clips();
             storeAnswered(m, std::move(made));
             return reloaded;
         }},
        {"answers given while a reload read",
         [&](AppModel& m) {
             // Takes the third way, without layAnswer: the given answer is looked up by its key of
             // place, line break and track id.
             auto [merged, changed] = AppModel::mergeGivenAnswers(
                 m.clips(), {{placeKey(answered) + u'\n' + answered.trackID, {ClipState::confirmed, 500, 1}}});
             EXPECT_TRUE(changed);
             const FindList over = m.clips();
             writeField(m.clips).set(std::move(merged));
             return over;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from open finds in new chunks, as the case before left its answer in
        // the model.
        writeField(model.clips).set(FindList(plain));
        const FindList before = c.answer(model);
        const FindList& after = model.clips();
        ASSERT_EQ(after.chunkCount(), before.chunkCount());
        // Chunks are compared by address, not by content: an equal copy of an untouched chunk
        // would count as copied.
        QList<qsizetype> copied;
        for (qsizetype chunk = 0; chunk < after.chunkCount(); ++chunk)
            if (after.chunk(chunk) != before.chunk(chunk)) copied.append(chunk);
        // Chunk 2 holds edge - 1, chunk 3 holds edge and chunk 40 holds the last find. The other
        // 38 of the 41 chunks stay shared.
        EXPECT_EQ(copied, (QList<qsizetype>{2, 3, 40}));
        QList<qsizetype> confirmed;
        for (qsizetype i = 0; i < after.size(); ++i)
            if (after[i].state == ClipState::confirmed) confirmed.append(i);
        EXPECT_EQ(confirmed, (QList<qsizetype>{edge - 1, edge, count - 1}));
        // The list from before must not have a single confirmed find, or the answer was written
        // into a chunk that others read.
        EXPECT_TRUE(std::none_of(before.begin(), before.end(), [](const Clip& f) { return f.state == ClipState::confirmed; }));
    }
}

}  // namespace
}  // namespace sonark
