/*
 * Presses the notice buttons, the scan button and the Home links on a real model, then checks the
 * model's fields, the journal, the settings and the stored answers. Some of the work ends only
 * after the call has returned, so the tests check what must hold at once first and then wait for
 * the rest. The scan tests use a scripted engine and a counting inhibitor, so no scan runs and the
 * machine's sleep is left alone.
 */
#include "AnswerLibrary.h"

#include "foundation/concurrency/KeepAwake.h"
#include "model/AppModel.h"
#include "support/JournalRecorder.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace sonark {
namespace {

using test::waitUntil;

// MARK: notice buttons

class NoticeButtons : public test::AnswerLibrary {};

// Each case is checked twice: the notice right after the press, then the button's own effect once
// its work has run.
TEST_F(NoticeButtons, EachButtonDoesItsWorkAndOnlyTheUndoButtonsLeaveTheNotice) {
    NamingUpgrade::Done naming;
    ReleaseUndo releases;
    releases.id = QUuid::createUuid();
    // The cleared flag speaks only of the moment the press returns. For undoCorrection it is false
    // although its notice goes later, which is what its done function waits for.
    struct Case {
        const char* name;
        NoticeAction action;
        bool cleared;
        std::function<bool()> done;  // what the button did, once its work ran
    };
    const std::vector<Case> cases = {
        {"showNew", {NoticeAction::ShowNew{3}}, true,
         [&] { return model.screen() == Screen(Screen::Kind::newFinds); }},
        {"reviewReleases without a folder", {NoticeAction::ReviewReleases{std::nullopt}}, true,
         [&] { return model.suggestionsShown() && !model.suggestionsFolder(); }},
        {"leftOut", {NoticeAction::LeftOut{"t-1"}}, true, [&] { return model.leftOutShown() == "t-1"; }},
        {"undoReleases", {NoticeAction::UndoReleases{releases}}, false,
         [&] { return releaseActions->undos == QList<QUuid>{releases.id}; }},
        // The put-back takes the button's notice away once it runs.
        {"undoCorrection", {NoticeAction::UndoCorrection{{{"v", "T"}}}}, false, [&] { return !model.notice(); }},
        // Ids that are not a file track and a typed track change nothing.
        {"useFile", {NoticeAction::UseFile{"/m/a.wav", "typed", "A"}}, false, [] { return true; }},
        {"undoNaming", {NoticeAction::UndoNaming{naming}}, false, [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before each press so that the button without a folder has something to clear; its
        // case passes only if the folder ends up empty.
        writeField(model.suggestionsFolder).set("folder");
        const Notice shown = Notice::info("Something happened.", c.action);
        writeField(model.notice).set(shown);
        model.performNoticeAction(c.action);
        // This has to come before the wait below. Once the correction's put-back runs it removes
        // the notice, and the check for a notice left in place would fail.
        if (c.cleared) {
            EXPECT_FALSE(model.notice());
        } else {
            EXPECT_EQ(model.notice(), shown);
        }
        EXPECT_TRUE(waitUntil(c.done));
    }
}

// The notice still standing after the call shows that the put-back did not run inside the press.
// Its disappearance later shows that it did run.
TEST_F(NoticeButtons, TheUndoOfACorrectionRunsAfterThePressReturns) {
    const NoticeAction undo{NoticeAction::UndoCorrection{{{"v", "T"}}}};
    writeField(model.notice).set(Notice::info("Moved.", undo));
    model.performNoticeAction(undo);
    EXPECT_TRUE(model.notice());
    EXPECT_TRUE(waitUntil([&] { return !model.notice(); }));
}

// MARK: the scan button

// An engine whose tracker has a video in hand: a pause shows pausing.
struct ScriptedEngine final : ScanEnginePort {
    // Keeps each request in order and changes the phase at once, so a test can compare both the
    // calls made and the phase the model shows.
    void pause(bool paused) override {
        engineCalls.push_back(paused);
        phase = paused ? ScanProgress::Phase::pausing : ScanProgress::Phase::scanning;
    }
    void stop() override {}
    bool add(const std::vector<ScanJob>&) override { return false; }
    // Fixed figures of a scan under way: one video of four done and one in hand, whatever the
    // phase is.
    QStringList inFlightIDs() const override { return {"v"}; }
    qint64 total() const override { return 4; }
    qint64 done() const override { return 1; }
    // Reports the phase last set by pause(), so progress asked for right after a press already
    // shows the change.
    std::optional<ScanProgress> progressNow() override {
        ScanProgress progress;
        progress.phase = phase;
        return progress;
    }
    ScanProgress::Phase phase = ScanProgress::Phase::scanning;
    std::vector<bool> engineCalls;
};

// Counts how often sleep is held off and allowed again. The counters are shared because KeepAwake
// takes the inhibitor over, and the test still has to read them afterwards.
struct HeldInhibitor final : KeepAwake::Inhibitor {
    bool begin(const QString&, QString&) override {
        ++*begun;
        return true;
    }
    void end() override { ++*ended; }
    std::shared_ptr<int> begun = std::make_shared<int>(0);
    std::shared_ptr<int> ended = std::make_shared<int>(0);
};

// The counting inhibitor goes into the services before any model exists. That is why the model is
// built by make() inside each test and not as a plain member.
class ScanButton : public ::testing::Test {
protected:
    ScanButton() {
        auto inhibitor = std::make_unique<HeldInhibitor>();
        begun = inhibitor->begun;
        kit.services.keepAwake = std::make_shared<KeepAwake>(std::move(inhibitor));
    }
    // Gives the on value of each journaled app.awake line in the order written, so a pause and a
    // resume read as false, true.
    std::vector<bool> awakeLines() const {
        std::vector<bool> on;
        for (const QVariantMap& fields : journal.named("app.awake")) on.push_back(fields.value("on").toBool());
        return on;
    }
    // Counts the scan requests journaled with the given reason, which tells a press of the button
    // from a request by the watcher.
    qint64 asked(const QString& why) const {
        return std::count_if(kit.journaled.begin(), kit.journaled.end(), [&](const auto& line) {
            return line.first == "scan.asked" && line.second.value("why") == why;
        });
    }

    test::JournalRecorder journal;
    test::ModelKit kit;
    std::shared_ptr<int> begun;
    std::unique_ptr<AppModel> model;
    AppModel& make() {
        // The new model is built before the old one is destroyed, and a reference from an earlier
        // call ends with the old one.
        model = std::make_unique<AppModel>(kit.services);
        return *model;
    }
};

TEST_F(ScanButton, PauseThenResumeShowsEachPhaseAtOnceAndLetsTheMachineSleepMeanwhile) {
    AppModel& m = make();
    auto engine = std::make_shared<ScriptedEngine>();
    m.engine = engine;
    kit.services.keepAwake->set(true);  // the runner holds it while the scan runs
    // The line written by the hold above is not part of the check, so only those after this point
    // are compared.
    const std::size_t before = awakeLines().size();

    m.toggleScan();
    EXPECT_EQ(m.scanState().phase(), ScanProgress::Phase::pausing);
    // The model counts as paused already while the engine is still pausing, so the next press
    // resumes.
    EXPECT_TRUE(m.isPaused());
    m.toggleScan();
    EXPECT_EQ(m.scanState().phase(), ScanProgress::Phase::scanning);
    EXPECT_FALSE(m.isPaused());

    const std::vector<bool> lines = awakeLines();
    EXPECT_EQ(std::vector<bool>(lines.begin() + qsizetype(before), lines.end()), (std::vector<bool>{false, true}));
    // One begin comes from the hold taken at the start and one from the resume, because the pause
    // in between let it go.
    EXPECT_EQ(*begun, 2);
    EXPECT_EQ(engine->engineCalls, (std::vector<bool>{true, false}));
}

TEST_F(ScanButton, ResumingWhileTheMachineIsStillHeldAwakeBeginsNothing) {
    AppModel& m = make();
    auto engine = std::make_shared<ScriptedEngine>();
    engine->phase = ScanProgress::Phase::paused;
    m.engine = engine;
    // Both the engine and the model's own progress say paused before the press, so it is a resume
    // and the engine gets the single call pause(false).
    ScanProgress paused;
    paused.phase = ScanProgress::Phase::paused;
    m.setScanProgress(paused);
    kit.services.keepAwake->set(true);
    const std::size_t before = awakeLines().size();

    m.toggleScan();
    EXPECT_EQ(m.scanState().phase(), ScanProgress::Phase::scanning);
    EXPECT_EQ(awakeLines().size(), before);
    // Still the one begin from before the press: holding what is already held neither begins again
    // nor writes a journal line.
    EXPECT_EQ(*begun, 1);
    EXPECT_EQ(engine->engineCalls, std::vector<bool>{false});
}

TEST_F(ScanButton, WithoutARunningScanItAsksForOneAndShowsTheScanScreen) {
    for (const bool waiting : {false, true}) {
        SCOPED_TRACE(waiting ? "a scan waits" : "nothing waits");
        kit.journaled.clear();
        AppModel& m = make();
        // With the runner held, the queued scan stays in the list of jobs, where it can be
        // counted.
        m.runnerHeld = true;
        if (waiting) m.enqueue(Job::scan(), ScanAsk::watcher);
        m.toggleScan();
        EXPECT_EQ(m.screen(), Screen(Screen::Kind::scan));
        EXPECT_EQ(asked("button"), 1);
        // One scan in both passes: where the watcher's scan is already waiting, the press is
        // journaled as asked but adds no second job.
        EXPECT_EQ(std::count_if(m.jobs().cbegin(), m.jobs().cend(), [](const Job& j) { return j.isScan(); }), 1);
    }
}

// MARK: Home

class Home : public test::AnswerLibrary {
protected:
    Home() { threeSongs(); }
    // Ids in the order Home lists them, each the video and the track joined by #.
    QStringList latestKeys() const {
        QStringList keys;
        for (const Clip& c : model.latestFinds()) keys.append(c.id());
        return keys;
    }
};

TEST_F(Home, MovingTheSelectionStaysWithinTheNewestFinds) {
    const QStringList keys = latestKeys();
    ASSERT_EQ(keys, (QStringList{"p:3#C", "p:2#B", "p:1#A"}));
    model.moveHomeSelection(1);  // nothing chosen: the first
    EXPECT_EQ(model.homeSelection(), keys[0]);
    model.moveHomeSelection(-1);
    EXPECT_EQ(model.homeSelection(), keys[0]);
    // Steps are clamped to the list: from index 0, five down lands on index 2, the last of the
    // three.
    model.moveHomeSelection(5);
    EXPECT_EQ(model.homeSelection(), keys[2]);
    model.moveHomeSelection(1);
    EXPECT_EQ(model.homeSelection(), keys[2]);
    // An id no longer in the list counts as no choice, so the step of 1 gives the first find and
    // not the second.
    writeField(model.homeSelection).set("gone#X");
    model.moveHomeSelection(1);
    EXPECT_EQ(model.homeSelection(), keys[0]);
    ASSERT_TRUE(model.homeSelectedClip());
    EXPECT_EQ(model.homeSelectedClip()->id(), keys[0]);
}

// The place is kept, not the find. Rejecting B at index 1 leaves C and A, and index 1 is now A.
// Rejecting A leaves only C, so the selection falls back to index 0, and with the list empty there
// is none.
TEST_F(Home, AnsweringTheSelectionMovesItToTheFindNowInItsPlace) {
    writeField(model.homeSelection).set("p:2#B");
    settle(model.answerFromHome(*clip("p:2", "B"), ClipState::rejected));
    EXPECT_EQ(stateOf("p:2", "B"), 2);
    EXPECT_EQ(latestKeys(), (QStringList{"p:3#C", "p:1#A"}));
    EXPECT_EQ(model.homeSelection(), "p:1#A");

    // The last one leaves: the one now last.
    settle(model.answerFromHome(*clip("p:1", "A"), ClipState::rejected));
    EXPECT_EQ(model.homeSelection(), "p:3#C");
    settle(model.answerFromHome(*clip("p:3", "C"), ClipState::rejected));
    EXPECT_FALSE(model.homeSelection());
}

// Answers act as a toggle: the stored state goes from 0 to 1 with the first confirm and back to 0
// with the second, and the clip in the model follows.
TEST_F(Home, TheSameAnswerAgainClears) {
    settle(model.answerFromHome(*clip("p:1", "A"), ClipState::confirmed));
    EXPECT_EQ(stateOf("p:1", "A"), 1);
    settle(model.answerFromHome(*clip("p:1", "A"), ClipState::confirmed));
    EXPECT_EQ(stateOf("p:1", "A"), 0);
    EXPECT_EQ(clip("p:1", "A")->state, ClipState::open);
}

TEST_F(Home, ShowingAFindResetsOnlyAFilterThatHidesIt) {
    ClipFilter shows;
    shows.search = "gamma";
    ClipFilter hides;
    hides.search = "alpha";
    // A second criterion beside the search: a filter that hides the find is replaced whole by the
    // default one, not just rid of its search text.
    hides.minRank = 1;
    for (const auto& [filter, kept] : {std::pair{shows, true}, std::pair{hides, false}}) {
        SCOPED_TRACE(filter.search.toStdString());
        model.setScreen(Screen::Kind::home);
        model.setFilter(filter);
        model.showFind(*clip("p:3", "C"));
        EXPECT_EQ(model.filter(), kept ? filter : ClipFilter{});
        EXPECT_EQ(model.screen(), Screen::found());
        EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{"p:3#C"});
        EXPECT_TRUE(model.personPicked());
        ASSERT_TRUE(model.focusedClip());
        EXPECT_EQ(model.focusedClip()->id(), "p:3#C");
    }
}

// The journaled word depends on the link and, for finishPath, on the count of indexed videos: 0
// gives skip and 3 gives noFind.
TEST_F(Home, TheFirstRunPathEndsOnceWhicheverLinkEndsIt) {
    struct Case {
        HomeCards::Link::Kind link;
        qint64 indexed;
        const char* how;
    };
    for (const Case& c : {Case{HomeCards::Link::Kind::openFirstFind, 3, "find"},
                          Case{HomeCards::Link::Kind::finishPath, 0, "skip"},
                          Case{HomeCards::Link::Kind::finishPath, 3, "noFind"}}) {
        SCOPED_TRACE(c.how);
        // The end of the path is kept both in the settings and in the model, so both are reset to
        // make the path unfinished for the next case.
        kit.settings->remove("home.pathDone");
        writeField(model.homePathDone).set(false);
        writeField(model.counts).modify([&](IndexTotals& t) { t.indexed = c.indexed; });
        kit.journaled.clear();
        model.followHomeLink(HomeCards::Link::of(c.link));
        // Following the link a second time must add no line, which the count of one below checks.
        model.followHomeLink(HomeCards::Link::of(c.link));
        ASSERT_EQ(journaled("firstRun.done"), 1);
        const QVariantMap fields = kit.journaled.front().second;
        EXPECT_EQ(fields.value("how"), c.how);
        EXPECT_EQ(fields.value("tracks"), 3);
        EXPECT_EQ(fields.value("finds"), model.counts().withMatch);
        EXPECT_TRUE(model.homePathDone());
        EXPECT_TRUE(kit.settings->boolValue("home.pathDone"));
    }
    // The find link opened the newest find.
    EXPECT_EQ(model.selectedClipIDs(), QSet<QString>{"p:3#C"});
}

// With finds in the library, the path is marked done without a journal line, since the user did
// not end it. A model with no finds leaves both the field and the setting untouched.
TEST_F(Home, ALibraryWithFindsNeverShowsTheFirstRunPath) {
    model.markHomePathDone();
    EXPECT_TRUE(model.homePathDone());
    EXPECT_TRUE(kit.settings->boolValue("home.pathDone"));
    EXPECT_EQ(journaled("firstRun.done"), 0);

    test::ModelKit emptyKit;
    AppModel empty(emptyKit.services);
    empty.markHomePathDone();
    EXPECT_FALSE(empty.homePathDone());
    EXPECT_FALSE(emptyKit.settings->contains("home.pathDone"));
}

TEST_F(Home, LinksReachTheModelsOperations) {
    model.followHomeLink(HomeCards::Link::to("scan"));
    EXPECT_EQ(model.screen(), Screen(Screen::Kind::scan));
    model.followHomeLink(HomeCards::Link::to("found", QString("ann")));
    EXPECT_EQ(model.screen(), Screen::found("ann"));
    model.followHomeLink(HomeCards::Link::suggestions(QString("t-1")));
    EXPECT_TRUE(model.suggestionsShown());
    EXPECT_EQ(model.suggestionsFolder(), "t-1");
    model.followHomeLink(HomeCards::Link::of(HomeCards::Link::Kind::revealData));
    EXPECT_EQ(kit.desktop->reveals, QList<QStringList>{{model.indexPath()}});
    model.followHomeLink(HomeCards::Link::of(HomeCards::Link::Kind::exportClips));
    EXPECT_TRUE(model.showExport());
    ASSERT_TRUE(model.exportScope());
    EXPECT_TRUE(std::holds_alternative<ExportScope::Everything>(model.exportScope()->what));
    // No folder releases undone: nothing to put back, nothing said.
    model.followHomeLink(HomeCards::Link::of(HomeCards::Link::Kind::putRuleUndoneBack));
    EXPECT_FALSE(model.notice());

    QList<HomeCards::Link> hosted;
    // The host is set only now, so the links above were carried out without one. Both links below
    // reach it, and addDropbox also changes the screen.
    model.homeLinkHost = [&](const HomeCards::Link& link) { hosted.append(link); };
    model.followHomeLink(HomeCards::Link::of(HomeCards::Link::Kind::addTracks));
    model.followHomeLink(HomeCards::Link::of(HomeCards::Link::Kind::addDropbox));
    EXPECT_EQ(model.screen(), Screen(Screen::Kind::dropbox));
    EXPECT_EQ(hosted.size(), 2);

    // A scan asked from Home, but none while one runs.
    model.runnerHeld = true;
    // An engine in place is what counts as a running scan, so scanNow queues nothing until the
    // engine is reset.
    model.engine = std::make_shared<ScriptedEngine>();
    model.followHomeLink(HomeCards::Link::of(HomeCards::Link::Kind::scanNow));
    EXPECT_TRUE(model.jobs().isEmpty());
    model.engine.reset();
    model.followHomeLink(HomeCards::Link::of(HomeCards::Link::Kind::scanNow));
    EXPECT_EQ(model.jobs().size(), 1);
    // No upgrade to resume: nothing queued.
    model.followHomeLink(HomeCards::Link::of(HomeCards::Link::Kind::resumeUpgrade));
    EXPECT_EQ(model.jobs().size(), 1);
}

TEST(FirstFindLine, NamesTheTrackTheArtistUnlessTheTitleStartsWithItTheFileAndWhere) {
    test::ModelKit kit;
    AppModel model(kit.services);
    struct Case {
        const char* artist;
        const char* title;
        double start;
        const char* line;
    };
    // The title's start is compared without regard to case, so KOVA stands for Kova and the artist
    // is not repeated. Below one second the line says from the start. From an hour on it shows
    // hours: 3725 is 3600 + 120 + 5, so 1:02:05.
    for (const Case& c : {
             Case{"Kova", "Night Drive", 83, "Night Drive · Kova, in IMG_0042.MOV at 1:23"},
             Case{"Kova", "KOVA - Night Drive", 83, "KOVA - Night Drive, in IMG_0042.MOV at 1:23"},
             Case{"Kova", "Night Drive", 0.5, "Night Drive · Kova, in IMG_0042.MOV from the start"},
             Case{"Kova", "Night Drive", 1, "Night Drive · Kova, in IMG_0042.MOV at 0:01"},
             Case{"", "Night Drive", 3725, "Night Drive, in IMG_0042.MOV at 1:02:05"},
         }) {
        Clip find = test::find("p:1", "T", c.artist, c.title);
        find.fileName = "IMG_0042.MOV";
        find.clipStart = c.start;
        EXPECT_EQ(model.firstFindLine(find), c.line);
    }
}

// The text is cut at the first comma before the first word is taken, so ",Room 4" leaves nothing
// and gives no name. Spaces in front or between words do not count.
TEST(UserFirstName, IsTheFirstWordOfTheFullNameBeforeTheFirstComma) {
    for (const auto& [full, first] : std::vector<std::pair<QString, std::optional<QString>>>{
             {"Ada Lovelace", "Ada"}, {"  Ada   Lovelace ", "Ada"}, {"Ada Lovelace,Room 4,555,", "Ada"},
             {",Room 4", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}}) {
        EXPECT_EQ(AppModel::firstNameOf(full), first) << full.toStdString();
    }
}

}  // namespace
}  // namespace sonark
