/*
 * Checks the functions that turn one Inputs value into what the home screen shows: header, totals,
 * sources, actions, the scanning card, asks for the user, release lines and the first-run path. A
 * test fills the shared Inputs, calls build or a single function such as sourceLines, and compares
 * the returned lines by id, text, detail, tone and link. Many tests go on changing the same Inputs
 * after a check, so later expectations rest on values set further up, and moving a block can
 * change its result. The fixture fixes the locale and the clock, because the expected texts
 * contain formatted numbers, sizes and times.
 */
#include "core/ReasonTexts.h"
#include "footage/FolderWalker.h"
#include "model/home/HomeInputs.h"
#include "results/DisplayTexts.h"
#include "scan/ScanFailures.h"
#include "support/QtPrint.h"

#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace sonark::HomeCards {
namespace {

using Kind = SourceRow::Kind;
using Phase = ScanProgress::Phase;
using SK = SkipGroup::Kind;

// Builds a source row with the fields these tests vary. The defaults give a switched-on source
// with no problem. The id matters beyond the row: sourceCounts, notReadBySource, leftOut and
// dropboxProblems are keyed by it, so a test must use the same id in each of them.
SourceRow source(QString id, Kind kind, QString name, QString problem = {}, bool enabled = true) {
    SourceRow row;
    row.id = std::move(id);
    row.kind = kind;
    row.name = std::move(name);
    // Reads row.name and not name, because name was moved from on the line before and its content
    // can no longer be relied on.
    row.path = "/media/" + row.name;
    row.problem = std::move(problem);
    row.enabled = enabled;
    return row;
}

// Returns a pointer into the caller's list, or null when no line has the id. The list must outlive
// the pointer, so tests that keep the pointer first store the list in a variable. Calling it on a
// temporary works only when the result is used up within the same expression.
const Line* lineWithID(const QList<Line>& lines, const QString& id) {
    for (const Line& line : lines)
        if (line.id == id) return &line;
    return nullptr;
}

// Keeps the order of the lines, so one comparison with a QStringList checks which lines are there,
// which are absent and how they are sorted.
QStringList idsOf(const QList<Line>& lines) {
    QStringList ids;
    for (const Line& line : lines) ids << line.id;
    return ids;
}

// Texts follow the user's locale: these tests read them in American English.
class HomeCardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // QLocale() yields the current default, so it has to be read before setDefault replaces
        // it; otherwise TearDown would put American English back instead of the former locale.
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        in = Inputs::empty();
        // Inputs::empty() carries the current time, so it is replaced by a fixed morning. It has
        // to come after the assignment of the empty facts, which would overwrite it.
        in.now = QDateTime(QDate(2026, 3, 5), QTime(10, 0));
    }
    // The default locale belongs to the whole process, so without this step the tests that run
    // next in the same program would inherit American English.
    void TearDown() override { QLocale::setDefault(saved); }

    QLocale saved;
    // GoogleTest makes a new fixture object for each test, so changes to these facts never reach
    // another test.
    Inputs in;
};

// MARK: the empty facts

TEST_F(HomeCardsTest, TheEmptyFactsAreThoseTheModelStartsFrom) {
    const Inputs empty = Inputs::empty();
    // The clock moves between making the facts and reading the time here, so a gap of up to five
    // seconds in either direction passes.
    EXPECT_LE(qAbs(empty.now.secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_EQ(empty.counts, IndexCounts::Counts{});
    EXPECT_EQ(empty.scan, ScanProgress{});
    EXPECT_EQ(empty.photosAccess, PhotosAccess::full);
    EXPECT_TRUE(empty.photosAllowed);
    // With pathDone set, firstRunPath returns nothing. Tests of the path therefore set it to false
    // first.
    EXPECT_TRUE(empty.pathDone);
    EXPECT_FALSE(empty.photosWanted || empty.dropboxConnected || empty.wovenReadByItself || empty.scanning ||
                 empty.paused);
    EXPECT_TRUE(empty.photosAvailable && empty.dropboxAvailable && empty.linksAvailable);
    // These are optional facts: a missing value means there is nothing to tell, which is different
    // from a zero. CopiesPending{0, 0}, for example, is present but still brings no line, as the
    // test of the user's asks shows.
    EXPECT_FALSE(empty.name || empty.newSince || empty.iCloudSoFar || empty.dropboxName || empty.suggestionReason ||
                 empty.ruleUndone || empty.importing || empty.rematching || empty.lastScanLine || empty.firstFind ||
                 empty.indexReadProblem || empty.engineUpgrade || empty.copies);
    EXPECT_TRUE(empty.sources.isEmpty() && empty.notRead.empty() && empty.releaseSplits.isEmpty());
    // Nothing in it asks anything of the user, and no path is shown.
    EXPECT_TRUE(needsYouLines(empty).isEmpty());
    EXPECT_FALSE(firstRunPath(empty));
}

// MARK: the header, the sources and the actions

TEST_F(HomeCardsTest, TheGreetingTurnsAtFiveNoonAndFiveAndLeavesABlankNameOut) {
    // Each pair of times sits on both sides of a change: 4:59 is still evening and 5:00 is
    // morning, 11:59 is morning and 12:00 afternoon, 16:59 is afternoon and 17:00 evening.
    // Midnight is tested too, since the evening runs across the end of the day.
    struct Case {
        int hour, minute;
        const char* greeting;
    };
    for (const Case& c : std::vector<Case>{{4, 59, "Good evening"},
                                           {5, 0, "Good morning"},
                                           {11, 59, "Good morning"},
                                           {12, 0, "Good afternoon"},
                                           {16, 59, "Good afternoon"},
                                           {17, 0, "Good evening"},
                                           {0, 0, "Good evening"}}) {
        const QDateTime at(QDate(2026, 3, 5), QTime(c.hour, c.minute));
        EXPECT_EQ(greetingFor(at, std::nullopt), c.greeting) << c.hour << ":" << c.minute;
    }
    const QDateTime morning(QDate(2026, 3, 5), QTime(9, 0));
    EXPECT_EQ(greetingFor(morning, QString("Ada")), "Good morning, Ada");
    // A name that is present but empty gives the same greeting as no name, so no comma is left
    // hanging at the end.
    EXPECT_EQ(greetingFor(morning, QString()), "Good morning");
}

TEST_F(HomeCardsTest, TotalsCountRecordingsAndUseThePluralForZero) {
    in.counts.footage = 1;  // twelve files that are copies of one recording
    in.counts.files = 12;
    in.counts.videos = 12;
    in.releases = 2;
    const QList<Line> totals = build(in).totals;
    ASSERT_EQ(totals.size(), 3);
    // The number comes from counts.footage, not from files or videos: with 1 recording and 12
    // files the text is "1 video". Zero takes the plural, as in "0 tracks".
    EXPECT_EQ(totals[0].text, "1 video");
    EXPECT_EQ(totals[1].text, "0 tracks");
    EXPECT_EQ(totals[2].text, "2 releases");
    EXPECT_EQ(totals[0].link, Link::to("footage"));
    EXPECT_EQ(totals[1].link, Link::to("catalog"));
    EXPECT_EQ(totals[2].link, Link::to("releases"));
    in.counts.footage = 1234;
    // The comma in "1,234" comes from the locale set in SetUp; another default locale could group
    // the digits differently.
    EXPECT_EQ(totalLines(in)[0].text, "1,234 videos");
}

TEST_F(HomeCardsTest, FirstRunOnlyWithTrackFoldersAndAReadableLibrary) {
    in.sources = {source("t", Kind::trackFolder, "Masters")};
    EXPECT_TRUE(build(in).firstRun);
    // Having no sources at all counts as a first run as well, not just having track folders alone.
    Inputs none = in;
    none.sources.clear();
    EXPECT_TRUE(isFirstRun(none));

    // Each copy differs from the first-run state in one fact, so each of the four is shown to end
    // it by itself. The Photos source is switched off and still counts: its mere presence is
    // enough.
    Inputs photos = in;
    photos.sources << source("p", Kind::photos, "Photos", {}, false);
    Inputs failed = in;
    failed.counts.readFailed = true;
    Inputs unreadable = in;
    unreadable.indexReadProblem = 5;
    Inputs videos = in;
    videos.counts.videos = 1;
    for (const Inputs& other : {photos, failed, unreadable, videos}) EXPECT_FALSE(isFirstRun(other));
}

TEST_F(HomeCardsTest, TheLastScanLineOnlyWithALastScan) {
    // The optional stays empty until a scan has left its line, so the screen has no "Last scan"
    // with nothing behind it.
    EXPECT_FALSE(build(in).lastScan);
    in.lastScanLine = "Read 3 videos in 1 m";
    const auto last = build(in).lastScan;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text, "Last scan Read 3 videos in 1 m");
    EXPECT_EQ(last->verb, "Open");
    EXPECT_EQ(last->link, Link::to("scan"));
}

TEST_F(HomeCardsTest, TheDropboxLineConnectedOrSignedOut) {
    in.dropboxConnected = true;
    // A connected account gets its line even without a single Dropbox folder among the sources.
    // With no account name known, the text falls back to "your Dropbox".
    auto lines = sourceLines(in);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].detail, "connected as your Dropbox · ok");
    EXPECT_EQ(lines[0].tone, Tone::good);
    EXPECT_FALSE(lines[0].verb);
    in.dropboxLines = {"Listing Camera Uploads…"};
    // The listing message itself isn't shown here; that there is one just turns the status word
    // from "ok" into "listing".
    EXPECT_EQ(sourceLines(in)[0].detail, "connected as your Dropbox · listing");

    Inputs out = Inputs::empty();
    out.sources = {source("d1", Kind::dropbox, "Gigs"), source("d2", Kind::dropbox, "Old"),
                   source("d3", Kind::dropbox, "Off", {}, false)};
    // The first two numbers of a count are the videos found and those read. d3 is switched off, so
    // its 100 videos stay out, and d2 has no entry and adds nothing: the line says 10 videos and 4
    // read.
    out.sourceCounts = {{"d1", {10, 4, 0, 0}}, {"d3", {100, 100, 0, 0}}};
    out.wholeFiles = 1;
    out.wholeBytes = 1500000;
    lines = sourceLines(out);
    ASSERT_EQ(lines.size(), 1);
    // Sizes use decimal units, so 1500000 bytes read as 1.5 MB. Being signed out comes first in
    // the line and asks for attention, with "folders kept" telling that the sources remain.
    EXPECT_EQ(lines[0].detail, "signed out · 10 videos · 4 read · 1.5 MB downloaded whole for the sound · folders kept");
    EXPECT_EQ(lines[0].tone, Tone::attention);
    EXPECT_EQ(lines[0].verb, "Reconnect");
    EXPECT_EQ(lines[0].link, Link::of(Link::Kind::connectDropbox));

    out.dropboxConnected = true;
    out.dropboxName = "Ada Lovelace";
    // The problem is keyed by the id of one folder, yet it sets the status and tone of the single
    // Dropbox line. As the account is connected, the link now leads to the Dropbox screen instead
    // of the sign-in.
    out.dropboxProblems = {{"d2", "Dropbox can't find this folder."}};
    lines = sourceLines(out);
    EXPECT_EQ(lines[0].detail, "connected as Ada Lovelace · 10 videos · 4 read · 1.5 MB downloaded whole for the sound · "
                               "a problem");
    EXPECT_EQ(lines[0].tone, Tone::attention);
    EXPECT_EQ(lines[0].link, Link::to("dropbox"));
}

TEST_F(HomeCardsTest, FolderLinesSayTheirCountsAndTheirStatusWord) {
    SourceRow walked = source("f1", Kind::videoFolder, "Gigs");
    // A time in seconds since 1970. The expected text is made with the same dateTimeText, so the
    // check holds in any time zone and doesn't fix the date format.
    walked.lastWalkAt = 1700000000;
    in.sources = {walked, source("f2", Kind::videoFolder, "Drive", ReasonText::driveUnplugged.toString()),
                  source("f3", Kind::videoFolder, "Off", "Can't open this folder. Is the drive plugged in?", false)};
    in.sourceCounts = {{"f1", {12, 10, 2, 0}}};
    in.notReadBySource = {{"f1", {{SK::onlineOnly, 3}}}};
    in.leftOut = {{"f1", "Stems"}};
    const QList<Line> lines = sourceLines(in);
    // f3 is switched off and gets no line, although it has a problem text.
    ASSERT_EQ(idsOf(lines), QStringList({"f1", "f2"}));
    EXPECT_EQ(lines[0].detail, "12 videos · 10 read · 2 to read · 3 online only · checked " + dateTimeText(1700000000) +
                                   " · left out: Stems · ok");
    EXPECT_EQ(lines[0].tone, Tone::good);
    EXPECT_EQ(lines[0].link, Link::to("folders"));
    // f2 has no counts and was never walked: videos and read are still shown as zeros, while the
    // parts for "to read" and "checked" are left out. With no folder left out, the line says so in
    // words.
    EXPECT_EQ(lines[1].detail, "0 videos · 0 read · nothing left out · unplugged");
    EXPECT_EQ(lines[1].tone, Tone::problem);
}

TEST_F(HomeCardsTest, TheStatusWordComesFromTheProblemInBothWordings) {
    using Why = FolderWalker::Unreadable::Why;
    // The rows pair a stored problem text with the short status word it must give. The recognised
    // texts are known wordings, in current and other forms; a text that merely contains words such
    // as "drive", "share" or "permission" must fall through to "a problem". Loosening the match to
    // keywords would break the last rows.
    struct Case {
        QString problem;
        const char* word;
    };
    const std::vector<Case> cases{
        {FolderWalker::Unreadable::message(Why::notAllowed, 0), "no access"},
        {FolderWalker::Unreadable::message(Why::noPermission, 2), "no access"},
        {FolderWalker::Unreadable::message(Why::driveError, 0), "a problem"},
        {ReasonText::driveUnplugged.toString(), "unplugged"},
        {ReasonText::shareGone.toString(), "share gone"},
        {"Sonark isn't allowed to read this folder any more.", "no access"},
        {"This account has no permission to read this folder.", "no access"},
        {ScanWording::sourceGoneText(true, false), "unplugged"},
        {ScanWording::sourceGoneText(false, false), "a problem"},
        {ScanWording::sourceGoneText(true, true), "share gone"},
        {ScanWording::sourceGoneText(false, true), "share gone"},
        // Texts from no constant of ours show themselves, whatever words they use.
        {"Can't open this folder. Is the drive plugged in? (older)", "a problem"},
        {"The SMB share went away.", "a problem"},
        {"Couldn't list the shared link: no permission here.", "a problem"},
        {"Something else went wrong.", "a problem"},
    };
    for (const Case& c : cases) {
        in.sources = {source("f", Kind::videoFolder, "F", c.problem)};
        // The separator is part of the comparison, so the word must be the whole last part of the
        // detail and not just the tail of a longer one.
        EXPECT_TRUE(sourceLines(in)[0].detail->endsWith(QString(" · ") + c.word)) << c.problem.toStdString();
    }
}

TEST_F(HomeCardsTest, ThePhotosLineTellsAccessAndIsGoneWithoutAPhotoLibrary) {
    in.sources = {source("p", Kind::photos, "Photos")};
    // Photos counts in clips, not videos, and the line doesn't mention how many were read.
    in.sourceCounts = {{"p", {1, 0, 0, 0}}};
    in.notReadBySource = {{"p", {{SK::iCloudPhotos, 2}}}};
    in.iCloudSoFar = "2.5 MB from iCloud so far for 1 clip";
    struct Case {
        PhotosAccess access;
        const char* word;
        Tone tone;
    };
    // Access decides both the last word and the tone. Denied and not yet asked look the same on
    // this line: "no access" in the problem tone.
    for (const Case& c : std::vector<Case>{{PhotosAccess::full, "full access", Tone::good},
                                           {PhotosAccess::limited, "limited: the videos you chose", Tone::attention},
                                           {PhotosAccess::denied, "no access", Tone::problem},
                                           {PhotosAccess::notAsked, "no access", Tone::problem}}) {
        in.photosAccess = c.access;
        const QList<Line> lines = sourceLines(in);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0].detail, QString("1 clip · 2 in iCloud only · 2.5 MB from iCloud so far for 1 clip · ") + c.word);
        EXPECT_EQ(lines[0].tone, c.tone);
    }
    // Two separate reasons remove the line: a system without a photo library, and a source that is
    // switched off. Availability is set back to true before the second check, so that it tests the
    // switch alone.
    in.photosAvailable = false;
    EXPECT_TRUE(sourceLines(in).isEmpty());
    in.photosAvailable = true;
    in.sources[0].enabled = false;
    EXPECT_TRUE(sourceLines(in).isEmpty());
}

TEST_F(HomeCardsTest, TheLinksLineCountsPausedAndTroubledLinks) {
    // The link rows differ only in their problem text, so a pause for the day is told from a real
    // problem by this wording. Changing the sentence where it is produced means changing it here
    // too.
    const QString paused =
        "Paused for today, to leave the sender's Dropbox its daily allowance. The rest is read tomorrow.";
    struct Case {
        QStringList problems;
        const char* status;
        Tone tone;
    };
    // All links share one line, so its status sums them up. A real problem outranks a pause: one
    // paused and one gone out of three gives "1 with a problem", counting only the gone one. When
    // every link is in the same state the number is dropped, as in "paused for today". A pause
    // alone keeps the good tone, since it ends by itself.
    const std::vector<Case> cases{
        {{"", "", ""}, "ok", Tone::good},
        {{paused, paused, paused}, "paused for today", Tone::good},
        {{paused, "", ""}, "1 paused for today", Tone::good},
        {{paused, "The link is gone.", ""}, "1 with a problem", Tone::attention},
        {{"The link is gone."}, "a problem", Tone::attention},
    };
    for (const Case& c : cases) {
        in.sources.clear();
        for (int i = 0; i < c.problems.size(); ++i)
            in.sources << source(QString("l%1").arg(i), Kind::dropboxLink, "Link", c.problems[i]);
        // Only l0, the first link, has counts, so the expected totals stay at 5 videos and 2 read
        // however many links a case has.
        in.sourceCounts = {{"l0", {5, 2, 0, 0}}};
        in.notReadBySource = {{"l0", {{SK::notChosen, 1}}}};
        const QList<Line> lines = sourceLines(in);
        ASSERT_EQ(lines.size(), 1);
        const qint64 n = c.problems.size();
        EXPECT_EQ(lines[0].text, n == 1 ? "Dropbox link" : "Dropbox links");
        EXPECT_EQ(lines[0].detail, QString("%1 · 5 videos · 2 read · 1 not chosen · %2")
                                       .arg(n == 1 ? "1 link" : QString("%1 links").arg(n), c.status));
        EXPECT_EQ(lines[0].tone, c.tone);
    }
}

TEST_F(HomeCardsTest, QuickActionsFollowThePhotosSourceAndTheAvailablePorts) {
    in.sources = {source("p", Kind::photos, "Photos", {}, false)};
    // A Photos source removes the action for adding Photos even while it is switched off, because
    // the source already exists.
    EXPECT_EQ(idsOf(actionLines(in)), QStringList({"tracks", "footage", "dropbox", "link", "report", "export"}));
    in.sources.clear();
    const QList<Line> seven = actionLines(in);
    EXPECT_EQ(idsOf(seven), QStringList({"tracks", "footage", "photos", "dropbox", "link", "report", "export"}));
    EXPECT_EQ(lineWithID(seven, "report")->detail, "Ctrl+Shift+E");
    EXPECT_EQ(lineWithID(seven, "export")->detail, "Ctrl+E");
    EXPECT_EQ(lineWithID(seven, "export")->link, Link::of(Link::Kind::exportClips));
    EXPECT_EQ(lineWithID(seven, "dropbox")->text, "Connect Dropbox…");

    in.sources = {source("d", Kind::dropbox, "Gigs", {}, false)};
    // The Dropbox action has three wordings: connect with no Dropbox source, reconnect when a
    // source exists without a connection, even a switched-off one, and add a folder once
    // connected. The temporary list lives until the comparison is over, so using the pointer here
    // is fine.
    EXPECT_EQ(lineWithID(actionLines(in), "dropbox")->text, "Reconnect Dropbox…");
    EXPECT_TRUE(sourceLines(in).isEmpty());  // switched off and signed out: no Dropbox line
    in.dropboxConnected = true;
    const QList<Line> connected = actionLines(in);
    EXPECT_EQ(lineWithID(connected, "dropbox")->text, "Add a Dropbox Folder…");
    EXPECT_EQ(lineWithID(connected, "dropbox")->link, Link::of(Link::Kind::addDropbox));

    // Each of these three flags takes away one action, for Photos, Dropbox and links. The four
    // that remain depend on none of them.
    in.photosAvailable = in.dropboxAvailable = in.linksAvailable = false;
    EXPECT_EQ(idsOf(actionLines(in)), QStringList({"tracks", "footage", "report", "export"}));
}

// MARK: the scanning card

TEST_F(HomeCardsTest, WorkTakesTheCardInItsOrder) {
    // The scan is set running from the start and stays so through the whole test, so every other
    // card that shows up proves that its work takes precedence: importing first, then matching,
    // then a paused upgrade, and the scan last.
    in.scanning = true;
    in.scan.phase = Phase::scanning;
    in.scan.total = 10;
    in.importing = Progress{3, 40};
    Scanning card = scanningCard(in);
    EXPECT_EQ(card.eyebrow, "Adding tracks");
    EXPECT_EQ(card.headline, "3 of 40 tracks");
    EXPECT_TRUE(card.lanes.isEmpty());
    EXPECT_TRUE(card.running);

    in.importing.reset();
    in.rematching = Progress{1, 1};
    card = scanningCard(in);
    EXPECT_EQ(card.eyebrow, "Matching new tracks");
    EXPECT_EQ(card.headline, "1 of 1 video");

    // The rematching count is still 1 of 1 here, yet the headline shows 5 of 20: while an upgrade
    // is the reason for the matching, its own numbers are the ones shown, and the card gains a
    // pause button.
    in.engineUpgrade = EngineUpgradeState{"old", false, 5, 20};
    card = scanningCard(in);
    EXPECT_EQ(card.eyebrow, "Updating your finds");
    EXPECT_EQ(card.headline, "5 of 20 videos");
    ASSERT_EQ(card.buttons.size(), 1);
    EXPECT_EQ(card.buttons[0].link, Link::of(Link::Kind::pauseUpgrade));

    in.rematching.reset();
    // A paused upgrade keeps the card although no matching runs and a scan is under way. Without
    // this the user would have no button here to resume it.
    in.engineUpgrade->paused = true;
    card = scanningCard(in);
    EXPECT_EQ(card.eyebrow, "Paused");
    EXPECT_EQ(card.headline, "Updating your finds · paused at 5");
    EXPECT_FALSE(card.running);
    EXPECT_TRUE(card.paused);
    EXPECT_EQ(card.buttons[0].link, Link::of(Link::Kind::resumeUpgrade));

    // An upgrade neither paused nor re-matching leaves the card to the scan.
    in.engineUpgrade->paused = false;
    EXPECT_EQ(scanningCard(in).eyebrow, "Scanning");
}

TEST_F(HomeCardsTest, ARunningScanNeedsAnEngineAndShowsItsPace) {
    in.scan.phase = Phase::scanning;
    in.scan.total = 1;
    in.scan.done = 1;
    // The phase alone isn't enough: until in.scanning is set, a scan phase with 1 of 1 done still
    // gives the idle card.
    EXPECT_EQ(scanningCard(in).eyebrow, "Scan");  // no engine: idle

    in.scanning = true;
    Scanning card = scanningCard(in);
    EXPECT_EQ(card.headline, "1 of 1 video");
    // No estimate yet reads as "measuring the pace". This differs from the cases below, where an
    // estimate exists but can't be shown and its part is left out.
    EXPECT_EQ(card.subtitle, "measuring the pace · 0 with a track so far");
    ASSERT_EQ(card.buttons.size(), 2);
    EXPECT_EQ(card.buttons[0].link, Link::of(Link::Kind::pause));
    EXPECT_EQ(card.buttons[1].link, Link::to("scan"));

    struct Case {
        double eta;
        const char* subtitle;
    };
    // The limits of the estimate: 59.9 seconds is under a minute and 60 is "about 1 m". NaN,
    // infinity and 1e300 have no sensible duration, and converting such a double to an integer is
    // undefined in C++, so they must be caught before any formatting.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : std::vector<Case>{{59.9, "under a minute left · 0 with a track so far"},
                                           {60, "about 1 m left · 0 with a track so far"},
                                           {nan, "0 with a track so far"},
                                           {std::numeric_limits<double>::infinity(), "0 with a track so far"},
                                           {1e300, "0 with a track so far"}}) {
        in.scan.etaSeconds = c.eta;
        EXPECT_EQ(scanningCard(in).subtitle, c.subtitle) << c.eta;
    }

    for (const auto& [phase, eyebrow] : std::vector<std::pair<Phase, const char*>>{
             {Phase::pausing, "Pausing"}, {Phase::paused, "Paused"}, {Phase::stopping, "Stopping"}}) {
        in.scan.phase = phase;
        card = scanningCard(in);
        EXPECT_EQ(card.eyebrow, eyebrow);
        // Pausing already counts as paused and offers resume, so the user can change their mind
        // before the pause takes hold. Stopping does neither.
        EXPECT_EQ(card.paused, phase != Phase::stopping);
        EXPECT_EQ(card.buttons[0].link, Link::of(phase == Phase::stopping ? Link::Kind::pause : Link::Kind::resume));
    }
}

TEST_F(HomeCardsTest, LanesShowTheirPaceHoldsAndWholeReads) {
    in.scanning = true;
    in.scan.phase = Phase::scanning;
    // From the expected texts: 10 videos, 4 done, 2 finds, 30 seconds left, 12.5 a minute and a
    // progress of 0.4. Halves round up, so 12.5 shows as 13 a minute, and the 7.5 requests below
    // show as 8.
    in.scan.local = {10, 4, 0, 2, 30.0, 12.5, 0.4};
    in.scan.remote = {5, 1, 0, 0, std::nullopt, std::nullopt, 0.2};
    in.scan.requestsPerSecond = 7.5;
    // A remote item with this strategy is what adds "1 whole-video read" to the remote lane; the
    // bytes left are shown next to it, 2000000 as 2 MB.
    ScanProgress::Item whole;
    whole.remote = true;
    whole.strategy = "wholeSpan";
    in.scan.items = {whole};
    in.scan.whole.bytesLeft = 2000000;
    Scanning card = scanningCard(in);
    ASSERT_EQ(card.lanes.size(), 2);
    EXPECT_EQ(card.lanes[0].title, "This computer");
    EXPECT_EQ(card.lanes[0].count, "4 of 10");
    EXPECT_EQ(card.lanes[0].detail, "under a minute · 13 a minute · 2 finds");
    EXPECT_DOUBLE_EQ(card.lanes[0].fraction, 0.4);
    EXPECT_EQ(card.lanes[1].detail, "measuring · 8 requests a second · 1 whole-video read · 2 MB to go");

    // The second value is the time of the next try in seconds since 1970, shown as local time in
    // the locale's short form. The expected text is formatted the same way, so no time zone is
    // assumed. A hold replaces the whole pace text, not just a part of it.
    in.scan.held = ScanProgress::Held{0, double(QDateTime(QDate(2026, 3, 5), QTime(14, 5)).toSecsSinceEpoch()), 3};
    card = scanningCard(in);
    EXPECT_EQ(card.lanes[1].detail, "held · trying again at " + QLocale().toString(QTime(14, 5), QLocale::ShortFormat));
    // Both holds are now set, and playback wins over the timed one.
    in.scan.playbackHold = true;
    EXPECT_EQ(scanningCard(in).lanes[1].detail, "paused for playback");
    in.scan.remote.done = 5;  // nothing left: the holds no longer speak
    EXPECT_EQ(scanningCard(in).lanes[1].detail, "done");
    EXPECT_TRUE(scanningCard(in).lanes[1].done);

    // A pace or rate that cannot be a number leaves its part out; fractions hold to 0…1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Clears the finished state and both holds, which would otherwise hide the pace. With the
    // items gone too, the whole-read part disappears even though bytesLeft is still set.
    in.scan.remote.done = 1;
    in.scan.playbackHold = false;
    in.scan.held.reset();
    in.scan.items.clear();
    in.scan.local.perMinute = nan;
    in.scan.local.etaSeconds = nan;
    // The bar follows the progress field and not done divided by total: the lane is still at 4 of
    // 10, but a NaN progress gives 0. On the remote lane a progress of 3 is cut to 1.
    in.scan.local.progress = nan;
    in.scan.requestsPerSecond = std::numeric_limits<double>::infinity();
    in.scan.remote.progress = 3;
    card = scanningCard(in);
    EXPECT_EQ(card.lanes[0].detail, "2 finds");
    EXPECT_EQ(card.lanes[0].fraction, 0);
    // The remote lane has no estimate at all, so it still says "measuring", while the local one
    // had a NaN estimate and leaves that part out.
    EXPECT_EQ(card.lanes[1].detail, "measuring");
    EXPECT_EQ(card.lanes[1].fraction, 1);

    in.scan.remote.total = 0;
    // A lane with nothing to read is not shown, so only the local one is left.
    EXPECT_EQ(scanningCard(in).lanes.size(), 1);
}

TEST_F(HomeCardsTest, TheListingCardWithOrWithoutAnEngine) {
    // Unlike the scanning phase, listing shows its card and counts as running without in.scanning
    // being set. A general headline stands in until the scan has a message of its own.
    in.scan.phase = Phase::listing;
    Scanning card = scanningCard(in);
    EXPECT_EQ(card.eyebrow, "Looking for videos");
    EXPECT_EQ(card.headline, "Looking for new and changed videos");
    EXPECT_FALSE(card.subtitle);
    in.scan.message = "Listing Gigs…";
    in.dropboxLines = {"Listing Dropbox: 200 files"};
    card = scanningCard(in);
    EXPECT_EQ(card.headline, "Listing Gigs…");
    EXPECT_EQ(card.subtitle, "Listing Dropbox: 200 files");
    EXPECT_TRUE(card.running);
}

TEST_F(HomeCardsTest, TheIdleCardSaysWhatToDoNext) {
    // Only track folders, no tracks, 12 read: the ready subtitle in the plural.
    in.sources = {source("t", Kind::trackFolder, "Masters")};
    // With videos read but no tracks, the card asks for tracks and tells the user that the work
    // already done still counts. Both counts are 12, and at 1 the verb changes too: "is ready"
    // instead of "are ready".
    in.counts.indexed = 12;
    in.counts.footage = 12;
    Scanning card = scanningCard(in);
    EXPECT_EQ(card.headline, "Add your tracks");
    EXPECT_EQ(card.subtitle, "The 12 videos read are ready to match: adding tracks needs no new scan.");
    ASSERT_EQ(card.buttons.size(), 1);
    EXPECT_EQ(card.buttons[0].link, Link::of(Link::Kind::addTracks));
    in.counts.indexed = in.counts.footage = 1;
    EXPECT_EQ(scanningCard(in).subtitle, "The 1 video read is ready to match: adding tracks needs no new scan.");

    // A footage folder, tracks, nothing pending or waiting.
    in.sources << source("f", Kind::videoFolder, "Gigs");
    in.tracks = 3;
    in.lastScanLine = "Read 1 video in 4 s";
    card = scanningCard(in);
    EXPECT_EQ(card.headline, "Up to date");
    EXPECT_EQ(card.subtitle, "Last scan Read 1 video in 4 s");
    ASSERT_EQ(card.buttons.size(), 1);
    EXPECT_EQ(card.buttons[0].link, Link::of(Link::Kind::scanNow));

    // Three in iCloud only, 40 of 50 read.
    in.notRead = {{SK::iCloudPhotos, 3}};
    // Nothing is pending, but 40 of 50 are read and three wait in iCloud, so "Up to date" would
    // mislead and the headline gives the proportion instead.
    in.counts.indexed = 40;
    in.counts.footage = 50;
    EXPECT_EQ(scanningCard(in).headline, "40 of 50 videos read");
    // Waiting means videos that could be read once they are reachable: 3 in iCloud, 2 online only
    // and 1 behind Dropbox make 6. The 9 that failed are not waiting and stay out.
    EXPECT_EQ(waitingCount({{SK::iCloudPhotos, 3}, {SK::onlineOnly, 2}, {SK::dropboxNotConnected, 1}, {SK::failed, 9}}), 6);

    // Nothing at all yet.
    Inputs empty = Inputs::empty();
    card = scanningCard(empty);
    EXPECT_EQ(card.headline, "Nothing to scan yet");
    EXPECT_EQ(card.subtitle, "Add footage: a folder of gig videos, the Photos library or Dropbox.");
    EXPECT_TRUE(card.buttons.isEmpty());
    IndexCounts::Counts pending;
    pending.pending = 1;
    // Videos still to be read decide the headline by themselves, shown by calling the function
    // directly with zeros for its other two values.
    EXPECT_EQ(idleHeadline(pending, 0, 0), "1 video to read");
}

// MARK: what needs the user

TEST_F(HomeCardsTest, NeedsYouLinesInTheirOrder) {
    in.indexReadProblem = 5;
    in.sources = {source("t", Kind::trackFolder, "Masters")};
    in.tracksNotAdded = 1;
    in.newCount = 1;
    in.toReview = 2;
    in.copies = CopiesPending{3, 5};
    in.failed = 1;
    QList<Line> lines = needsYouLines(in);
    // The order is part of what is tested: an unreadable library leads and failed videos close the
    // list. The checks by index below rely on it.
    EXPECT_EQ(idsOf(lines), QStringList({"indexRead", "tracks", "tracksLeft", "new", "review", "copies", "failed"}));
    // The apostrophe here is the curly one, while other texts in these tests use the straight one.
    // Strings are compared character by character, so the two can't be swapped.
    EXPECT_EQ(lines[0].text, "Can’t read the library now");
    EXPECT_TRUE(lines[0].detail->endsWith("(SQLite 5)."));
    EXPECT_EQ(lines[0].verb, "Show");
    EXPECT_EQ(lines[2].text, "1 track not added yet");
    EXPECT_EQ(lines[3].text, "1 new find");
    // newSince isn't set yet, so the line for new finds has no detail; it gets its "since" text
    // further down.
    EXPECT_FALSE(lines[3].detail);
    EXPECT_EQ(lines[4].text, "2 clips to review");
    EXPECT_EQ(lines[5].text, "3 clips look like copies of 5 others");
    EXPECT_EQ(lines[6].text, "1 video couldn't be read");

    in.importing = Progress{1, 4};
    in.tracks = 5;
    // A value of zero copies counts as nothing to do, so the line goes just as it would without
    // any value.
    in.copies = CopiesPending{0, 0};
    in.newSince = 1700000000;
    lines = needsYouLines(in);
    // With tracks in and an import running, both asks about tracks are gone, although
    // tracksNotAdded is still 1. Footage is asked for instead, as the only source is a track
    // folder.
    EXPECT_EQ(idsOf(lines), QStringList({"indexRead", "footage", "new", "review", "failed"}));
    EXPECT_EQ(lines[2].detail, "since " + dateTimeText(1700000000));

    Inputs nothing = Inputs::empty();
    EXPECT_TRUE(needsYouLines(nothing).isEmpty());
}

TEST_F(HomeCardsTest, DropboxPhotosAndOnlineLines) {
    in.waitingForDropbox = 1;
    in.notRead = {{SK::iCloudPhotos, 1}, {SK::onlineOnly, 2}};
    // Both online-only videos lie in Dropbox and no account is connected, so the line offers to
    // connect. When that offer can't help, the loop below expects advice about the file manager.
    in.onlineOnlyInDropbox = 2;
    in.woven = 2;
    in.wovenBytes = 3000000000;
    QList<Line> lines = needsYouLines(in);
    EXPECT_EQ(idsOf(lines), QStringList({"connect", "icloud", "online", "woven"}));
    EXPECT_EQ(lines[0].text, "1 video waits for Dropbox");
    EXPECT_EQ(lines[0].verb, "Connect");
    EXPECT_EQ(lines[1].detail, "Photos keeps it in iCloud. See what reading it takes.");
    EXPECT_EQ(lines[2].detail, "In Dropbox. Connect it and Sonark reads their sound where they are.");
    EXPECT_EQ(lines[2].link, Link::of(Link::Kind::connectDropbox));
    // Decimal units again: 3000000000 bytes are shown as 3 GB.
    EXPECT_EQ(lines[3].detail, "Reading them means downloading about 3 GB once");

    // Connected, or Dropbox not on this system: the file-manager form.
    for (const auto& [connected, available] : std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}) {
        in.dropboxConnected = connected;
        in.dropboxAvailable = available;
        // The list is kept in a variable because the pointer found next refers to a line inside
        // it.
        const QList<Line> lines = needsYouLines(in);
        const Line* online = lineWithID(lines, "online");
        ASSERT_TRUE(online);
        EXPECT_EQ(online->text, "2 videos are online only");
        EXPECT_EQ(online->detail, "Make them available offline in the file manager and Sonark reads them.");
        EXPECT_EQ(online->verb, "Show");
        EXPECT_EQ(online->link, Link::to("skipped"));
    }

    // Photos: denied needs a source or the user's wish; limited names the count.
    Inputs photos = Inputs::empty();
    photos.photosAccess = PhotosAccess::denied;
    // Denied access alone is no reason to bother someone who never asked for Photos; the wish set
    // next, or an existing source, is.
    EXPECT_FALSE(lineWithID(needsYouLines(photos), "photosDenied"));
    photos.photosWanted = true;
    EXPECT_TRUE(lineWithID(needsYouLines(photos), "photosDenied"));
    photos.photosAccess = PhotosAccess::limited;
    photos.sources = {source("p", Kind::photos, "Photos")};
    photos.sourceCounts = {{"p", {1, 0, 0, 0}}};
    const QList<Line> photosLines = needsYouLines(photos);
    const Line* limited = lineWithID(photosLines, "photosLimited");
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->detail, "Only the 1 video you picked. Allow Full Access to scan all.");
    photos.photosAvailable = false;
    photos.notRead = {{SK::iCloudPhotos, 4}};
    photos.sources[0].problem = "No access to Photos.";
    // No photo library is available, so denied or limited access, the iCloud videos and the
    // source's own problem all stay unsaid. What is left is the ask for tracks, as there is a
    // source but no track.
    EXPECT_EQ(idsOf(needsYouLines(photos)), QStringList({"tracks"}));
}

TEST_F(HomeCardsTest, EveryProblemConstantMapsToItsDetail) {
    using Why = FolderWalker::Unreadable::Why;
    const QString allow = "Allow it in the system settings, then scan again.";
    const QString permission = "This account has no permission. Change the folder's permissions, then scan again.";
    const QString drive = "The drive gave an error. Check the drive, then scan again.";
    struct Case {
        QString problem;
        QString text;
        QString detail;
    };
    // The number passed to message tells a whole folder from a part: 0 gives "Can't read Gigs",
    // while 1 and 3 give "Can't read part of Gigs". Known wordings are replaced by one shared
    // piece of advice, even when they end in a different sentence. A text that isn't recognised is
    // shown as it is, under the source's name.
    const std::vector<Case> cases{
        {FolderWalker::Unreadable::message(Why::notAllowed, 0), "Can't read Gigs", allow},
        {FolderWalker::Unreadable::message(Why::noPermission, 0), "Can't read Gigs", permission},
        {FolderWalker::Unreadable::message(Why::driveError, 0), "Can't read Gigs", drive},
        {FolderWalker::Unreadable::message(Why::driveError, 3), "Can't read part of Gigs", drive},
        {FolderWalker::Unreadable::message(Why::notAllowed, 1), "Can't read part of Gigs", allow},
        {"Sonark isn't allowed to read this folder any more. Allow it in System Settings.", "Can't read Gigs", allow},
        {"This account has no permission to read this folder. Change that in Finder.", "Can't read Gigs", permission},
        {"macOS couldn't read 2 folders inside this one: the drive gave an error.", "Can't read part of Gigs", drive},
        {ReasonText::driveUnplugged.toString(), "Gigs", ReasonText::driveUnplugged.toString()},
        {"Something odd.", "Gigs", "Something odd."},
    };
    for (const Case& c : cases) {
        in.sources = {source("f", Kind::videoFolder, "Gigs", c.problem)};
        const QList<Line> lines = needsYouLines(in);
        const Line* line = lineWithID(lines, "problem-f");
        // Stops the test at a missing line, since the checks after it go through the pointer.
        ASSERT_TRUE(line) << c.problem.toStdString();
        EXPECT_EQ(line->text, c.text) << c.problem.toStdString();
        EXPECT_EQ(line->detail, c.detail) << c.problem.toStdString();
        EXPECT_EQ(line->link, Link::to("folders"));
        EXPECT_EQ(line->tone, Tone::problem);
    }
    // Switched off: no line. Each kind shows its own screen; a Dropbox problem
    // of a folder without its own problem comes after.
    in.sources = {source("off", Kind::videoFolder, "Off", "Something.", false),
                  source("p", Kind::photos, "Photos", "No access to Photos."),
                  source("d", Kind::dropbox, "Camera"), source("l", Kind::dropboxLink, "Link", "Gone."),
                  source("t", Kind::trackFolder, "Masters", "Something.")};
    // A library with sources but no track would also get the ask for tracks; one track keeps the
    // list to the problem lines.
    in.tracks = 1;
    // A source with its own problem gets one line, so the entry for l is dropped in favour of
    // "Gone.". The folder d has none of its own, so its Dropbox problem is shown, after all the
    // others although d stands before l and t in the sources.
    in.dropboxProblems = {{"d", "Dropbox can't find this folder."}, {"l", "ignored"}};
    const QList<Line> lines = needsYouLines(in);
    EXPECT_EQ(idsOf(lines), QStringList({"problem-p", "problem-l", "problem-t", "dropbox-d"}));
    EXPECT_EQ(lines[0].link, Link::to("photos"));
    EXPECT_EQ(lines[1].link, Link::to("links"));
    EXPECT_EQ(lines[2].link, Link::to("footage"));
    EXPECT_EQ(lines[3].link, Link::to("dropbox"));
    EXPECT_EQ(lines[3].detail, "Dropbox can't find this folder.");
}

TEST_F(HomeCardsTest, ReleaseLinesSplitsAndSuggestions) {
    FolderSplit split;
    split.folderKey = "k";
    split.name = "Archive";
    split.tracks = 20;
    split.artists = 1;
    split.kinds = "2 albums and 1 EP";
    // Three suggestions make the folder "look like 3 releases". They are also part of the 12
    // suggested in total, so the second line counts the other 9 and says "more". Its link opens
    // all suggestions, while the split links to its own folder by key.
    split.suggestionIDs = {"a", "b", "c"};
    split.unfiled = {"x", "y"};
    split.why = {"mixed artists", "no tags"};
    in.releaseSplits = {split};
    in.suggestedReleases = 12;
    in.suggestionReason = "Night Drive: same folder · same artist";
    QList<Line> lines = releaseLines(in);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].text, "Archive looks like 3 releases");
    EXPECT_EQ(lines[0].detail, "20 tracks by 1 artist: 2 albums and 1 EP · 2 stay unfiled");
    EXPECT_EQ(lines[0].verb, "Split…");
    EXPECT_EQ(lines[0].link, Link::suggestions(QString("k")));
    EXPECT_EQ(lines[1].text, "9 more suggested releases");
    EXPECT_EQ(lines[1].detail, "Night Drive: same folder · same artist");
    EXPECT_EQ(lines[1].link, Link::suggestions(std::nullopt));

    // With a single suggestion the detail names the one release found and puts the kinds in
    // brackets. The unfiled part goes with the emptied list.
    in.releaseSplits[0].suggestionIDs = {"a"};
    in.releaseSplits[0].unfiled.clear();
    EXPECT_EQ(releaseLines(in)[0].detail, "20 tracks by 1 artist: 1 release in it (2 albums and 1 EP)");

    // With no suggestion left, the reasons in why explain the result and every track counts as
    // unfiled. The split no longer covers any of the 2 suggested releases, so the second line
    // shows both and drops the word "more".
    in.releaseSplits[0].suggestionIDs.clear();
    in.suggestedReleases = 2;
    lines = releaseLines(in);
    EXPECT_EQ(lines[0].text, "Archive isn't one release");
    EXPECT_EQ(lines[0].detail, "20 tracks stay unfiled: mixed artists, no tags");
    EXPECT_EQ(lines[0].verb, "Look");
    EXPECT_EQ(lines[1].text, "2 suggested releases");

    Inputs rule = Inputs::empty();
    // One release, four tracks and an empty list of forgotten entries. With nothing to restore,
    // there is no second verb or link; the entry added below brings both.
    rule.ruleUndone = RuleUndone{1, 4, {}, QList<RuleUndone::Forgot>{}, std::nullopt};
    lines = releaseLines(rule);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, "1 folder release is a suggestion again");
    EXPECT_EQ(lines[0].detail, "It doesn't pass the new folder rule · 4 tracks to decide");
    EXPECT_FALSE(lines[0].verb2);
    EXPECT_FALSE(lines[0].link2);
    rule.ruleUndone->releases = 2;
    rule.ruleUndone->forgotten = QList<RuleUndone::Forgot>{{"key", "r", 0}};
    lines = releaseLines(rule);
    EXPECT_EQ(lines[0].text, "2 folder releases are suggestions again");
    EXPECT_EQ(lines[0].verb2, "Put Them Back");
    EXPECT_EQ(lines[0].link2, Link::of(Link::Kind::putRuleUndoneBack));
    rule.suggestedReleases = 1;
    // The line about the folder rule stays first and the suggestions follow it.
    EXPECT_EQ(releaseLines(rule)[1].text, "1 suggested release");
}

// MARK: the first-run path

TEST_F(HomeCardsTest, ABrandNewLibraryStartsAtStepOne) {
    in.pathDone = false;
    // Nothing has been added yet, so only the first step is open. Later steps already carry their
    // buttons but are marked as next, and the scan step has no status until there is something to
    // say.
    const auto path = firstRunPath(in);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->title, "Three steps to your first find");
    ASSERT_EQ(path->steps.size(), 3);
    EXPECT_EQ(path->steps[0].state, Path::State::now);
    EXPECT_EQ(idsOf(path->steps[0].buttons), QStringList({"tracks"}));
    EXPECT_EQ(path->steps[1].state, Path::State::next);
    EXPECT_EQ(idsOf(path->steps[1].buttons), QStringList({"photos", "folder", "dropbox"}));
    EXPECT_EQ(path->steps[1].buttons[1].detail, "On this computer or a drive");
    EXPECT_EQ(path->steps[1].buttons[2].link, Link::of(Link::Kind::connectDropbox));
    EXPECT_EQ(path->steps[2].state, Path::State::next);
    EXPECT_FALSE(path->steps[2].status);

    // Each change alone hides the path: it was finished before, or the library can't be read, in
    // which case empty counts wouldn't prove that the library is new.
    for (auto change : std::vector<std::function<void(Inputs&)>>{[](Inputs& i) { i.pathDone = true; },
                                                                  [](Inputs& i) { i.counts.readFailed = true; },
                                                                  [](Inputs& i) { i.indexReadProblem = 11; }}) {
        Inputs hidden = in;
        change(hidden);
        EXPECT_FALSE(firstRunPath(hidden));
    }
}

TEST_F(HomeCardsTest, TheStepsFollowTracksFootageAndTheScan) {
    in.pathDone = false;
    in.tracks = 2;
    in.importing = Progress{3, 40};
    auto path = firstRunPath(in);
    // Two tracks are already in, but the step stays open while an import runs and shows its count.
    // The footage step is open at the same time, so the user needn't wait for the import.
    EXPECT_EQ(path->steps[0].state, Path::State::now);
    EXPECT_EQ(path->steps[0].status, "Adding tracks: 3 of 40");
    EXPECT_EQ(path->steps[1].state, Path::State::now);
    in.importing.reset();
    path = firstRunPath(in);
    EXPECT_EQ(path->steps[0].state, Path::State::done);
    EXPECT_EQ(path->steps[0].status, "2 tracks in");

    in.sources = {source("t", Kind::trackFolder, "Masters"), source("f", Kind::videoFolder, "Gigs")};
    // One video found and one still to read. The footage step takes its number from here, while
    // the scan step takes its "1 video to listen to" from counts.pending.
    in.sourceCounts = {{"f", {1, 0, 1, 0}}};
    in.counts.pending = 1;
    path = firstRunPath(in);
    EXPECT_EQ(path->steps[1].state, Path::State::done);
    EXPECT_EQ(path->steps[1].status, "Gigs · 1 video");
    EXPECT_EQ(path->steps[2].state, Path::State::now);
    EXPECT_EQ(path->steps[2].status, "1 video to listen to");
    EXPECT_EQ(idsOf(path->steps[2].buttons), QStringList({"scan"}));

    in.scanning = true;
    in.scan.phase = Phase::scanning;
    in.scan.total = 10;
    in.scan.done = 2;
    // Without an estimate the status simply ends after the count; unlike the scanning card, it
    // doesn't mention measuring. A NaN estimate gives the same text, and 3600 seconds become "1 h
    // 0 m".
    EXPECT_EQ(firstRunPath(in)->steps[2].status, "Listening: 2 of 10 videos");
    in.scan.etaSeconds = 30;
    EXPECT_EQ(firstRunPath(in)->steps[2].status, "Listening: 2 of 10 videos · under a minute left");
    in.scan.etaSeconds = 3600;
    EXPECT_EQ(firstRunPath(in)->steps[2].status, "Listening: 2 of 10 videos · about 1 h 0 m left");
    in.scan.etaSeconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(firstRunPath(in)->steps[2].status, "Listening: 2 of 10 videos");
    // A running scan with a total of zero hasn't found its videos yet, so the text speaks of
    // looking rather than "2 of 0".
    in.scan.total = 0;
    EXPECT_EQ(firstRunPath(in)->steps[2].status, "Looking for your videos…");

    in.scanning = false;
    // Puts the whole scan state back to its defaults, so that the next statuses come from the
    // counts and not from what the scan left behind.
    in.scan = ScanProgress{};
    in.counts.pending = 0;
    in.counts.indexed = 3;
    path = firstRunPath(in);
    EXPECT_TRUE(path->steps[2].status->startsWith("No track heard yet in 3 videos."));
    EXPECT_EQ(idsOf(path->steps[2].buttons), QStringList({"home"}));

    // Nothing read and nothing pending: the reasons for unread videos now fill the status, each
    // with its count. Videos in iCloud also add a button, as the user can act on them here. Failed
    // ones aren't named, so the general waiting text appears.
    in.counts.indexed = 0;
    in.notRead = {{SK::onlineOnly, 3}, {SK::dropboxNotConnected, 2}};
    path = firstRunPath(in);
    EXPECT_EQ(path->steps[2].status, "Nothing to listen to yet: 3 online only, 2 waiting for Dropbox.");
    EXPECT_EQ(idsOf(path->steps[2].buttons), QStringList({"home"}));
    in.notRead = {{SK::iCloudPhotos, 5}};
    EXPECT_EQ(idsOf(firstRunPath(in)->steps[2].buttons), QStringList({"icloud", "home"}));

    in.notRead = {{SK::failed, 4}};
    EXPECT_EQ(firstRunPath(in)->steps[2].status, "Waiting for videos to listen to");

    // A find settles the last step even though the failed videos are still listed and nothing is
    // indexed.
    in.firstFind = "Night Drive · Kova, in IMG_0042.MOV at 1:23";
    path = firstRunPath(in);
    EXPECT_EQ(path->steps[2].state, Path::State::done);
    EXPECT_EQ(path->steps[2].status, "Found: Night Drive · Kova, in IMG_0042.MOV at 1:23");
    EXPECT_EQ(path->steps[2].buttons[0].link, Link::of(Link::Kind::openFirstFind));
}

TEST_F(HomeCardsTest, PhotosInThePathAndWithoutAPhotoLibrary) {
    in.pathDone = false;
    in.tracks = 1;
    in.sources = {source("f", Kind::videoFolder, "Gigs"), source("p", Kind::photos, "Photos")};
    in.sourceCounts = {{"f", {2, 0, 0, 0}}, {"p", {4, 0, 0, 0}}};
    in.photosAccess = PhotosAccess::limited;
    auto path = firstRunPath(in);
    // The total adds up both sources, 2 and 4, while the remark on limited access names just the 4
    // from Photos.
    EXPECT_EQ(path->steps[1].status, "Gigs and Photos · 6 videos · Photos: only the 4 videos you chose");
    ASSERT_EQ(path->steps[1].buttons.size(), 1);
    EXPECT_EQ(path->steps[1].buttons[0].detail, "Allow Full Access to scan them all");

    in.photosAccess = PhotosAccess::denied;
    path = firstRunPath(in);
    // The folder still has its 2 videos, but none is pending or read, so the blocked Photos
    // library is given as the reason, with a button to its settings.
    EXPECT_EQ(path->steps[2].status, "Nothing to listen to yet: Sonark isn’t allowed to read Photos.");
    EXPECT_EQ(idsOf(path->steps[2].buttons), QStringList({"photosSettings", "home"}));

    Inputs wanted = Inputs::empty();
    wanted.pathDone = false;
    wanted.photosAccess = PhotosAccess::denied;
    // There is no Photos source yet, only the wish for one. After a refusal, the button for the
    // settings takes the place of the one that adds Photos.
    wanted.photosWanted = true;
    path = firstRunPath(wanted);
    EXPECT_TRUE(path->steps[1].status->endsWith("the library is added by itself."));
    EXPECT_EQ(idsOf(path->steps[1].buttons), QStringList({"photosSettings", "folder", "dropbox"}));

    // Without a photo library nothing anywhere speaks of Photos.
    for (Inputs* inputs : {&in, &wanted}) {
        inputs->photosAvailable = false;
        inputs->notRead = {{SK::iCloudPhotos, 2}};
        const Cards cards = build(*inputs);
        QList<Line> all = cards.totals + cards.needsYou + cards.sources + cards.actions;
        const auto path = firstRunPath(*inputs);
        ASSERT_TRUE(path);
        for (const Path::Step& step : path->steps) {
            // The buttons of the path join the lines of the cards, so one loop can check that no
            // id or link leads to Photos.
            all << step.buttons;
            EXPECT_FALSE(step.status.value_or("").contains("Photos")) << step.status.value_or("").toStdString();
        }
        for (const Line& line : all) {
            EXPECT_NE(line.id, "photos");
            EXPECT_NE(line.id, "photosSettings");
            EXPECT_NE(line.link, Link::of(Link::Kind::addPhotos));
            EXPECT_NE(line.link, Link::of(Link::Kind::openPhotosSettings));
            EXPECT_NE(line.link, Link::of(Link::Kind::askICloud));
        }
    }
    // The loop above left photosAvailable false here, so with Dropbox gone as well, a folder is
    // the one way left to add footage.
    wanted.dropboxAvailable = false;
    EXPECT_EQ(idsOf(firstRunPath(wanted)->steps[1].buttons), QStringList({"folder"}));
}

TEST_F(HomeCardsTest, TheSpokenLabelJoinsWhatIsThere) {
    Line line;
    line.text = "2 new finds";
    // Detail and verb are optional; a missing one leaves no stray comma in what a screen reader
    // speaks. With both set, the order is text, detail, verb.
    EXPECT_EQ(line.accessibilityLabel(), "2 new finds");
    line.detail = "since today";
    line.verb = "Review";
    EXPECT_EQ(line.accessibilityLabel(), "2 new finds, since today, Review");
}

}  // namespace
}  // namespace sonark::HomeCards
