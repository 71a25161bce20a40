/*
 * Builds the Home screen, or one of its cards alone, and checks what the widgets show, which links
 * they follow and how often they refresh. A screen test writes model fields, calls settle() so the
 * view takes them up, and then reads widgets, visible texts or the journal. A fresh model opens on
 * the welcome, so tests of the cards on the whole screen first call settledLibrary(). Picture
 * requests go to the fixture, which records them and answers none, so a test decides if and when a
 * picture arrives. The card tests hand lines straight to a card and collect the links it follows
 * in a local list.
 */
#include "ui/ScreenKit.h"

#include "model/FieldWrites.h"
#include "model/home/HomeInputs.h"
#include "screens/home/HomeCardViews.h"
#include "screens/home/HomeLink.h"
#include "screens/home/HomeView.h"
#include "screens/home/HomeWelcome.h"
#include "screens/home/NewFinds.h"
#include "screens/home/ScanningCard.h"
#include "screens/kit/Components.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"

#include <QAbstractButton>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

namespace sonark {
namespace home_view_test {

using HomeCards::Line;
using HomeCards::Link;
using LinkKind = HomeCards::Link::Kind;

// A Dropbox that is there but not connected. available() is the answer the arrival test needs to
// see a read start; the others report nothing connected, listed or unfinished.
class AvailableHomeDropbox final : public DropboxPort {
public:
    bool available() const override { return true; }
    bool isConnected() const override { return false; }
    std::optional<QUrl> webPage(const QString&) const override { return std::nullopt; }
    bool hasUnfinishedListing() const override { return false; }
    QStringList localFolders() const override { return {}; }
};

// Tone, detail and the second verb with its link stay at their defaults, and the tests that need
// them set them afterwards. A verb of nullopt is a line without a verb of its own, which is not
// the same as an empty text.
Line homeLine(const QString& id, const QString& text, std::optional<QString> verb, Link link) {
    Line line;
    line.id = id;
    line.text = text;
    line.verb = std::move(verb);
    line.link = std::move(link);
    return line;
}

// Equal numbers give equal ids, so a test finds a tile by building its clip again. Counting starts
// at 0 in showFinds(), which makes homeClip(0) the first tile of the strip.
Clip homeClip(int n, double createdAt = 1000) {
    Clip clip;
    clip.videoID = QStringLiteral("v%1").arg(n);
    clip.trackID = QStringLiteral("t%1").arg(n);
    clip.title = QStringLiteral("Song %1").arg(n);
    clip.artist = QStringLiteral("Artist %1").arg(n);
    clip.fileName = QStringLiteral("gig%1.mov").arg(n);
    clip.windows = 4;
    clip.clipStart = 65;
    clip.duration = 300;
    clip.createdAt = createdAt;
    return clip;
}

class HomeViewTest : public test::ScreenTest {
protected:
    // A library past its first run: tracks, videos, the path done.
    void settledLibrary() {
        writeField(model->homePathDone).set(true);
        writeField(model->counts).modify([](IndexTotals& t) {
            t.videos = 40;
            t.indexed = 40;
            t.footage = 40;
        });
        QList<TrackRow> tracks;
        for (int i = 0; i < 3; ++i) {
            TrackRow track;
            // The ids have the same form as the trackID in homeClip(), so clips 0 to 2 belong to
            // tracks that are in the library.
            track.id = QStringLiteral("t%1").arg(i);
            tracks << track;
        }
        writeField(model->tracks).set(tracks);
        // One enabled folder gives the Sources card a line to show instead of its empty text.
        SourceRow gigs;
        gigs.id = QStringLiteral("f1");
        gigs.kind = SourceRow::Kind::videoFolder;
        gigs.enabled = true;
        gigs.name = QStringLiteral("Gigs");
        gigs.path = QStringLiteral("/media/gigs");
        writeField(model->sources).set(QList<SourceRow>{gigs});
        settle();
    }
    // The strip follows latestFinds, while the report and export tiles follow clips. Both get the
    // same list here; tests that need just one of the two write that field themselves.
    void showFinds(int n) {
        QList<Clip> finds;
        for (int i = 0; i < n; ++i) finds << homeClip(i);
        writeField(model->latestFinds).set(finds);
        writeField(model->clips).set(FindList(finds));
        settle();
    }
    std::unique_ptr<HomeView> makeView(int width = 1200, int height = 900) {
        // The view's picture calls come back to this fixture through the captured this, so a view
        // must be gone before the fixture is. A unique_ptr local to the test body sees to that.
        auto view = std::make_unique<HomeView>(*model, [this](const Clip& clip) { return askPicture(clip); });
        view->resize(width, height);
        view->show();
        settle();
        return view;
    }
    // The state is shared between the ticket and the record, so a test can later deliver an image
    // into it or see that the tile has given it up.
    PictureTicket askPicture(const Clip& clip) {
        auto state = std::make_shared<PictureTicket::State>();
        asked.emplace_back(clip.id(), state);
        return PictureTicket(state);
    }
    // Requests in the order they were made, each with the id of its clip. Entries stay after a
    // tile has gone.
    std::vector<std::pair<QString, std::shared_ptr<PictureTicket::State>>> asked;
};

// MARK: links

TEST_F(HomeViewTest, LinkFormsFollowTheirLinks) {
    std::vector<Link> followed;
    const HomeLink::Follow follow = [&](const Link& link) { followed.push_back(link); };

    struct Case {
        const char* what;
        Line line;
        bool twoVerbs;
        QString firstVerb;
    };
    Line both = homeLine("a", "Three releases wait", std::nullopt, Link::of(LinkKind::ruleUndone));
    both.verb2 = QStringLiteral("Put Them Back");
    // The second verb has both its text and its link, and a line needs both to take the two-verb
    // form.
    both.link2 = Link::of(LinkKind::putRuleUndoneBack);
    Line halfSecond = homeLine("b", "Half", QStringLiteral("Review"), Link::of(LinkKind::ruleUndone));
    halfSecond.verb2 = QStringLiteral("Put Them Back");  // no second link: one verb
    const Case cases[] = {
        {"two verbs, first without a verb", both, true, "Open"},
        {"a second verb without its link", halfSecond, false, "Review"},
        {"no verb at all", homeLine("c", "Plain", std::nullopt, Link::of(LinkKind::scanNow)), false, "Open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        followed.clear();
        // Each case gets its own widget, so nothing carries over from the form before.
        HomeLink link(HomeLink::Style::row, follow);
        link.setLine(c.line);
        link.resize(360, 60);
        link.show();
        settle();
        EXPECT_EQ(link.twoVerbs(), c.twoVerbs);
        EXPECT_EQ(HomeLink::firstVerb(c.line), c.firstVerb);
        // A click anywhere on a one-verb line follows it; a two-verb line's
        // text does nothing, only its verbs do.
        QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(40, 10));
        // The click at (40, 10) lands on the line's text. With two verbs that must follow nothing,
        // so the list is still empty before the presses below.
        EXPECT_EQ(followed.size(), c.twoVerbs ? 0u : 1u);
        // For two verbs these calls leave exactly two entries, the first link and then the second.
        // That is why the last entry is compared with link2 and the one before it with link.
        link.press();
        link.pressSecond();
        ASSERT_FALSE(followed.empty());
        EXPECT_EQ(followed.back(), c.twoVerbs ? *c.line.link2 : c.line.link);
        if (c.twoVerbs) {
            EXPECT_EQ(followed[followed.size() - 2], c.line.link);
        }
    }
}

TEST_F(HomeViewTest, ProblemDetailsAreRedOnlyInTheOneVerbForm) {
    Line line = homeLine("p", "Drive unplugged", QStringLiteral("Show"), Link::to("footage"));
    line.tone = HomeCards::Tone::problem;
    line.detail = QStringLiteral("Plug it in");
    EXPECT_EQ(HomeLink::detailShade(line), Palette::bad);
    EXPECT_EQ(HomeLink::toneShade(line.tone), Palette::bad);
    line.verb2 = QStringLiteral("Remove");
    line.link2 = Link::of(LinkKind::revealData);
    // The tone is still a problem. Only the second verb has been added, and that alone takes the
    // red off the detail.
    EXPECT_EQ(HomeLink::detailShade(line), Palette::inkMuted);
    // The label joins the verb with the line's text, so the same verb on two lines is still read
    // out as two different things.
    EXPECT_EQ(HomeLink::firstVerbLabel(line), QStringLiteral("Show, Drive unplugged"));
    EXPECT_EQ(HomeLink::secondVerbLabel(line), QStringLiteral("Remove, Drive unplugged"));
}

// MARK: cards filled by the test

TEST_F(HomeViewTest, NineNeedsYouLinesFoldIntoFiveAndUnfoldOnShow) {
    std::vector<Link> followed;
    NeedsYouCard card([&](const Link& link) { followed.push_back(link); });
    QList<Line> lines;
    for (int i = 0; i < 9; ++i) lines << homeLine(QStringLiteral("n%1").arg(i), QStringLiteral("Line %1").arg(i), "Show", Link::to("skipped"));
    // The problem line is n8, among the folded ones. The ids below still run from n0 to n4, so the
    // fold goes by order and does not pull a problem forward.
    lines.last().tone = HomeCards::Tone::problem;
    card.setLines(lines, true);
    card.resize(380, 500);
    card.show();
    settle();
    // Nine lines keep the first five and fold the other 9 - 5 = 4 into one row with the id more.
    EXPECT_EQ(card.rowIDs(), (QStringList{"n0", "n1", "n2", "n3", "n4", "more"}));
    expectTexts(card, {"And 4 more", "Show"});
    shot(card, "home", "home", "needs-you-more");
    card.row("more")->press();
    settle();
    EXPECT_TRUE(followed.empty()) << "unfolding is the card's own";
    EXPECT_EQ(card.rowIDs().size(), 9);
    EXPECT_EQ(card.rowIDs().last(), "n8");
    // A later refresh keeps it unfolded.
    card.setLines(lines.mid(0, 8), true);
    // Eight lines would fold to five and a more row, six ids, if the card had gone back to its
    // folded form.
    EXPECT_EQ(card.rowIDs().size(), 8);
    card.row("n2")->press();
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0], Link::to("skipped"));
}

TEST_F(HomeViewTest, NothingWaitingTakesTheCardsWholeWidth) {
    // The follower is empty, which is enough here because a card without lines has nothing to
    // press.
    NeedsYouCard card({});
    card.setLines({}, true);
    card.resize(homeview::sideCardWidth, 200);
    card.show();
    settle();
    QLabel* empty = nullptr;
    for (QLabel* label : card.findChildren<QLabel*>())
        if (label->text() == QString::fromLatin1(homeview::needsYouEmpty)) empty = label;
    ASSERT_TRUE(empty);
    // The label takes the card's width less 16 px on either side. A label that kept to its own
    // narrower width would wrap the text too early.
    EXPECT_EQ(empty->width(), homeview::sideCardWidth - 2 * 16);
    // The height is exactly what the text needs at this width, so nothing is cut off and no spare
    // line is left.
    EXPECT_EQ(empty->height(), empty->heightForWidth(empty->width()));
    EXPECT_LT(empty->height(), 2 * empty->fontMetrics().lineSpacing()) << "one line where it fits";
}

TEST_F(HomeViewTest, SevenSourcesShowSixAndOneMoreOpeningFootage) {
    std::vector<Link> followed;
    SourcesCard card([&](const Link& link) { followed.push_back(link); });
    QList<Line> lines;
    for (int i = 0; i < 7; ++i) lines << homeLine(QStringLiteral("s%1").arg(i), QStringLiteral("Folder %1").arg(i), std::nullopt, Link::to("folders"));
    card.setLines(lines, true);
    card.resize(600, 400);
    card.show();
    settle();
    // Six sources and the more row make seven ids, the same number as the lines given, so the
    // texts below are what show that Folder 6 was folded.
    EXPECT_EQ(card.rowIDs().size(), 7);
    expectTexts(card, {"Folder 0", "Folder 5", "And 1 more", "Footage"});
    EXPECT_FALSE(visibleTexts(card).contains("Folder 6"));
    // Here the more row follows a link to Footage, unlike the one on the needs-you card, which
    // unfolds in place.
    card.row("more")->press();
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0], Link::to("footage"));

    // The same card is emptied, so the old rows have to make way for the empty text.
    card.setLines({}, true);
    settle();
    expectTexts(card, {QString::fromLatin1(homeview::sourcesEmpty)});
}

TEST_F(HomeViewTest, WithoutDropboxTheConnectVerbGoes) {
    SourcesCard card([](const Link&) {});
    const Line connect = homeLine("dropbox", "Dropbox", QStringLiteral("Reconnect"), Link::of(LinkKind::connectDropbox));
    // The second argument says whether Dropbox can be used on this system. Without it the row
    // stays, but it loses its verb and can't be pressed.
    card.setLines({connect}, false);
    card.resize(600, 200);
    card.show();
    settle();
    EXPECT_FALSE(visibleTexts(card).contains("Reconnect"));
    EXPECT_FALSE(card.row("dropbox")->isEnabled());
    // The same line on the same card gets its verb back, so the card must not drop the verb for
    // good.
    card.setLines({connect}, true);
    settle();
    EXPECT_TRUE(visibleTexts(card).contains("Reconnect"));
    EXPECT_TRUE(card.row("dropbox")->isEnabled());
}

TEST_F(HomeViewTest, ReportAndExportTilesEnableWithTheFirstFindOnHome) {
    // This fills tracks, counts and sources but no clips, so both tiles start out disabled.
    settledLibrary();
    auto view = makeView();
    ASSERT_TRUE(view->actions()->tile("report"));
    ASSERT_TRUE(view->actions()->tile("export"));
    EXPECT_FALSE(view->actions()->tile("report")->isEnabled());
    EXPECT_FALSE(view->actions()->tile("export")->isEnabled());
    // Counted after makeView() has settled, so the refreshes of opening are not part of the
    // comparison.
    const int refreshes = view->binding()->refreshes();
    // Only clips is written, and latestFinds stays empty, so the tiles can't be reacting to the
    // strip's finds.
    writeField(model->clips).set(FindList({homeClip(1)}));
    settle();
    EXPECT_TRUE(view->actions()->tile("report")->isEnabled());
    EXPECT_TRUE(view->actions()->tile("export")->isEnabled());
    EXPECT_EQ(view->binding()->refreshes(), refreshes) << "the finds alone redraw only the tiles";
}

TEST_F(HomeViewTest, LanesAndHandsFillTheirBars) {
    LaneRow lane;
    lane.resize(400, 30);
    struct Case {
        double fraction;
        double fill;
        const char* value;
    } cases[] = {{0.427, 400 * 0.427, "42 percent"}, {0, 4, "0 percent"}, {1.3, 400, "130 percent"}};
    for (const Case& c : cases) {
        lane.setLane({QStringLiteral("local"), QStringLiteral("This computer"), QStringLiteral("1"), QStringLiteral("d"), c.fraction, false});
        EXPECT_DOUBLE_EQ(lane.fillWidth(), c.fill);
        EXPECT_EQ(lane.accessibleDescription(), QString::fromLatin1(c.value));
    }
    InHand hand;
    hand.resize(120, 22);
    ScanProgress::Item item;
    // Only the meter is set; the item's fraction keeps its default. The expected 30 px are a
    // quarter of the 120 px width, where 0.3 of it would be 36.
    item.meter = QList<float>(8, 0.3f);
    hand.setItem(item);
    EXPECT_DOUBLE_EQ(hand.fillWidth(), 30);
}

// MARK: the screen

TEST_F(HomeViewTest, FirstRunShowsTheWelcomeAlone) {
    // Nothing has been written to the model, and that is the state in which the welcome stands in
    // for the cards, the strip and the footer.
    auto view = makeView();
    expectTexts(*view, {"Three steps to your first find", "Skip to Home"});
    EXPECT_TRUE(view->welcome()->isVisible());
    EXPECT_FALSE(view->firstRow()->isVisible());
    EXPECT_FALSE(view->strip()->isVisible());
    EXPECT_FALSE(view->secondRow()->isVisible());
    EXPECT_FALSE(view->footer()->isVisible());
    EXPECT_TRUE(view->header()->totals().isEmpty());
    EXPECT_TRUE(view->header()->greeting()->text().startsWith("Good "));
    // A button's detail stands under the button, clear of it.
    int details = 0;
    for (StepRow* row : view->welcome()->findChildren<StepRow*>()) {
        for (kit::KitButton* button : row->buttons()) {
            // Looks only at the direct children of the button's own parent, so a button is not
            // measured against the detail of another group.
            for (QLabel* detail : button->parentWidget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
                ++details;
                // QRect::bottom() is the last row of pixels inside. A button at y 0 and 28 px tall
                // has bottom() 27, so its detail may start at 28.
                EXPECT_GE(detail->y(), button->geometry().bottom() + 1) << detail->text().toStdString();
                EXPECT_GE(detail->height(), detail->fontMetrics().height());
                EXPECT_TRUE(detail->isVisible());
                // A label's position is relative to its parent, so it is mapped into the row
                // before the two rectangles are compared.
                const QRect inRow(detail->mapTo(row, QPoint(0, 0)), detail->size());
                EXPECT_TRUE(row->rect().contains(inRow)) << "the row has room for the detail";
            }
        }
    }
    EXPECT_GT(details, 0);
    checkPlainText(*view);
    shot(*view, "home", "home", "first-run");
}

TEST_F(HomeViewTest, SkipEndsThePathAndAStepButtonJournalsItsAction) {
    std::vector<Link> hosted;
    // Links that Home hands on to its host end up in this list, so the test sees the request and
    // no panel opens.
    model->homeLinkHost = [&](const Link& link) { hosted.push_back(link); };
    auto view = makeView();
    // Step 2's folder button: journaled, then the open panel.
    StepRow* footage = nullptr;
    // The row is looked up by several ids, and the first that exists wins. If none does, the
    // search below takes the row numbered 2.
    for (const char* id : {"footage", "videos", "folder"})
        if (!footage) footage = view->welcome()->step(QString::fromLatin1(id));
    if (!footage) {
        for (QWidget* w : view->welcome()->findChildren<StepRow*>())
            if (static_cast<StepRow*>(w)->step().number == 2) footage = static_cast<StepRow*>(w);
    }
    ASSERT_TRUE(footage);
    kit::KitButton* folder = nullptr;
    for (kit::KitButton* button : footage->buttons())
        if (button->title() == QString::fromUtf8("A Folder\u2026")) folder = button;
    ASSERT_TRUE(folder);
    // Clears what opening the view may have journaled, so the count below is for this one click.
    kit.journaled.clear();
    folder->click();
    settle();
    // Stops the test unless there is exactly one such entry, which also makes sure that the search
    // below finds something to read.
    ASSERT_EQ(test::journaledCount(kit, "home.start"), 1);
    const auto start = std::find_if(kit.journaled.begin(), kit.journaled.end(), [](const auto& l) { return l.first == "home.start"; });
    EXPECT_EQ(start->second.value("action").toString(), "footage");
    EXPECT_EQ(start->second.value("step").toInt(), 2);
    ASSERT_FALSE(hosted.empty());
    EXPECT_EQ(hosted.back(), Link::of(LinkKind::addFootage));

    // Skip: journaled once, the cards replace the welcome.
    view->welcome()->skip()->click();
    settle();
    EXPECT_EQ(test::journaledCount(kit, "firstRun.done"), 1);
    const auto done = std::find_if(kit.journaled.begin(), kit.journaled.end(), [](const auto& l) { return l.first == "firstRun.done"; });
    EXPECT_EQ(done->second.value("how").toString(), "skip");
    EXPECT_FALSE(view->welcome()->isVisible());
    EXPECT_TRUE(view->firstRow()->isVisible());
    EXPECT_TRUE(view->secondRow()->isVisible());
}

TEST_F(HomeViewTest, IdleReadsUpToDateInBothLooks) {
    settledLibrary();
    auto view = makeView();
    expectTexts(*view, {"Scan Now", "NEEDS YOU", "SOURCES", "QUICK ACTIONS"});
    // The texts are joined first because contains() on a list wants a whole entry, while on a
    // string it also finds the words within a longer line.
    EXPECT_TRUE(visibleTexts(*view).join("\n").contains("Up to date"));
    EXPECT_FALSE(view->header()->totals().isEmpty());
    EXPECT_FALSE(view->footer()->isVisible());
    checkPlainText(*view);
    shot(*view, "home", "home", "idle");
    setLook(Look::dark);
    shot(*view, "home", "home", "idle");
}

TEST_F(HomeViewTest, ScanningShowsLanesAndFourOfSevenInHand) {
    settledLibrary();
    model->engine = std::make_shared<test::TakingEngine>(true);
    ScanProgress progress;
    progress.phase = ScanProgress::Phase::scanning;
    progress.total = 300;
    progress.done = 120;
    // The two lanes add up to the whole: 200 + 100 makes the total of 300, and 90 + 30 makes the
    // 120 done.
    progress.local = {200, 90, 4, 3, 120.0, 30.0, 0.45};
    progress.remote = {100, 30, 3, 1, 300.0, 10.0, 0.3};
    // Seven items are in progress but the card has room for four, and it takes the first four in
    // their order.
    for (int i = 0; i < 7; ++i) {
        ScanProgress::Item item;
        item.id = QStringLiteral("v%1").arg(i);
        item.name = QStringLiteral("clip%1.mov").arg(i);
        item.fraction = 0.1 * i;
        progress.items << item;
    }
    model->setScanProgress(progress);
    auto view = makeView();
    ScanningCard* card = view->scanning();
    EXPECT_TRUE(card->lane("local"));
    EXPECT_TRUE(card->lane("remote"));
    EXPECT_EQ(card->inHand().size(), 4);
    EXPECT_EQ(card->inHandRow()->accessibleName(), "In hand: clip0.mov, clip1.mov, clip2.mov, clip3.mov");
    expectTexts(*view, {"Pause"});
    shot(*view, "home", "home", "scanning");

    // A progress tick redraws the scanning card alone.
    const int whole = view->binding()->refreshes();
    const int scanning = card->binding()->refreshes();
    progress.done = 121;
    // The lane moves on together with the total, so 91 + 30 still makes 121.
    progress.local.done = 91;
    model->setScanProgress(progress);
    settle();
    EXPECT_EQ(view->binding()->refreshes(), whole);
    EXPECT_EQ(card->binding()->refreshes(), scanning + 1);

    // Paused: the amber eyebrow and Resume.
    progress.phase = ScanProgress::Phase::paused;
    model->setScanProgress(progress);
    settle();
    expectTexts(*view, {"PAUSED", "Resume"});
    EXPECT_EQ(card->eyebrow()->palette().color(QPalette::WindowText), kit::colour(Palette::warnInk));
    shot(*view, "home", "home", "paused");
    model->engine.reset();
}

TEST_F(HomeViewTest, ImportShowsAddingTracksWithoutButtons) {
    settledLibrary();
    CatalogImporter::Progress importing;
    importing.done = 3;
    importing.total = 12;
    // Written before the view is made, so the card opens in its import form and does not have to
    // change into it.
    writeField(model->importProgress).set(importing);
    auto view = makeView();
    expectTexts(*view, {"ADDING TRACKS"});
    // An import offers nothing to start or pause from this card, not even a disabled button.
    EXPECT_TRUE(view->scanning()->buttons().isEmpty());
    shot(*view, "home", "home", "import");
}

TEST_F(HomeViewTest, ScanNowWaitsWhileAJobRuns) {
    settledLibrary();
    auto view = makeView();
    ASSERT_FALSE(view->scanning()->buttons().isEmpty());
    EXPECT_EQ(view->scanning()->buttons().first()->title(), "Scan Now");
    EXPECT_TRUE(view->scanning()->buttons().first()->isEnabled());
    writeField(model->lastScanLine).set(QStringLiteral("today at 9:41 AM"));
    // Any handle in runner counts as a running job. Nobody finishes this one, so the test itself
    // clears the field at the end.
    writeField(model->runner).set(TaskHandle(std::make_shared<TaskHandle::State>()));
    settle();
    // The button stays in place and is only disabled. It is asked for again because the refresh
    // may have replaced the earlier widget.
    EXPECT_FALSE(view->scanning()->buttons().first()->isEnabled());
    // The footer shows while the job runs and opens the Scan screen.
    ASSERT_TRUE(view->footer()->isVisible());
    // The footer puts its own words in front of the stored line, which holds just the time.
    expectTexts(*view, {"Last scan today at 9:41 AM", "Open"});
    view->footer()->press();
    EXPECT_EQ(model->screen().kind, Screen::Kind::scan);
    writeField(model->runner).set(std::nullopt);
    settle();
}

TEST_F(HomeViewTest, ColumnStaysAtTheLeftAndRowsAreEquallyTall) {
    settledLibrary();
    // The window is wider than the column may grow, so the column stops at its limit and the space
    // left over lies to its right.
    auto view = makeView(1600, 900);
    EXPECT_EQ(view->column()->width(), homeview::columnMost);
    EXPECT_EQ(view->column()->x(), 0);
    for (QWidget* row : {view->firstRow(), view->secondRow()}) {
        // Only direct children count as the row's cards, so a card nested inside another would not
        // upset the number.
        const QList<kit::Card*> cards = row->findChildren<kit::Card*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(cards.size(), 2);
        EXPECT_EQ(cards[0]->height(), cards[1]->height());
        // The narrower of the two is the side card, whichever side of the row it stands on; the
        // other takes the remaining width.
        EXPECT_EQ(std::min(cards[0]->width(), cards[1]->width()), homeview::sideCardWidth);
    }
}

TEST_F(HomeViewTest, StripShowsTwelveAndAnswersFromTheKeyboard) {
    settledLibrary();
    showFinds(12);
    auto view = makeView(1100, 900);
    NewFinds* strip = view->strip();
    EXPECT_EQ(strip->tileKeys().size(), 12);
    expectTexts(*view, {QString::fromUtf8("12 newest \u00B7 swipe for more")});
    shot(*view, "home", "home", "strip");
    setLook(Look::dark);
    shot(*view, "home", "home", "strip");
    setLook(Look::light);

    // Focus selects the first tile.
    strip->setFocus();
    settle();
    EXPECT_EQ(model->homeSelection(), homeClip(0).id());
    EXPECT_TRUE(strip->tile(homeClip(0).id())->selected());

    // Arrows stop at the ends and are always taken.
    QTest::keyClick(strip, Qt::Key_Left);
    EXPECT_EQ(model->homeSelection(), homeClip(0).id());
    // Eleven presses go from the first tile to the twelfth. The other nine must leave the choice
    // there and not wrap round to the start.
    for (int i = 0; i < 20; ++i) QTest::keyClick(strip, Qt::Key_Right);
    EXPECT_EQ(model->homeSelection(), homeClip(11).id());
    settle();
    // The selected tile is scrolled into view.
    const FindTile* last = strip->tile(homeClip(11).id());
    // The tile's place is mapped into the viewport, since its own position is within the scrolled
    // content and says nothing about what is in view.
    const QRect shown = QRect(last->mapTo(strip->row()->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(strip->row()->viewport()->rect().contains(shown)) << shown.x() << " " << strip->row()->viewport()->width();

    // The menu turns off what the answer makes pointless.
    std::unique_ptr<QMenu> menu(strip->menuFor(homeClip(3).id()));
    ASSERT_TRUE(menu);
    // Collects the disabled entries. The clip has no answer yet, so clearing one is the only
    // choice without a point; separators are left out of the list.
    QStringList off;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && !action->isEnabled()) off << action->text();
    EXPECT_EQ(off, QStringList{"Clear Answer"});
}

TEST_F(HomeViewTest, StripWidthsGiveColumnsAndTileWidths) {
    showFinds(5);
    // The strip stands alone here, so its width is exactly what the test gives it, with no column
    // or margins around it.
    NewFinds strip(*model, [this](const Clip& clip) { return askPicture(clip); });
    EXPECT_EQ(strip.columns(), 4) << "1000 px until measured";
    strip.show();
    struct Case {
        int width;
        int columns;
        int tile;
    } cases[] = {{403, 1, 403}, {404, 2, 196}, {1000, 4, 241}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        strip.resize(c.width, 400);
        settle();
        EXPECT_EQ(strip.columns(), c.columns);
        EXPECT_EQ(strip.tile(homeClip(0).id())->width(), c.tile);
        // Five finds don't fit into one, two or four columns, so the note is due at each of these
        // widths.
        EXPECT_EQ(strip.countNote()->isVisible(), c.columns < 5);
    }
}

TEST_F(HomeViewTest, APictureAnsweredAfterItsTileWentChangesNothing) {
    settledLibrary();
    showFinds(2);
    auto view = makeView();
    ASSERT_FALSE(asked.empty());
    // The state is held on to from here, as the image is delivered into it after its tile has
    // gone.
    const auto state = asked.front().second;
    // Only the strip's list changes: clip 0 drops out and clip 1 stays, so there is still a tile
    // that a late picture could wrongly reach.
    writeField(model->latestFinds).set(QList<Clip>{homeClip(1)});
    settle();
    EXPECT_FALSE(view->strip()->tile(homeClip(0).id()));
    {
        // The flag belongs to the shared state, so it is read under the state's lock. The inner
        // block lets go of the lock before deliver() is given the same state.
        std::lock_guard lock(state->lock);
        EXPECT_TRUE(state->dropped) << "a tile that goes gives up its picture";
    }
    QImage image(32, 18, QImage::Format_RGB32);
    image.fill(Qt::red);
    PictureTicket::deliver(state, image);
    settle();
    // The remaining tile has its own request, which nobody answered, so an image here could only
    // be the one meant for clip 0.
    EXPECT_FALSE(view->strip()->tile(homeClip(1).id())->picture()->image());
}

TEST_F(HomeViewTest, EachWatchedFieldRefreshesOnceAndOthersNever) {
    settledLibrary();
    auto view = makeView();
    struct Case {
        const char* what;
        // The changes run in order on one view and build on each other. The first one modifies the
        // sources without altering them, and that still counts as a write and refreshes once.
        std::function<void()> change;
        int refreshes;
    } cases[] = {
        {"sources", [&] { writeField(model->sources).modify([](auto&) {}); }, 1},
        {"counts", [&] { writeField(model->counts).modify([](IndexTotals& t) { t.videos += 1; }); }, 1},
        {"last scan", [&] { writeField(model->lastScanLine).set(QStringLiteral("now")); }, 1},
        {"new since", [&] { writeField(model->newSince).set(5.0); }, 1},
        {"two changes in one turn",
         [&] {
             // Both values differ from those the cases before left behind, so each write would be
             // worth a refresh by itself. With no settle() between them the two share one.
             writeField(model->newSince).set(6.0);
             writeField(model->lastScanLine).set(QStringLiteral("later"));
         },
         1},
        {"the search text", [&] { writeField(model->searchText).set(QStringLiteral("x")); }, 0},
        {"the selected song", [&] { writeField(model->selectedSongID).set(QStringLiteral("s")); }, 0},
        {"a setting nobody reads here", [&] { kit.settings->set("scanLanes", qint64(3)); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count is taken anew for each case, so only the refreshes of this change are
        // compared.
        const int before = view->binding()->refreshes();
        c.change();
        settle();
        EXPECT_EQ(view->binding()->refreshes() - before, c.refreshes);
    }
}

TEST_F(HomeViewTest, DropboxIsReadOnArrival) {
    kit.services.dropbox = std::make_shared<AvailableHomeDropbox>();
    // The port is changed in the services first and the model is then built from them, replacing
    // the one the fixture made.
    model = std::make_unique<AppModel>(kit.services);
    // The second visit shows that each arrival starts a read of its own, not just the first one
    // after the model was made.
    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        // makeView() is not used because it settles, and the read might be finished before the
        // check below could see it under way.
        auto view = std::make_unique<HomeView>(*model);
        EXPECT_FALSE(view->dropboxRefresh().isFinished()) << "arriving starts the read";
        // The view goes while its read may still be running, and settle() then lets the rest of
        // that work come in with no view left to receive it.
        view.reset();
        settle();
    }

    // Without Dropbox on this system there is nothing to read.
    kit.services.dropbox = std::make_shared<UnavailableDropbox>();
    model = std::make_unique<AppModel>(kit.services);
    HomeView without(*model);
    // Checked without a settle(), so the read was never started rather than started and quickly
    // over.
    EXPECT_TRUE(without.dropboxRefresh().isFinished());
}

// The same builders feed `sonark-tool home --json`: every text and verb of
// the lines the cards show is on the screen.
TEST_F(HomeViewTest, EveryShownLineOfTheCardsIsOnScreen) {
    settledLibrary();
    showFinds(2);
    // Built from the same model, after its last write and before the view opens, so the cards and
    // the screen describe the same state.
    const HomeCards::Cards cards = HomeCards::build(model->homeInputs(false));
    auto view = makeView(1240, 1400);
    const QStringList seen = visibleTexts(*view);
    // The text of a line must always be there, but a verb or a detail is looked for only when the
    // line has one.
    const auto expectLine = [&](const Line& line, const char* card) {
        EXPECT_TRUE(seen.contains(line.text)) << card << ": " << line.text.toStdString();
        if (line.verb) {
            EXPECT_TRUE(seen.contains(*line.verb)) << card << ": " << line.verb->toStdString();
        }
        if (line.detail) {
            EXPECT_TRUE(seen.contains(*line.detail)) << card << ": " << line.detail->toStdString();
        }
    };
    EXPECT_EQ(view->header()->totals().size(), cards.totals.size());
    for (qsizetype i = 0; i < cards.totals.size(); ++i)
        EXPECT_EQ(view->header()->totals()[i]->text(), cards.totals[i].text);
    // The lines pass through the row builders first, because a card may show fewer lines than it
    // is given. What is folded away is then not expected on screen, and the row that stands for it
    // is.
    for (const Line& line : homeview::needsYouRows(cards.needsYou, false, true).rows) expectLine(line, "needs you");
    for (const Line& line : homeview::sourceRows(cards.sources, true).rows) expectLine(line, "sources");
    for (const Line& line : cards.actions) {
        // Stops here if an action has no tile, since the next check reads the tile through this
        // pointer.
        ASSERT_TRUE(view->actions()->tile(line.id)) << line.id.toStdString();
        EXPECT_EQ(view->actions()->tile(line.id)->text(), line.text);
    }
    expectTexts(*view, {cards.scanning.headline});
}

}  // namespace home_view_test
}  // namespace sonark
