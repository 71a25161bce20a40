// Saving the link picker's choice and reading videos not chosen, on a real
// library with a running scan the test scripts: what reaches the index, the
// running scan, the journal and the notice, and what a failing write leaves.
#include "model/links/LinkPickerKit.h"

#include "model/Notice.h"

#include <QLocale>

namespace sonark::test::link_picker_save_test {

using namespace link_picker_kit;

// The keys are the last part of a video's id: linkVideo(gig, a) gives "l:l-gig00001:a". The
// library is asked by that id in videos and by the bare key in link_picks.
const QString a = QStringLiteral("a");
const QString b = QStringLiteral("b");

// The expected notice, with the singular for exactly 1: 1 gives "Reading 1 more video from Gig.",
// 2 gives "Reading 2 more videos from Gig." The link name is fixed, so it fits only videos of the
// link that gigWith adds.
QString readingMore(qint64 n) {
    return QStringLiteral("Reading ") + QString::number(n) + (n == 1 ? QStringLiteral(" more video") : QStringLiteral(" more videos")) +
           QStringLiteral(" from Gig.");
}

// Journals a failure on every new pick, as a full or locked disk would.
void refusePicks(SQLiteDB& db) {
    // RAISE(ABORT) fails the INSERT statement itself with a constraint error. Writes to links,
    // videos and meta don't fire the trigger, so a test can tell what was written before the picks
    // from what would have come after them.
    db.run("CREATE TRIGGER refuse_picks BEFORE INSERT ON link_picks BEGIN SELECT RAISE(ABORT, 'refused'); END");
}

// Keeps "no notice" (nullopt) apart from a notice whose text is empty.
std::optional<QString> noticeText(const AppModel& model) {
    if (!model.notice()) return std::nullopt;
    return model.notice()->text;
}

// --- unticking while a scan runs ---------------------------------------------------------

TEST(LinkPickerSave, UntickingAPendingVideo) {
    // shownReading and waits feed different places: the first goes into the progress the model was
    // last given, the second into the queue that ScriptedScan::remove takes from. A video in hand
    // stays pending, while one that merely waits is skipped and loses its job.
    const struct {
        const char* what;
        bool scan;
        bool shownReading;  // the scan screen's last progress has it in hand
        bool waits;         // it waits in the scan's queues
        VideoStatus status;
        // unticked counts videos that turned to skipped, dropped counts jobs the scan gave back.
        // Without a scan the video is still skipped, so that case has 1 and 0.
        qint64 unticked, dropped;
    } cases[] = {
        {"being read: it finishes", true, true, false, VideoStatus::pending, 0, 0},
        {"waiting in the scan: its job leaves", true, false, true, VideoStatus::skipped, 1, 1},
        {"no scan", false, false, false, VideoStatus::skipped, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new library and model for each case, so the last journal line, the notice and the
        // stored picks can't come from the case before.
        PickerModel k;
        k.gigWith({{.key = a, .size = 10}, {.key = b, .size = 20}});
        std::shared_ptr<ScriptedScan> scan;
        if (c.scan) {
            scan = k.runningScan(c.shownReading ? QStringList{linkVideo(gig, a)} : QStringList{});
            // ScriptedScan::remove answers a job only for ids in this set, so it must be filled
            // before the save for dropped to reach 1.
            if (c.waits) scan->waiting.insert(linkVideo(gig, a));
        }
        const std::shared_ptr<LinkPickerModel> picker = k.open();
        ASSERT_TRUE(picker);
        // gigWith set no limit, so both videos start ticked by the rule and this one toggle
        // unticks a by hand.
        picker->toggle(PickerModel::row(*picker, a));
        k.save(picker);

        EXPECT_EQ(k.status(gig, a), c.status);
        EXPECT_EQ(k.reason(gig, a), c.status == VideoStatus::skipped ? notChosen : QString());
        // The pair is picked, then by hand. It is the same in every case: the choice is stored
        // even when the video in hand stays pending.
        EXPECT_EQ(k.storedPick(gig, a), std::make_pair(false, true));
        // The save also stores a pick for the video nobody touched, marked as ticked by the rule
        // and not by hand.
        EXPECT_EQ(k.storedPick(gig, b), std::make_pair(true, false));
        EXPECT_EQ(k.status(gig, b), VideoStatus::pending);
        if (scan) {
            EXPECT_TRUE(scan->waiting.isEmpty());
        }
        const QVariantMap& line = k.lastLine(QStringLiteral("link.repicked"));
        EXPECT_EQ(line.value(QStringLiteral("ticked")).toLongLong(), 0);
        EXPECT_EQ(line.value(QStringLiteral("unticked")).toLongLong(), c.unticked);
        EXPECT_EQ(line.value(QStringLiteral("dropped")).toLongLong(), c.dropped);
        EXPECT_EQ(line.value(QStringLiteral("limitGB")).toLongLong(), 0);
        // Nothing to read more of: no notice, no scan.
        EXPECT_EQ(noticeText(*k.model), std::nullopt);
        EXPECT_FALSE(k.model->queuedScanWhy);
        // The model was reloaded: the skipped one is among its skipped videos.
        EXPECT_EQ(k.model->notChosenVideos(gig).size(), c.status == VideoStatus::skipped ? 1 : 0);
    }
}

// --- ticking videos not chosen ---------------------------------------------------------

TEST(LinkPickerSave, TickingVideosNotChosenReadsThem) {
    // A retry scan is queued in the two cases where no running scan takes the videos: there is
    // none, or its add() answers false.
    const struct {
        const char* what;
        int ticked;
        bool scan;
        bool takes;
        bool queued;  // a scan "retry" queued
    } cases[] = {
        {"one, no scan", 1, false, false, true},
        {"two, handed to the running scan", 2, true, true, false},
        {"one, the running scan takes no more", 1, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PickerModel k;
        // Both sizes, 5 and 6 GB, are over the 1 GB limit, so the rule leaves both unticked and a
        // toggle is what ticks them.
        k.gigWith({{.key = a, .size = 5 * GB, .status = VideoStatus::skipped, .reason = notChosen},
                   {.key = b, .size = 6 * GB, .status = VideoStatus::skipped, .reason = notChosen}},
                  GB);
        std::shared_ptr<ScriptedScan> scan;
        if (c.scan) {
            scan = k.runningScan();
            // ScriptedScan::add notes the ids before it answers, so the offer can be checked below
            // even when the scan takes no more.
            scan->takes = c.takes;
        }
        const std::shared_ptr<LinkPickerModel> picker = k.open();
        ASSERT_TRUE(picker);
        picker->toggle(PickerModel::row(*picker, a));
        if (c.ticked == 2) picker->toggle(PickerModel::row(*picker, b));
        k.save(picker);

        EXPECT_EQ(k.status(gig, a), VideoStatus::pending);
        EXPECT_EQ(k.reason(gig, a), QString());
        EXPECT_EQ(k.status(gig, b), c.ticked == 2 ? VideoStatus::pending : VideoStatus::skipped);
        EXPECT_EQ(noticeText(*k.model), readingMore(c.ticked));
        EXPECT_FALSE(k.model->notice()->isProblem);
        EXPECT_EQ(k.lastLine(QStringLiteral("link.repicked")).value(QStringLiteral("ticked")).toLongLong(), c.ticked);
        // With nothing queued the comparison is false, which is what the case handed to the
        // running scan expects.
        EXPECT_EQ(k.model->queuedScanWhy == ScanAsk::retry, c.queued);
        if (scan) {
            QStringList expected{linkVideo(gig, a)};
            if (c.ticked == 2) expected << linkVideo(gig, b);
            // Sorted because the order in which the videos are offered doesn't matter here;
            // expected is already in id order, a before b.
            QStringList offered = scan->offered;
            offered.sort();
            EXPECT_EQ(offered, expected);
        }
    }
}

// A video read already keeps its status and finds whichever way its tick is
// stored; one skipped for another reason is never put back by a save.
TEST(LinkPickerSave, LockedVideosKeepTheirStatus) {
    PickerModel k;
    const QString failed = QStringLiteral("Couldn't read it.");
    // One video of each sort: already read, skipped because of a failure, and skipped because it
    // was not chosen. Just the last may go back to pending.
    k.gigWith({{.key = QStringLiteral("read"), .size = 5, .status = VideoStatus::indexed},
               {.key = QStringLiteral("failed"), .size = 5, .status = VideoStatus::skipped, .reason = failed},
               {.key = QStringLiteral("big"), .size = 5 * GB, .status = VideoStatus::skipped, .reason = notChosen}},
              GB);
    const std::shared_ptr<LinkPickerModel> picker = k.open();
    ASSERT_TRUE(picker);
    // The sheet's limit control: no limit ticks every video by the rule.
    LinkPicks picks = picker->picks();
    picks.skipOverBytes = 0;
    // Set straight in the picks, not through toggle: an untick by hand on a video that is already
    // indexed.
    picks.byHand[QStringLiteral("read")] = false;
    picker->setPicks(picks);
    k.save(picker);
    EXPECT_EQ(k.status(gig, QStringLiteral("read")), VideoStatus::indexed);
    EXPECT_EQ(k.storedPick(gig, QStringLiteral("read")), std::make_pair(false, true));
    EXPECT_EQ(k.status(gig, QStringLiteral("failed")), VideoStatus::skipped);
    EXPECT_EQ(k.reason(gig, QStringLiteral("failed")), failed);
    // Without a limit the rule ticks the failed video, and that pick is stored, yet its status and
    // reason above stay as they were.
    EXPECT_EQ(k.storedPick(gig, QStringLiteral("failed")), std::make_pair(true, false));
    EXPECT_EQ(k.status(gig, QStringLiteral("big")), VideoStatus::pending);
    const QVariantMap& line = k.lastLine(QStringLiteral("link.repicked"));
    // Only "big" changed status. The failed video's tick and the read video's untick are stored
    // but not counted, and the notice gives the same number.
    EXPECT_EQ(line.value(QStringLiteral("ticked")).toLongLong(), 1);
    EXPECT_EQ(line.value(QStringLiteral("unticked")).toLongLong(), 0);
    EXPECT_EQ(noticeText(*k.model), readingMore(1));
}

// --- the limit and the time of the choice ------------------------------------------------

TEST(LinkPickerSave, TheLimitIsStoredAndJournaledInWholeGigabytes) {
    // The journal's figure is the limit divided by 1,000,000,000 and cut, not rounded:
    // 2,500,000,000 gives 2 and 999,999,999 gives 0. So a journaled 0 can also stand for a small
    // limit, while the stored bytes keep the exact value. A limit of -1 is stored as 0.
    const struct {
        const char* what;
        qint64 limit;
        qint64 stored;
        qint64 limitGB;
    } cases[] = {
        {"two and a half", 2'500'000'000, 2'500'000'000, 2},
        {"just under one", 999'999'999, 999'999'999, 0},
        {"none", 0, 0, 0},
        {"below zero is none", -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PickerModel k;
        // Starting from 4 GB makes every case a real change, the ones that end at 0 included; a
        // save that changes nothing starts no task and writes no journal line.
        k.gigWith({{.key = a, .size = 10}}, 4 * GB);
        // Has more digits than a short number format keeps: six significant digits would give
        // 1.765e+09. The clock must be set before the save, which takes the time from it.
        k.library.clock.now = 1'765'000'000.123456789;
        const std::shared_ptr<LinkPickerModel> picker = k.open();
        ASSERT_TRUE(picker);
        picker->setPicks(LinkPicks{c.limit, {}});
        k.save(picker);
        // Counts the row instead of reading the value, so that a stored 0 can't be mistaken for
        // NULL: "no limit" must be written as 0.
        EXPECT_EQ(k.count("SELECT COUNT(*) FROM links WHERE source_id=? AND skip_over_bytes IS NOT NULL AND skip_over_bytes=?",
                          {gig, c.stored}),
                  1);
        EXPECT_EQ(k.lastLine(QStringLiteral("link.repicked")).value(QStringLiteral("limitGB")).toLongLong(), c.limitGB);
        EXPECT_EQ(k.source(gig).link->skipOverBytes, c.stored);
        // The time of the choice: the shortest text that reads back as the
        // time the picks were stored with.
        const std::optional<QString> chosen = k.index().meta(QStringLiteral("linkChosen.") + gig);
        ASSERT_TRUE(chosen);
        // The link has a single video, so there is one pick row and front() is that row.
        const double decidedAt = k.db().query("SELECT decided_at FROM link_picks WHERE source_id=?", {gig},
                                              [](const SQLiteDB::Row& r) { return r.real(0); })
                                     .front();
        EXPECT_EQ(*chosen, QString::number(decidedAt, 'g', QLocale::FloatingPointShortest));
        // Exact equality holds because the clock was set from the same literal, so both sides
        // round to the same double.
        EXPECT_EQ(decidedAt, 1'765'000'000.123456789);
    }
}

// --- nothing changed ---------------------------------------------------------------------

TEST(LinkPickerSave, NoChangeWritesJournalsAndReloadsNothing) {
    // Each edit ends with the ticks the limit of 1 GB gives: a (10 bytes) ticked, b (2 GB) not.
    // Two toggles of a cancel out, and marking both by hand with those same values is no change
    // either.
    const std::function<void(LinkPickerModel&)> edits[] = {
        [](LinkPickerModel& p) {
            p.toggle(PickerModel::row(p, a));
            p.toggle(PickerModel::row(p, a));
        },
        // By hand, just as the limit has them.
        [](LinkPickerModel& p) { p.setPicks(LinkPicks{GB, {{a, true}, {b, false}}}); },
        [](LinkPickerModel&) {},
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(i);
        PickerModel k;
        k.gigWith({{.key = a, .size = 10}, {.key = b, .size = 2 * GB, .status = VideoStatus::skipped, .reason = notChosen}},
                  GB);
        const std::shared_ptr<LinkPickerModel> picker = k.open();
        ASSERT_TRUE(picker);
        edits[i](*picker);
        // Taken after the edit and right before the save, so a difference can come from the save
        // alone. No picks are stored at this point, and the save must not add the rule's picks
        // either.
        const QString before = k.dump();
        const std::size_t lines = k.kit.journaled.size();
        // No task starts: nothing to wait for, nothing reloaded.
        EXPECT_EQ(k.model->saveLinkPicker(picker), TaskHandle());
        ASSERT_TRUE(waitUntil([] { return true; }));
        EXPECT_EQ(k.dump(), before);
        EXPECT_EQ(k.kit.journaled.size(), lines);
    }
}

// --- failures ----------------------------------------------------------------------------

TEST(LinkPickerSave, AFailingWriteEndsTheSaveWithTheProblem) {
    PickerModel k;
    k.gigWith({{.key = a, .size = 10}, {.key = b, .size = 2 * GB, .status = VideoStatus::skipped, .reason = notChosen}},
              GB);
    const std::shared_ptr<LinkPickerModel> picker = k.open();
    ASSERT_TRUE(picker);
    // Set after the picker has opened, so the refusal meets the save and not the opening.
    refusePicks(k.db());
    // Two changes at once: the limit goes from 1 to 4 GB, which would tick b (2 GB), and a is
    // unticked by hand. Had the save gone through, a would be skipped and b pending; the checks
    // below expect neither.
    picker->setPicks(LinkPicks{4 * GB, {{a, false}}});
    k.save(picker);

    const QVariantMap& failed = k.lastLine(QStringLiteral("index.writeFailed"));
    EXPECT_EQ(failed.value(QStringLiteral("what")).toString(), QStringLiteral("retry"));
    const int code = failed.value(QStringLiteral("code")).toInt();
    // SQLite keeps the primary result code in the low byte of an extended one. A trigger's RAISE
    // gives 1811, and 1811 & 0xff is 19, so the check holds for either form of the code.
    EXPECT_EQ(code & 0xff, 19);  // a constraint: the trigger's refusal
    ASSERT_TRUE(k.model->notice());
    EXPECT_TRUE(k.model->notice()->isProblem);
    // The expected text is built from the journaled code, so the notice and the journal must tell
    // of the same failure.
    EXPECT_EQ(k.model->notice()->text, indexWriteFailureText(WriteFailureKind::queue(), code));
    EXPECT_TRUE(k.model->notice()->text.startsWith(QStringLiteral("Couldn't queue those videos: Sonark can't write to its index. ")));
    // The limit before the failure stays; nothing after it was written.
    EXPECT_EQ(k.count("SELECT skip_over_bytes FROM links WHERE source_id=?", {gig}), 4 * GB);
    EXPECT_EQ(k.count("SELECT COUNT(*) FROM link_picks"), 0);
    EXPECT_EQ(k.status(gig, a), VideoStatus::pending);
    EXPECT_EQ(k.status(gig, b), VideoStatus::skipped);
    EXPECT_FALSE(k.index().meta(QStringLiteral("linkChosen.") + gig));
    EXPECT_EQ(k.journaled(QStringLiteral("link.repicked")), 0);
    EXPECT_FALSE(k.model->queuedScanWhy);
    // No reload: the model still has the limit it had.
    EXPECT_EQ(k.source(gig).link->skipOverBytes, GB);
}

// --- reading videos not chosen -----------------------------------------------------------

TEST(LinkPickerRead, VideosNotChosenOfTwoLinks) {
    PickerModel k;
    const QString other = QStringLiteral("l-oth00001");
    // Added before gigWith, whose reload at the end brings both links into the model.
    k.addLinkSource(other, QStringLiteral("Other"), 3 * GB);
    k.addVideo(other, {.key = QStringLiteral("d"), .size = 7, .status = VideoStatus::skipped, .reason = notChosen});
    k.gigWith({{.key = a, .size = 5, .status = VideoStatus::skipped, .reason = notChosen},
               {.key = b, .size = 6, .status = VideoStatus::skipped, .reason = notChosen},
               {.key = QStringLiteral("c"), .status = VideoStatus::skipped, .reason = QStringLiteral("Couldn't read it.")}},
              GB);
    // Two of the three: "c" is skipped too, but for another reason, so it doesn't count as not
    // chosen.
    EXPECT_EQ(k.model->notChosenVideos(gig).size(), 2);
    EXPECT_EQ(k.model->notChosenVideos(other).size(), 1);

    // The request mixes two links and includes "c", which can't be picked; it is passed over
    // without stopping the others. b is not chosen either, but nobody asked for it, so it must
    // stay skipped.
    k.waitFor(k.model->pickLinkVideos({linkVideo(gig, a), linkVideo(other, QStringLiteral("d")), linkVideo(gig, QStringLiteral("c"))}));
    EXPECT_EQ(k.storedPick(gig, a), std::make_pair(true, true));
    EXPECT_EQ(k.storedPick(other, QStringLiteral("d")), std::make_pair(true, true));
    EXPECT_EQ(k.storedPick(gig, b), std::nullopt);
    EXPECT_EQ(k.storedPick(gig, QStringLiteral("c")), std::nullopt);
    // One decided_at for the whole request, even though its picks belong to two links.
    EXPECT_EQ(k.count("SELECT COUNT(DISTINCT decided_at) FROM link_picks"), 1);
    EXPECT_EQ(k.status(gig, a), VideoStatus::pending);
    EXPECT_EQ(k.status(other, QStringLiteral("d")), VideoStatus::pending);
    EXPECT_EQ(k.status(gig, b), VideoStatus::skipped);
    EXPECT_EQ(k.status(gig, QStringLiteral("c")), VideoStatus::skipped);
    // One line for the whole request, not one per link; its ticked count adds up both links, 1 +
    // 1.
    EXPECT_EQ(k.journaled(QStringLiteral("link.repicked")), 1);
    const QVariantMap& line = k.lastLine(QStringLiteral("link.repicked"));
    EXPECT_EQ(line.value(QStringLiteral("ticked")).toLongLong(), 2);
    // contains() is checked first because a key that isn't there would also read as 0.
    for (const char* zero : {"unticked", "limitGB", "dropped"}) {
        EXPECT_TRUE(line.contains(QLatin1String(zero))) << zero;
        EXPECT_EQ(line.value(QLatin1String(zero)).toLongLong(), 0) << zero;
    }
    // Reloaded, then a scan; neither the limits nor the time of the choice move.
    EXPECT_EQ(k.model->notChosenVideos(gig).size(), 1);
    EXPECT_EQ(k.model->notChosenVideos(other).size(), 0);
    EXPECT_EQ(k.model->queuedScanWhy, ScanAsk::retry);
    EXPECT_EQ(k.count("SELECT skip_over_bytes FROM links WHERE source_id=?", {other}), 3 * GB);
    EXPECT_FALSE(k.index().meta(QStringLiteral("linkChosen.") + gig));
    EXPECT_EQ(noticeText(*k.model), std::nullopt);
}

TEST(LinkPickerRead, NothingWithoutVideosNotChosen) {
    PickerModel k;
    k.gigWith({{.key = a}, {.key = b, .status = VideoStatus::skipped, .reason = QStringLiteral("Couldn't read it.")}});
    const QString before = k.dump();
    // One id for each way to be passed over: pending already, skipped for another reason, and not
    // in the library. With nothing left to pick the answer is an empty handle, so there is no task
    // to wait for.
    const TaskHandle picking = k.model->pickLinkVideos({linkVideo(gig, a), linkVideo(gig, b), QStringLiteral("nope")});
    EXPECT_EQ(picking, TaskHandle());
    EXPECT_EQ(k.dump(), before);
    EXPECT_EQ(k.journaled(QStringLiteral("link.repicked")), 0);
    EXPECT_FALSE(k.model->queuedScanWhy);
}

TEST(LinkPickerRead, AFailingWriteShowsTheProblem) {
    PickerModel k;
    k.gigWith({{.key = a, .status = VideoStatus::skipped, .reason = notChosen}});
    refusePicks(k.db());
    k.waitFor(k.model->pickLinkVideos({linkVideo(gig, a)}));
    const QVariantMap& failed = k.lastLine(QStringLiteral("index.writeFailed"));
    EXPECT_EQ(failed.value(QStringLiteral("what")).toString(), QStringLiteral("retry"));
    const int code = failed.value(QStringLiteral("code")).toInt();
    ASSERT_TRUE(k.model->notice());
    EXPECT_TRUE(k.model->notice()->isProblem);
    EXPECT_EQ(k.model->notice()->text, indexWriteFailureText(WriteFailureKind::queue(), code));
    // The refused pick leaves the video's status alone, so it never becomes pending without a
    // stored choice, and it is still listed as not chosen below.
    EXPECT_EQ(k.status(gig, a), VideoStatus::skipped);
    EXPECT_EQ(k.journaled(QStringLiteral("link.repicked")), 0);
    EXPECT_FALSE(k.model->queuedScanWhy);
    EXPECT_EQ(k.model->notChosenVideos(gig).size(), 1);
}

}  // namespace sonark::test::link_picker_save_test
