/*
 * Drives HandoutBoard through a fake runner, so each test decides when a fetch reports progress,
 * finishes or fails. A test starts a fetch on the board, waits until the fake has received it,
 * steers it by its start index, then waits for the board's state to catch up. The fixture records
 * the state of one clip at every change signal, and the notice text is read from the model that
 * the board was installed on.
 */
#include "ui/ScreenKit.h"

#include "ui/finds/FakeHandoutRunner.h"
#include "foundation/concurrency/CancellationError.h"
#include "model/exports/HandoutBoard.h"

#include <gtest/gtest.h>

namespace sonark {
namespace handout_board_test {

using test::FakeHandoutRunner;

// Only the video id varies, so the board key is that id, a hash sign and the fixed track id: "v1"
// gives "v1#t1".
Clip boardClip(QString video) {
    Clip c;
    c.videoID = std::move(video);
    c.trackID = QStringLiteral("t1");
    c.artist = QStringLiteral("Ann");
    c.fileName = QStringLiteral("night.mov");
    return c;
}

class HandoutBoardTest : public test::ScreenTest {
protected:
    HandoutBoardTest() : board(HandoutBoard::install(*model, fake->runner())) {
        // Every change signal adds an entry, whichever clip caused it, but the entry is the state
        // of v1#t1. An empty optional means the board had no state for that clip at that moment.
        QObject::connect(&board, &HandoutBoard::changed, [this] {
            const auto s = board.state(QStringLiteral("v1#t1"));
            if (s) seen << *s;
            else seen << std::nullopt;
        });
    }
    ~HandoutBoardTest() override { fake->cancelAll(); }
    bool waitFor(const std::function<bool()>& done) { return test::waitUntil(done); }
    std::optional<QString> noticeText() const {
        return model->notice() ? std::optional(model->notice()->text) : std::nullopt;
    }

    // Must stay declared before board: members are initialised in declaration order, and board's
    // initialiser calls fake->runner().
    std::shared_ptr<FakeHandoutRunner> fake = std::make_shared<FakeHandoutRunner>();
    HandoutBoard& board;
    QList<std::optional<HandoutBoard::State>> seen;
};

TEST_F(HandoutBoardTest, TheThrottlePassesWholePointsTheFirstAndTheEnd) {
    struct Case {
        QList<double> reports;
        QList<double> passed;
    };
    // In the first row 0.004 is held back because it is less than a point above 0, while 0.012
    // passes. Then 0.505 is held back after 0.5. In the last row 0.2 is dropped because it falls
    // behind the 1 already passed.
    const QList<Case> cases{
        {{0, 0.004, 0.012, 0.5, 0.505, 1}, {0, 0.012, 0.5, 1}},
        {{0.3, 0.3, 0.309, 0.31}, {0.3, 0.31}},
        {{1, 1, 0.2}, {1, 1}},  // the end always passes
    };
    for (const Case& c : cases) {
        // A step remembers what it last let through, so each case needs a fresh one.
        HandoutBoard::Step step;
        QList<double> passed;
        for (double f : c.reports)
            if (step.pass(f)) passed << f;
        // The report count (6, 4 or 3) tells which case failed.
        EXPECT_EQ(passed, c.passed) << c.reports.size();
    }
}

TEST_F(HandoutBoardTest, AFetchShowsItsProgressThenTheReadyFileAndLateProgressKeepsIt) {
    const Clip clip = boardClip("v1");
    std::optional<QString> delivered;
    board.fetch(clip, QStringLiteral("Night"), std::nullopt, [&](std::optional<QString> file) { delivered = file; });
    // Checked before waiting on the runner: the entry must exist as soon as fetch returns.
    EXPECT_EQ(board.state("v1#t1"), HandoutBoard::State(HandoutBoard::Fetching{0}));
    EXPECT_TRUE(board.anyFetching());
    ASSERT_TRUE(fake->waitStarted(1));
    EXPECT_EQ(fake->request(0).mode, ClipHandout::Mode::moment);  // nothing stored: the moment
    // The maker reports 0 at its start, as the real one does.
    for (double f : {0.0, 0.004, 0.012, 0.5, 0.505}) fake->progress(0, f);
    // Waits for 0.5, not 0.505, because the throttle drops the last report.
    ASSERT_TRUE(waitFor([&] { return board.state("v1#t1") == HandoutBoard::State(HandoutBoard::Fetching{0.5}); }));
    fake->finish(0, QStringLiteral("/tmp/made.mov"));
    ASSERT_TRUE(waitFor([&] { return delivered.has_value(); }));
    EXPECT_EQ(*delivered, "/tmp/made.mov");
    EXPECT_EQ(board.readyFile("v1#t1"), "/tmp/made.mov");
    EXPECT_FALSE(board.anyFetching());
    // What the line saw: 0, 0.012, 0.5, then ready (1 came with the end).
    QList<std::optional<HandoutBoard::State>> expected{HandoutBoard::Fetching{0}, HandoutBoard::Fetching{0.012},
                                                       HandoutBoard::Fetching{0.5}};
    // At least four, not exactly four: the first three entries and the last are pinned, and
    // further signals in between are allowed.
    ASSERT_GE(seen.size(), 4);
    EXPECT_EQ(seen.mid(0, 3), expected);
    EXPECT_EQ(seen.back(), std::optional<HandoutBoard::State>(HandoutBoard::Ready{"/tmp/made.mov"}));

    // A report arriving after the end must not turn Ready back into Fetching, or the finished file
    // would be lost.
    board.noteProgress("v1#t1", 0.7);
    EXPECT_EQ(board.readyFile("v1#t1"), "/tmp/made.mov");
    EXPECT_FALSE(noticeText());
}

TEST_F(HandoutBoardTest, ACancelledFetchLeavesNoEntryAndNoNotice) {
    board.fetch(boardClip("v1"), QStringLiteral("Night"));
    board.fetch(boardClip("v2"), QStringLiteral("Night"));
    ASSERT_TRUE(fake->waitStarted(2));
    board.cancelAll();
    ASSERT_TRUE(waitFor([&] { return board.states().isEmpty(); }));
    // One cancel covers both fetches; it is not counted per clip.
    EXPECT_EQ(fake->cancels(), 1);
    EXPECT_FALSE(noticeText());
}

TEST_F(HandoutBoardTest, AFailureIsShownWithOneFullStopAndTryAgainFetchesInTheStoredMode) {
    kit.settings->set(QStringLiteral("clipHandoutMode"), QStringLiteral("whole"));
    const Clip clip = boardClip("v1");
    board.fetch(clip, QStringLiteral("Night"));
    ASSERT_TRUE(fake->waitStarted(1));
    EXPECT_EQ(fake->request(0).mode, ClipHandout::Mode::whole);
    fake->fail(0, ClipHandout::notHereText);
    // The state is tested for presence first, since reading an empty optional would be undefined.
    ASSERT_TRUE(waitFor([&] { return board.state("v1#t1") && std::holds_alternative<HandoutBoard::Failed>(*board.state("v1#t1")); }));
    // The state keeps the bare reason; only the notice wraps it in a sentence.
    EXPECT_EQ(std::get<HandoutBoard::Failed>(*board.state("v1#t1")).reason, ClipHandout::notHereText);
    ASSERT_TRUE(noticeText());
    EXPECT_EQ(*noticeText(),
              "Couldn't fetch this clip: The file isn't on this computer right now. Plug its drive in, then drag it "
              "again. Try Again is under the player.");
    EXPECT_TRUE(model->notice()->isProblem);

    // Changed between the failure and the retry, so the second request shows that the mode is read
    // again and not kept from the first.
    kit.settings->set(QStringLiteral("clipHandoutMode"), QStringLiteral("odd"));
    board.retry(clip, QStringLiteral("Night"));
    EXPECT_EQ(board.state("v1#t1"), HandoutBoard::State(HandoutBoard::Fetching{0}));
    ASSERT_TRUE(fake->waitStarted(2));
    EXPECT_EQ(fake->request(1).mode, ClipHandout::Mode::moment);  // an unknown value reads as absent
    fake->finish(1, QStringLiteral("/tmp/again.mov"));
    ASSERT_TRUE(waitFor([&] { return board.readyFile("v1#t1").has_value(); }));
}

TEST_F(HandoutBoardTest, AWholeFileRefusedForDropboxTellsTheMomentWasGiven) {
    board.fetch(boardClip("v1"), QStringLiteral("Night"), ClipHandout::Mode::whole);
    ASSERT_TRUE(fake->waitStarted(1));
    // The final true reports that the moment was delivered although the whole file was asked for,
    // which brings up the notice below.
    fake->finish(0, QStringLiteral("/tmp/moment.mov"), true);
    ASSERT_TRUE(waitFor([&] { return board.readyFile("v1#t1").has_value(); }));
    ASSERT_TRUE(noticeText());
    EXPECT_EQ(*noticeText(),
              "Only in Dropbox: the drop got the moment (30 s). Sonark never downloads whole videos from Dropbox.");
    EXPECT_FALSE(model->notice()->isProblem);
}

TEST_F(HandoutBoardTest, ADragWhileFetchingJoinsAndOneBoardPerModel) {
    board.fetch(boardClip("v1"), QStringLiteral("Night"));
    ASSERT_TRUE(fake->waitStarted(1));
    fake->progress(0, 0.4);
    ASSERT_TRUE(waitFor([&] { return board.state("v1#t1") == HandoutBoard::State(HandoutBoard::Fetching{0.4}); }));
    board.fetch(boardClip("v1"), QStringLiteral("Night"));
    // Progress stays at 0.4 and the start count at 1; a second fetch would have reset the state to
    // 0.
    EXPECT_EQ(board.state("v1#t1"), HandoutBoard::State(HandoutBoard::Fetching{0.4}));
    EXPECT_EQ(fake->started(), 1);
    EXPECT_EQ(&HandoutBoard::of(*model), &board);
    // Declared before the model that uses its services, so it is destroyed after it.
    test::ModelKit otherKit;
    AppModel other(otherKit.services);
    EXPECT_NE(&HandoutBoard::of(other), &board);
    fake->finish(0, QStringLiteral("/tmp/a.mov"));
    ASSERT_TRUE(waitFor([&] { return !board.anyFetching(); }));
}

}  // namespace handout_board_test
}  // namespace sonark
