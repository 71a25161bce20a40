/*
 * Pins the exact wording of the text functions behind the scan screen: pace, counts, headline,
 * lane cards, tiles, notes and finds. Most tests run a table of small snapshots through one
 * function and compare whole strings, so separators, plurals and dropped parts are checked
 * together. Edges get their own rows: zero, one, NaN, infinity, halves, and totals that are empty
 * or overshot. Functions that take a locale get one explicitly, while the fixture settles the
 * default locale for those that don't.
 */
#include "screens/scan/logic/ScanTexts.h"

#include "scan/ScanFailures.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sonark {
namespace scan_texts_test {

using namespace scantexts;
using Phase = ScanProgress::Phase;
using Item = ScanProgress::Item;

const QLocale english(QLocale::English, QLocale::UnitedStates);
// German groups with a dot, so 1234 reads "1.234". The words around the number stay English, which
// shows that the locale reaches the digits only.
const QLocale german(QLocale::German, QLocale::Germany);
// Stands for an estimate or rate that could not be worked out. NaN compares false with everything,
// so a function that only tested for "less than 60" would let it through to the text.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

class ScanTexts : public ::testing::Test {
protected:
    // Runs before each TEST_F below. The default locale is shared by the whole process, so
    // functions called without a locale, such as paceText and lowSpaceLine, give the same text on
    // any machine and in any test order.
    void SetUp() override { QLocale::setDefault(english); }
};

// Only the fields the pace line needs. With skipped left at 0 the line must end after the finds,
// without a "0 skipped".
ScanProgress paced(std::optional<double> eta, qint64 found, qint64 skipped = 0) {
    ScanProgress p;
    p.phase = Phase::scanning;
    p.etaSeconds = eta;
    p.found = found;
    p.skipped = skipped;
    return p;
}

TEST_F(ScanTexts, PaceLineReadsTimeFindsAndSkippedInBothLocales) {
    struct Case {
        const char* what;
        ScanProgress progress;
        QString english;
        QString german;
    };
    // 60 s is the first value to read "about 1 m"; 59.9 s is still "under a minute", so the
    // comparison comes before any rounding. 3 * 3600 + 5 * 60 is 11,100 s and reads "3 h 5 m". NaN
    // and infinity read just like a missing estimate.
    const std::vector<Case> cases = {
        {"no estimate, no finds", paced(std::nullopt, 0), "measuring the pace · 0 with a track so far",
         "measuring the pace · 0 with a track so far"},
        {"one find reads as the literal", paced(30, 1), "under a minute left · 1 with a track so far",
         "under a minute left · 1 with a track so far"},
        {"grouped finds and skipped", paced(60, 1234, 2000), "about 1 m left · 1,234 with a track so far · 2,000 skipped",
         "about 1 m left · 1.234 with a track so far · 2.000 skipped"},
        {"just under a minute", paced(59.9, 2), "under a minute left · 2 with a track so far",
         "under a minute left · 2 with a track so far"},
        {"a NaN estimate is still being measured", paced(nan, 0), "measuring the pace · 0 with a track so far",
         "measuring the pace · 0 with a track so far"},
        {"an infinite estimate too", paced(inf, 0), "measuring the pace · 0 with a track so far",
         "measuring the pace · 0 with a track so far"},
        {"hours", paced(3 * 3600 + 5 * 60, 0), "about 3 h 5 m left · 0 with a track so far",
         "about 3 h 5 m left · 0 with a track so far"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paceLine(c.progress, english), c.english) << c.what;
        EXPECT_EQ(paceLine(c.progress, german), c.german) << c.what;
    }
}

TEST_F(ScanTexts, CountLineFollowsThePhaseAndARematch) {
    // No re-match is running, and the second member is the reading line that countLine falls back
    // to when there are no videos to count.
    const CountFacts idle{std::nullopt, QStringLiteral("Up to date")};
    struct Case {
        const char* what;
        Phase phase;
        qint64 done, total;
        CountFacts facts;
        QString text;
    };
    // The re-match row has a done and total of 0, so its "12 of 3,400" can only come from the pair
    // in the facts. A finished scan counts its videos only when the total is above 0; otherwise
    // the reading line takes over.
    const std::vector<Case> cases = {
        {"scanning", Phase::scanning, 1234, 5000, idle, "1,234 of 5,000 videos"},
        {"stays plural for one", Phase::paused, 1, 1, idle, "1 of 1 videos"},
        {"done with videos", Phase::done, 3, 3, idle, "3 of 3 videos"},
        {"done with none: the reading line", Phase::done, 0, 0, idle, "Up to date"},
        {"listing shows the message", Phase::listing, 0, 0, idle, "Looking in 3 folders"},
        {"idle", Phase::idle, 0, 0, idle, "Up to date"},
        {"a re-match wins", Phase::idle, 0, 0, {std::pair<qint64, qint64>{12, 3400}, "Up to date"}, "12 of 3,400 videos"},
    };
    for (const Case& c : cases) {
        ScanProgress p;
        p.phase = c.phase;
        p.done = c.done;
        p.total = c.total;
        // Set in every row, so the idle and done rows also prove that the message stays out of the
        // line in those phases; only listing shows it.
        p.message = QStringLiteral("Looking in 3 folders");
        EXPECT_EQ(countLine(p, c.facts, english), c.text) << c.what;
    }
    ScanProgress p;
    p.phase = Phase::scanning;
    p.done = 1234;
    p.total = 5000;
    EXPECT_EQ(countLine(p, idle, german), "1.234 of 5.000 videos");
}

TEST_F(ScanTexts, HeadlineOfEachPhaseAndOfImportAndRematch) {
    const std::vector<std::pair<Phase, const char*>> phases = {
        {Phase::idle, "Scan"},         {Phase::listing, "Looking for videos"}, {Phase::scanning, "Scanning"},
        {Phase::pausing, "Pausing"},   {Phase::paused, "Paused"},              {Phase::stopping, "Stopping"},
        {Phase::rematching, "Matching"}, {Phase::done, "Last scan"},
    };
    for (const auto& [phase, word] : phases) EXPECT_EQ(headline(phase, false, false), word) << word;
    // With both flags set the first one wins, and either flag wins over the phase: neither
    // "Scanning" here nor "Last scan" below gets through.
    EXPECT_EQ(headline(Phase::scanning, true, true), "Adding tracks");
    EXPECT_EQ(headline(Phase::done, false, true), "Matching");
}

TEST_F(ScanTexts, DropboxLineRoundsTheRateAndKeepsRefusals) {
    struct Case {
        const char* what;
        double rate;
        qint64 links, refused, timeouts;
        QString start;
    };
    // 2.5 has to become 3, where rounding halves to the even digit would give 2. Refusals show
    // even at 0, but time-outs only when there are some. A NaN or infinite rate takes its
    // separator away with it, so the line starts at "window". Files follow the count, while "1
    // requests" stays plural.
    const std::vector<Case> cases = {
        {"halves round up", 2.5, 1, 0, 0, "3 requests a second · window 8 · 1 file in hand · 0 refused"},
        {"below a half rounds down", 2.49, 0, 0, 0, "2 requests a second · window 8 · 0 files in hand · 0 refused"},
        {"refusals and time-outs grouped", 1, 2, 1500, 3,
         "1 requests a second · window 8 · 2 files in hand · 1,500 refused · 3 timed out"},
        {"a NaN rate leaves its part out", nan, 2, 0, 0, "window 8 · 2 files in hand · 0 refused"},
        {"so does an infinite one", inf, 2, 0, 0, "window 8 · 2 files in hand · 0 refused"},
    };
    const QString tail = QStringLiteral(". Sonark asks Dropbox for as much as it gives, and slows down by itself when it says it is busy.");
    for (const Case& c : cases) {
        ScanProgress p;
        p.requestsPerSecond = c.rate;
        p.window = 8;
        p.linksInUse = c.links;
        p.refused = c.refused;
        p.timeouts = c.timeouts;
        EXPECT_EQ(dropboxLine(p, english), c.start + tail) << c.what;
    }
    ScanProgress held;
    // The hold replaces the whole line: the 3 refusals set below and the usual closing sentence
    // must both be missing.
    held.playbackHold = true;
    held.refused = 3;
    EXPECT_EQ(dropboxLine(held, english), "Paused for playback: a clip playing from Dropbox has the connection. The "
                                          "Dropbox lane goes on 3 s after it pauses.");
}

TEST_F(ScanTexts, WholeLineAddsOnlyThePartsThatSaySomething) {
    ScanProgress::WholeLane whole;
    whole.total = 3;
    whole.done = 3;
    // Bytes left, downloads in flight, rate and waits are unset, so only the count remains, with
    // no dangling separator.
    EXPECT_EQ(wholeLine(whole, english), "Whole video: 3 of 3");
    whole.done = 1;
    whole.bytesLeft = 12'000'000;
    whole.inFlight = 2;
    // The odd 0.7 of a byte must not reach the text. Sizes are decimal: 1,500,000 bytes a second
    // is 1.5 MB/s and 12,000,000 bytes are 12 MB.
    whole.bytesPerSecond = 1'500'000.7;
    whole.waits = QStringLiteral("waiting for the pieces");
    EXPECT_EQ(wholeLine(whole, english), "Whole video: 1 of 3 · 12 MB to go · 2 at a time · 1.5 MB/s · waiting for the pieces");
    // A rate that can't be shown drops only its own part; the waits text after it moves up.
    whole.bytesPerSecond = nan;
    EXPECT_EQ(wholeLine(whole, english), "Whole video: 1 of 3 · 12 MB to go · 2 at a time · waiting for the pieces");
}

TEST_F(ScanTexts, LaneStatusWordTakesTheFirstRuleThatHolds) {
    using K = LaneKind;
    struct Case {
        const char* what;
        K kind;
        qint64 total, done;
        std::optional<double> eta;
        bool lowDisk, hold, running;
        QString word;
    };
    // The rules in order: done, low space for iCloud, playback hold for Dropbox, no usable
    // estimate, then the time left. Rows with two rules in play fix that order: the playback hold
    // row has an estimate of 3,000 s that must not show, and the finished Dropbox lane ignores the
    // hold. Done needs a total above 0, so 0 of 0 is still "measuring". A missing estimate says
    // nothing once the scan no longer runs.
    const std::vector<Case> cases = {
        {"done", K::local, 5, 5, 30, false, false, true, "done"},
        {"done wins over the playback hold", K::remote, 5, 5, std::nullopt, false, true, true, "done"},
        {"iCloud low on space", K::cloud, 5, 1, 30, true, false, true, "paused"},
        {"low space says nothing to the local card", K::local, 5, 1, 30, true, false, true, "under a minute"},
        {"playback hold", K::remote, 5, 1, 3000, false, true, true, "paused for playback"},
        {"no estimate while running", K::local, 5, 1, std::nullopt, false, false, true, "measuring"},
        {"no estimate after the scan", K::local, 5, 1, std::nullopt, false, false, false, ""},
        {"an empty lane is never done", K::local, 0, 0, std::nullopt, false, false, true, "measuring"},
        {"a NaN estimate measures", K::local, 5, 1, nan, false, false, true, "measuring"},
        {"59.9 s", K::local, 5, 1, 59.9, false, false, true, "under a minute"},
        {"60 s", K::local, 5, 1, 60, false, false, true, "about 1 m"},
    };
    for (const Case& c : cases) {
        ScanProgress scan;
        // Left unset in the other rows: having a value here at all is what marks the disk as low
        // in this test.
        if (c.lowDisk) scan.cloudLowDiskFree = 1000;
        scan.playbackHold = c.hold;
        ScanProgress::Lane lane;
        lane.total = c.total;
        lane.done = c.done;
        lane.etaSeconds = c.eta;
        EXPECT_EQ(statusWord(c.kind, lane, scan, c.running), c.word) << c.what;
    }
}

TEST_F(ScanTexts, LanePaceTextsPerKind) {
    ScanProgress scan;
    scan.window = 12;
    scan.linksInUse = 3;
    scan.links = 1200;
    ScanProgress::Lane lane;
    // No rate has been set yet, and the local card then says nothing rather than "0 a minute".
    EXPECT_EQ(paceText(LaneKind::local, lane, scan), "");
    // A half again, rounded up to 13. The NaN below gives an empty text, as a missing rate does,
    // and stays in the lane for the Dropbox and iCloud lines, which must not be affected by it.
    lane.perMinute = 12.5;
    EXPECT_EQ(paceText(LaneKind::local, lane, scan), "13 a minute");
    lane.perMinute = nan;
    EXPECT_EQ(paceText(LaneKind::local, lane, scan), "");
    // Plain digits: the window and files are never grouped.
    EXPECT_EQ(paceText(LaneKind::remote, lane, scan), "window 12 · 3 of 1200 files");
    // Above, with no request rate set, the "req/s" part was missing. Here 0.4 is enough to bring
    // it in, though it rounds to "0 req/s", and 0.5 rounds up to 1.
    for (const auto& [rate, text] : std::vector<std::pair<double, QString>>{
             {0.4, "window 12 · 3 of 1200 files · 0 req/s"}, {0.5, "window 12 · 3 of 1200 files · 1 req/s"}}) {
        scan.requestsPerSecond = rate;
        EXPECT_EQ(paceText(LaneKind::remote, lane, scan), text) << rate;
    }
    // Zero lanes still read as "1 at a time", so the count has a floor of one.
    scan.cloudLanes = 0;
    EXPECT_EQ(paceText(LaneKind::cloud, lane, scan), "1 at a time");
    scan.cloudLanes = 3;
    scan.cloudBytesPerSecond = 2'000'000;
    scan.cloudBytes = 45'000'000;
    EXPECT_EQ(cloudDetail(scan), "3 at a time · 2 MB/s · 45 MB so far");
}

TEST_F(ScanTexts, IdleAndLowSpaceLines) {
    struct Case {
        LaneKind kind;
        qint64 total, done;
        QString line;
    };
    // Finished means a total above 0 and done at or past it. 5 of 4 still counts as finished, so a
    // count that overshoots can't leave the card asking for more, while 0 of 0 waits.
    const std::vector<Case> cases = {
        {LaneKind::local, 0, 0, "Waiting for the next file."},
        {LaneKind::local, 4, 4, "Every file here is read."},
        {LaneKind::remote, 4, 2, "Asking Dropbox for the next videos."},
        {LaneKind::remote, 4, 5, "Every Dropbox video is read."},
        {LaneKind::cloud, 0, 0, "Waiting for Photos."},
        {LaneKind::cloud, 1, 1, "Every iCloud clip is read."},
    };
    for (const Case& c : cases) {
        ScanProgress::Lane lane;
        lane.total = c.total;
        lane.done = c.done;
        EXPECT_EQ(idleLine(c.kind, lane), c.line) << c.line.toStdString();
    }
    // A negative free space is shown as 0 bytes. The flag picks the opening words: true gives
    // "Paused", false gives "Left for the next scan".
    EXPECT_EQ(lowSpaceLine(-5, true), "Paused: this computer is low on space · 0 bytes free");
    EXPECT_EQ(lowSpaceLine(2'500'000'000, false), "Left for the next scan: this computer is low on space · 2.5 GB free");
    EXPECT_EQ(laneTitle(LaneKind::local), "This computer");
}

TEST_F(ScanTexts, NotesWithCountedWords) {
    // Noun and verb change together: "1 video … is read", "2 videos … are read". The same holds
    // for the stalled downloads below.
    EXPECT_EQ(deferredNote(1, english), "1 video whose sound is in hundreds of pieces far apart is read at the end of the scan.");
    EXPECT_EQ(deferredNote(2, english), "2 videos whose sound is in hundreds of pieces far apart are read at the end of the scan.");
    EXPECT_EQ(deferredNote(1234, german), "1.234 videos whose sound is in hundreds of pieces far apart are read at the end of the scan.");
    EXPECT_EQ(stallLine(1, english), "1 iCloud download stopped moving and is tried again at the end of the scan.");
    EXPECT_EQ(stallLine(2000, english), "2,000 iCloud downloads stopped moving and are tried again at the end of the scan.");
    EXPECT_EQ(lanesLine(1, 1, english), "1 reading lane · listening for 1 track");
    EXPECT_EQ(lanesLine(8, 1234, german), "8 reading lanes · listening for 1.234 tracks");
    // No tracks has a wording of its own instead of "listening for 0 tracks".
    EXPECT_EQ(lanesLine(8, 0, english), "8 reading lanes · no tracks to listen for yet");
    EXPECT_EQ(moreInHand(1, english), "and 1 more in hand");
    ScanProgress::Held held{1.7e9, 1.7e9 + 60, 2};
    // The first part is taken from ScanWording rather than written out, because it is built from
    // clock times. What this test pins is the tail: it counts the waiting videos and goes away
    // when files is 0.
    EXPECT_EQ(heldLine(held, english), ScanWording::dropboxQuietLine(held.since, held.until) + " · 2 videos wait");
    held.files = 0;
    EXPECT_EQ(heldLine(held, english), ScanWording::dropboxQuietLine(held.since, held.until));
}

TEST_F(ScanTexts, ScanNumberLineIsPlainDigitsAndTheShortTime) {
    // Number 0 gives no line at all, even with a time at hand. Later numbers are never grouped, so
    // 1234 stays "1234", and a NaN time is left out like a missing one.
    EXPECT_EQ(scanNumberLine(0, 1.7e9), std::nullopt);
    EXPECT_EQ(scanNumberLine(3, std::nullopt), "Scan 3 since launch");
    EXPECT_EQ(scanNumberLine(1234, std::nullopt), "Scan 1234 since launch");
    EXPECT_EQ(scanNumberLine(3, 1.7e9), "Scan 3 since launch · " + ScanWording::shortTimeText(1.7e9));
    EXPECT_EQ(scanNumberLine(3, nan), "Scan 3 since launch");
}

TEST_F(ScanTexts, TileStageAndPercent) {
    using Place = Item::Place;
    struct Case {
        const char* what;
        bool remote;
        Place place;
        QString stage, strategy;
        std::optional<double> fraction;
        QString shownStage;
        std::optional<QString> percent;
    };
    // A percentage needs a Dropbox or iCloud item and a usable fraction; the local row has 0.5 and
    // still shows none. 0.425 makes 42.5 and must go up to 43, where rounding to even would give
    // 42. An iCloud item at 0.0 says it is downloading whatever its stage, and at 1.0 shows the
    // stage again. "wholeSpan" replaces the fetching stage but leaves "Listening" alone.
    const std::vector<Case> cases = {
        {"local never shows a percentage", false, Place::local, "Reading", "", 0.5, "Reading", std::nullopt},
        {"remote rounds halves up", true, Place::dropbox, "Fetching the sound", "", 0.426, "Fetching the sound", "43%"},
        {"remote 0.425 reads 43", true, Place::dropbox, "Fetching", "", 0.425, "Fetching", "43%"},
        {"read whole", true, Place::dropbox, "Fetching the sound", "wholeSpan", 0.1, "Whole video, sound kept", "10%"},
        {"read whole, now listening", true, Place::dropbox, "Listening", "wholeSpan", 1.0, "Listening", "100%"},
        {"iCloud downloading", false, Place::cloud, "Waiting", "", 0.0, "Downloading from iCloud", "0%"},
        {"iCloud reading", false, Place::cloud, "Reading", "", 1.0, "Reading", "100%"},
        {"no fraction yet", true, Place::dropbox, "Waiting for a link", "", std::nullopt, "Waiting for a link", std::nullopt},
        {"a NaN fraction", true, Place::dropbox, "Fetching", "", nan, "Fetching", std::nullopt},
    };
    for (const Case& c : cases) {
        Item item;
        item.remote = c.remote;
        item.place = c.place;
        item.stage = c.stage;
        item.strategy = c.strategy;
        item.fraction = c.fraction;
        EXPECT_EQ(stageText(item), c.shownStage) << c.what;
        EXPECT_EQ(percentText(item), c.percent) << c.what;
    }
    EXPECT_EQ(percentValue(0.42), "42 percent");
    // percentValue cuts where percentText rounds: 0.999 stays at 99, so it can't say 100 too
    // early. It also returns text for NaN, where percentText returns nothing.
    EXPECT_EQ(percentValue(0.999), "99 percent");
    EXPECT_EQ(percentValue(nan), "0 percent");
    // A size of 0 is treated as unknown, the same as a missing one.
    EXPECT_EQ(cloudSizeText(0), std::nullopt);
    EXPECT_EQ(cloudSizeText(std::nullopt), std::nullopt);
    EXPECT_EQ(cloudSizeText(1'200'000'000), "about 1.2 GB");
}

TEST_F(ScanTexts, FindCardTexts) {
    ScanProgress::Find find;
    find.name = QStringLiteral("Night 3.mov");
    find.clipStart = 65;
    find.trackIDs = {"t1"};
    // With no title known the card falls back to general words and has no artist. 65 s into the
    // clip reads as 1:05.
    EXPECT_EQ(findCardTexts(find, std::nullopt), (FindCardTexts{"A track of yours", std::nullopt, "heard at 1:05 in Night 3.mov"}));
    // Three tracks leave two beyond the one named, hence "and 2 more".
    find.trackIDs = {"t1", "t2", "t3"};
    EXPECT_EQ(findCardTexts(find, std::pair<QString, QString>{"Blue", "Ada"}),
              (FindCardTexts{"Blue", QString("Ada"), "heard at 1:05 in Night 3.mov · and 2 more"}));
    // An empty artist must come back as missing, not as an empty string, so the card has no blank
    // line to lay out.
    EXPECT_EQ(findCardTexts(find, std::pair<QString, QString>{"Blue", ""}).artist, std::nullopt);
}

}  // namespace scan_texts_test
}  // namespace sonark
