/*
 * Checks the functions that turn home-screen data into what is drawn: folded line lists, tiles,
 * bars, labels, set-up steps and the strip of finds. The tests mostly walk a table of cases, build
 * an input with numberedLines or stripClip or in place, and compare the returned value, so no
 * window is opened here. Size checks use ASSERT, which ends the test at once, so a wrong count
 * stops it before a row is indexed. In the tables of folded lists, a null text means that no fold
 * row is expected.
 */
#include "screens/home/logic/FindStrip.h"
#include "screens/home/logic/HomeShown.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sonark {
namespace home_shown_test {

using HomeCards::Line;
using HomeCards::Link;
using Kind = HomeCards::Link::Kind;
using namespace homeview;

// Ids run from l0 to l(n-1) in input order, so a test can tell from the ids alone which lines were
// kept and in what order. Zero gives an empty list. The lines share one link, and the default one
// does not connect Dropbox, so Dropbox being unavailable leaves such lines as they are.
QList<Line> numberedLines(int n, Link link = Link::to(QStringLiteral("footage"))) {
    QList<Line> lines;
    for (int i = 0; i < n; ++i) {
        Line line;
        line.id = QStringLiteral("l%1").arg(i);
        line.text = QStringLiteral("Line %1").arg(i);
        line.verb = QStringLiteral("Open");
        line.link = link;
        lines << line;
    }
    return lines;
}

// Reads only the rows, so an expected list can be built with its other two fields left empty or
// false.
QStringList idsOf(const ListRows& rows) {
    QStringList ids;
    for (const Line& line : rows.rows) ids << line.id;
    return ids;
}

// A screen link is described by its screen's title, which can differ from its stored name: catalog
// reads as Tracks. Names without a title here, such as found and new, and links of another kind
// fall back to "Opens it".
TEST(HomeShown, TotalsNameWhatTheyOpen) {
    struct Case {
        Link link;
        const char* hint;
    } cases[] = {
        {Link::to("catalog"), "Opens Tracks"},
        {Link::to("footage"), "Opens Footage"},
        {Link::to("dropbox"), "Opens Dropbox"},
        {Link::to("folders"), "Opens Folders on this computer"},
        {Link::to("photos"), "Opens Photos"},
        {Link::to("links"), "Opens Dropbox links"},
        {Link::to("releases"), "Opens Releases"},
        {Link::to("found"), "Opens it"},
        {Link::to("new"), "Opens it"},
        {Link::of(Kind::scanNow), "Opens it"},
        // A suggestions link carries no screen name, whatever is stored in it.
        {Link::suggestions(QStringLiteral("catalog")), "Opens it"},
    };
    for (const Case& c : cases) EXPECT_EQ(openHint(c.link), QString::fromUtf8(c.hint)) << c.hint;
}

// Up to six lines are shown whole. From seven on, the first five stay and a sixth row counts the
// others: 7 lines give 5 and "And 2 more", 1200 give 5 and "And 1195 more". The folded list is
// therefore six rows long whatever the input, and its count starts at 2. Once unfolded, nine lines
// give nine rows and the folded flag is false.
TEST(HomeShown, NeedsYouFoldsFromSevenLinesAndUnfoldsOnAsk) {
    struct Case {
        int lines;
        bool unfolded;
        int rows;
        const char* more;  // the last row's text when folded
    } cases[] = {
        {0, false, 0, nullptr},   {1, false, 1, nullptr},      {6, false, 6, nullptr},
        {7, false, 6, "And 2 more"}, {9, false, 6, "And 4 more"}, {9, true, 9, nullptr},
        {1200, false, 6, "And 1195 more"},  // plain digits, no grouping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << (c.unfolded ? " unfolded" : ""));
        // The last argument says that Dropbox is available. It stays true here so that only
        // folding can change the rows.
        const ListRows shown = needsYouRows(numberedLines(c.lines), c.unfolded, true);
        ASSERT_EQ(shown.rows.size(), c.rows);
        // The pressable list runs parallel to the rows, with an entry for the fold row too, so one
        // index serves both.
        ASSERT_EQ(shown.pressable.size(), c.rows);
        EXPECT_EQ(shown.folded, c.more != nullptr);
        if (!c.more) {
            EXPECT_EQ(idsOf(shown), idsOf({numberedLines(c.lines), {}, false}));
            continue;
        }
        // Five lines in order, then the count of every line left out.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(shown.rows[i].id, QStringLiteral("l%1").arg(i));
        const Line& more = shown.rows.last();
        // The fold row has an id of its own, so it cannot be mistaken for one of the numbered
        // lines.
        EXPECT_EQ(more.id, QString::fromLatin1(moreID));
        EXPECT_EQ(more.text, QString::fromUtf8(c.more));
        EXPECT_EQ(more.verb, QStringLiteral("Show"));
        EXPECT_FALSE(more.verb2);
    }
}

// Here six lines stay and the fold row is added as a seventh, so 7 lines still make 7 rows, the
// last reading "And 1 more", and 20 lines leave 14 to count. There is no unfolded argument as in
// needsYouRows: the fold row leads to the footage screen instead.
TEST(HomeShown, SourcesKeepSixRowsAndSendTheRestToFootage) {
    struct Case {
        int lines;
        int rows;
        const char* more;
    } cases[] = {{0, 0, nullptr}, {6, 6, nullptr}, {7, 7, "And 1 more"}, {20, 7, "And 14 more"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The input lines carry an addFootage link, not the default one. The default already leads
        // to footage, so the link check on the fold row below would also pass if the link were
        // merely copied from a line.
        const ListRows shown = sourceRows(numberedLines(c.lines, Link::of(Kind::addFootage)), true);
        ASSERT_EQ(shown.rows.size(), c.rows);
        EXPECT_EQ(shown.folded, c.more != nullptr);
        if (!c.more) continue;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(shown.rows[i].id, QStringLiteral("l%1").arg(i));
        const Line& more = shown.rows.last();
        EXPECT_EQ(more.text, QString::fromUtf8(c.more));
        EXPECT_EQ(more.verb, QStringLiteral("Footage"));
        EXPECT_EQ(more.link, Link::to(QStringLiteral("footage")));
    }
}

// The same two lines go through with Dropbox available and without it. Only the connecting line
// may change: it loses its verb and its press, but keeps its text and detail, so the user still
// reads why the videos wait.
TEST(HomeShown, WithoutDropboxItsVerbsGoAndTheLineCannotBePressed) {
    Line connect;
    connect.id = QStringLiteral("connect");
    connect.text = QStringLiteral("3 videos wait for Dropbox");
    connect.detail = QStringLiteral("Dropbox isn't connected");
    connect.verb = QStringLiteral("Connect");
    connect.link = Link::of(Kind::connectDropbox);
    Line other = numberedLines(1).first();

    for (bool available : {true, false}) {
        SCOPED_TRACE(available);
        const ListRows shown = needsYouRows({connect, other}, false, available);
        ASSERT_EQ(shown.rows.size(), 2);
        EXPECT_EQ(shown.rows[0].text, connect.text);
        EXPECT_EQ(shown.rows[0].detail, connect.detail);
        // The verb is an optional, and without Dropbox it is absent rather than an empty string.
        EXPECT_EQ(shown.rows[0].verb.has_value(), available);
        EXPECT_EQ(shown.pressable[0], available);
        // Lines that do not connect Dropbox are untouched.
        EXPECT_EQ(shown.rows[1], other);
        EXPECT_TRUE(shown.pressable[1]);
    }
}

// The symbol comes from the link's kind, and links with no symbol of their own, such as scanNow or
// a plain screen link, get "plus". Only report and exportClips wait for finds, so those two tiles
// are disabled until there is one, while the others are enabled either way.
TEST(HomeShown, TilesPickTheirSymbolAndWaitForTheFirstFind) {
    struct Case {
        Link link;
        const char* symbol;
        bool needsFinds;
    } cases[] = {
        {Link::of(Kind::connectDropbox), "shippingbox", false}, {Link::of(Kind::addTracks), "music.note.list", false},
        {Link::of(Kind::addFootage), "folder.badge.plus", false}, {Link::of(Kind::addPhotos), "photo.stack", false},
        {Link::of(Kind::addDropbox), "shippingbox", false},     {Link::of(Kind::addLink), "link", false},
        {Link::of(Kind::report), "tablecells", true},           {Link::of(Kind::exportClips), "square.and.arrow.up", true},
        {Link::of(Kind::scanNow), "plus", false},                {Link::to("catalog"), "plus", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        Line line = numberedLines(1, c.link).first();
        // A detail with a non-ASCII character shows that the text reaches the tile unchanged.
        line.detail = QStringLiteral("⌘R");
        for (bool finds : {false, true}) {
            const QList<Tile> tiles = actionTiles({line}, finds);
            ASSERT_EQ(tiles.size(), 1);
            EXPECT_EQ(tiles[0].symbol, QString::fromLatin1(c.symbol));
            EXPECT_EQ(tiles[0].enabled, finds || !c.needsFinds);
            EXPECT_EQ(tiles[0].detail, line.detail);
            EXPECT_EQ(tiles[0].link, c.link);
        }
    }
}

// The fill is the fraction, held between 0 and 1, times the width, and never less than the given
// least. So 0.25 of 150 gives 37.5, while 0.01 of 200 would be 2 and is raised to 4. NaN counts as
// 0. The least wins even over the width: a bar 0 wide still answers 4.
TEST(HomeShown, BarsFillTheirShareButNeverVanish) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double fraction;
        double width;
        double least;
        double fill;
    } cases[] = {
        {0, 200, laneLeast, 4},     {0.5, 200, laneLeast, 100}, {1, 200, laneLeast, 200},
        {1.3, 200, laneLeast, 200}, {-0.2, 200, laneLeast, 4},  {nan, 200, laneLeast, 4},
        {0.01, 200, laneLeast, 4},  {0.25, 150, inHandLeast, 37.5}, {0, 150, inHandLeast, 3},
        {0.5, 0, laneLeast, 4},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(barFill(c.fraction, c.width, c.least), c.fill) << c.fraction;
}

// Percents are cut off, not rounded: 0.427 reads 42 and 0.999 reads 99, so "100 percent" appears
// only when the lane is really full. NaN reads as 0 percent.
TEST(HomeShown, LanesReadAsWholePercents) {
    struct Case {
        double fraction;
        const char* value;
    } cases[] = {{0.427, "42 percent"}, {0, "0 percent"}, {0.999, "99 percent"}, {1, "100 percent"},
                 {std::numeric_limits<double>::quiet_NaN(), "0 percent"}};
    for (const Case& c : cases) EXPECT_EQ(laneValue(c.fraction), QString::fromLatin1(c.value));
    // The lane is filled by position. Its label joins the title, the count and the time left, and
    // uses neither the first field nor the fraction.
    HomeCards::Lane lane{QStringLiteral("local"), QStringLiteral("This computer"), QStringLiteral("120 of 300"),
                         QStringLiteral("2 m left"), 0.4, false};
    EXPECT_EQ(laneLabel(lane), QStringLiteral("This computer: 120 of 300, 2 m left"));
}

// Without a fraction, progress is the number of meter samples out of 32, capped at 1: 8 samples
// give 0.25 and 50 give 1. A fraction that is present wins even when it is 0.0, so the choice must
// test whether there is a value, not whether it is nonzero.
TEST(HomeShown, InHandProgressIsTheFractionElseTheMeter) {
    ScanProgress::Item item;
    struct Case {
        std::optional<double> fraction;
        int samples;
        double progress;
    } cases[] = {{std::nullopt, 0, 0}, {std::nullopt, 8, 0.25}, {std::nullopt, 32, 1}, {std::nullopt, 50, 1},
                 {0.6, 8, 0.6}, {0.0, 32, 0}};
    for (const Case& c : cases) {
        item.fraction = c.fraction;
        // Every sample has the same level, so the expected differences can come only from how many
        // there are.
        item.meter = QList<float>(c.samples, 0.5f);
        EXPECT_DOUBLE_EQ(inHandProgress(item), c.progress) << c.samples;
    }
}

// Seven items go in and the first four come out, in order, both as rows and in the spoken label.
// The list depends on the card running, while the last argument, whether a job runs, decides about
// the first button.
TEST(HomeShown, ScanningShowsFourInHandOnlyWhileRunningAndHoldsScanNowDuringAJob) {
    QList<ScanProgress::Item> items;
    for (const char* name : {"a.mov", "b.mov", "c.mov", "d.mov", "e.mov", "f.mov", "g.mov"}) {
        ScanProgress::Item item;
        item.id = QString::fromLatin1(name);
        item.name = QString::fromLatin1(name);
        items << item;
    }
    HomeCards::Scanning card;
    card.running = true;
    Line pause;
    pause.text = QStringLiteral("Pause");
    pause.link = Link::of(Kind::pause);
    card.buttons = {pause};

    // Pause comes first here, so the button stays enabled although a job is running.
    ScanningShown shown = scanningShown(card, items, true);
    ASSERT_EQ(shown.inHand.size(), 4);
    EXPECT_EQ(shown.inHandLabel, QStringLiteral("In hand: a.mov, b.mov, c.mov, d.mov"));
    EXPECT_TRUE(shown.firstEnabled);

    card.running = false;
    // The items are still passed in. Once the card is not running, both the list and its label
    // must be empty, so no bare "In hand:" is left over.
    shown = scanningShown(card, items, false);
    EXPECT_TRUE(shown.inHand.isEmpty());
    EXPECT_TRUE(shown.inHandLabel.isEmpty());

    // The first button waits only when it asks for a scan while a job runs.
    Line scan;
    scan.text = QStringLiteral("Scan Now");
    scan.link = Link::of(Kind::scanNow);
    card.buttons = {scan, pause};
    EXPECT_FALSE(scanningShown(card, {}, true).firstEnabled);
    EXPECT_TRUE(scanningShown(card, {}, false).firstEnabled);
    // The same two buttons in the other order: scanNow in second place does not disable the first
    // button, even during a job.
    card.buttons = {pause, scan};
    EXPECT_TRUE(scanningShown(card, {}, true).firstEnabled);
}

// Two conditions must hold together: a last scan is known and a job is running. Each is tried
// alone first and must give no line. The footer puts "Last scan " before the stored text, so that
// text must not repeat those words.
TEST(HomeShown, FooterIsTheLastScanOnlyWhileAJobRuns) {
    HomeCards::Inputs inputs = HomeCards::Inputs::empty();
    EXPECT_FALSE(footerLine(inputs, true));
    inputs.lastScanLine = QStringLiteral("today at 9:41 AM");
    EXPECT_FALSE(footerLine(inputs, false));
    const std::optional<Line> footer = footerLine(inputs, true);
    // Stops the test when there is no footer, because the lines below dereference the optional.
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->id, QStringLiteral("last"));
    EXPECT_EQ(footer->text, QStringLiteral("Last scan today at 9:41 AM"));
    EXPECT_EQ(footer->verb, QStringLiteral("Open"));
    EXPECT_EQ(footer->link, Link::to(QStringLiteral("scan")));
}

// State decides the disc, the label's ending and the opacity. A done step has an empty disc text
// and ", done" in its label, the other two show the number, and only a next step is dimmed, to
// 0.75. The first button is primary when the step is the current one or when that button opens the
// first find. The second never is: in {add, open} the opening button sits second and stays plain.
TEST(HomeShown, StepsDrawTheirStateAndJournalTheSetUpButtons) {
    using State = HomeCards::Path::State;
    HomeCards::Path::Step step;
    step.number = 3;
    step.title = QStringLiteral("Scan your footage");
    Line open;
    open.link = Link::of(Kind::openFirstFind);
    Line add;
    add.link = Link::of(Kind::addFootage);

    struct Case {
        State state;
        QList<Line> buttons;
        Disc disc;
        bool firstPrimary;
        bool secondPrimary;
        const char* label;
        double opacity;
    } cases[] = {
        {State::done, {add, open}, {Disc::Fill::good, true, {}}, false, false, "Step 3: Scan your footage, done", 1},
        {State::now, {add, open}, {Disc::Fill::brand, false, "3"}, true, false, "Step 3: Scan your footage", 1},
        {State::next, {add, open}, {Disc::Fill::hover, false, "3"}, false, false, "Step 3: Scan your footage", 0.75},
        // Opening the first find is primary in first place, whatever the state.
        {State::next, {open, add}, {Disc::Fill::hover, false, "3"}, true, false, "Step 3: Scan your footage", 0.75},
        {State::done, {open}, {Disc::Fill::good, true, {}}, true, false, "Step 3: Scan your footage, done", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One step is reused for the whole table, so both fields that vary must be set again for
        // each case.
        step.state = c.state;
        step.buttons = c.buttons;
        EXPECT_EQ(discOf(step), c.disc);
        EXPECT_EQ(primaryButton(step, 0), c.firstPrimary);
        // The last case has a single button, so index 1 lies past the end of the list.
        // primaryButton must answer false there rather than read that button.
        EXPECT_EQ(primaryButton(step, 1), c.secondPrimary);
        EXPECT_EQ(stepLabel(step), QString::fromUtf8(c.label));
        EXPECT_DOUBLE_EQ(stepOpacity(c.state), c.opacity);
    }

    // Only links that connect or add a source give an event. Connecting and adding Dropbox share
    // the name "dropbox", and the step number passed in comes back in the event. Scanning, opening
    // the first find, screens and suggestions give none.
    struct Event {
        Link link;
        std::optional<StartEvent> event;
    } events[] = {
        {Link::of(Kind::connectDropbox), StartEvent{"dropbox", 2}}, {Link::of(Kind::addDropbox), StartEvent{"dropbox", 2}},
        {Link::of(Kind::addTracks), StartEvent{"tracks", 2}},       {Link::of(Kind::addFootage), StartEvent{"footage", 2}},
        {Link::of(Kind::addPhotos), StartEvent{"photos", 2}},       {Link::to("catalog"), std::nullopt},
        {Link::of(Kind::scanNow), std::nullopt},                    {Link::of(Kind::openFirstFind), std::nullopt},
        {Link::suggestions(std::nullopt), std::nullopt},
    };
    for (const Event& e : events) EXPECT_EQ(startEvent(e.link, 2), e.event) << e.link.name().toStdString();
}

// --- The strip -----------------------------------------------------------------

Clip stripClip(double start, double duration, qint64 windows, qint64 family = 0) {
    // Fields not set here, such as the creation time, state and title, keep their defaults. Tests
    // that depend on them set them on the returned clip.
    Clip clip;
    clip.videoID = QStringLiteral("v");
    clip.trackID = QStringLiteral("t");
    clip.clipStart = start;
    clip.duration = duration;
    clip.windows = windows;
    clip.familyWindows = family;
    return clip;
}

// A tile is at least 196 wide with 12 between tiles, so a second column needs 196 + 12 + 196 =
// 404, and 403 still gives one. The tiles then share what the gaps leave: at 1000, four columns
// have three gaps, and (1000 - 36) / 4 = 241. A zero or negative width still counts as one column,
// which keeps the division valid, with a tile 0 wide.
TEST(FindStripShown, ColumnsAndTileWidthsFollowTheWidth) {
    struct Case {
        double width;
        int columns;
        double tile;
    } cases[] = {{0, 1, 0}, {-5, 1, 0}, {150, 1, 150}, {403, 1, 403}, {404, 2, 196}, {1000, 4, 241}, {1240, 6, 1180.0 / 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(stripColumns(c.width), c.columns);
        EXPECT_NEAR(tileWidth(c.width, stripColumns(c.width)), c.tile, 1e-9);
    }
}

// A tile already fully in view leaves the offset alone, touching edges included. Otherwise the
// nearer edge is aligned: a tile from 506 to 747 needs 747 - 500 = 247. A tile wider than the view
// cannot fit, so its middle is shown: 1000 + (700 - 500) / 2 = 1100.
TEST(FindStripShown, ScrollingToATileMovesTheLeast) {
    // A view 500 wide over tiles 241 wide with 12 between them.
    struct Case {
        const char* what;
        int offset, left, width, to;
    } cases[] = {
        {"in view", 0, 253, 241, 0},
        {"past the right edge: its right edge to the view's", 0, 506, 241, 247},
        {"before the left edge: its left edge to the view's", 600, 506, 241, 506},
        {"partly cut on the left", 300, 253, 241, 253},
        {"touching the right edge exactly", 6, 265, 241, 6},
        {"wider than the view: centred", 0, 1000, 700, 1100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scrollToShow(c.offset, 500, c.left, c.width), c.to);
    }
}

// The first number is the count of finds and the second is how many fit side by side. Equal
// numbers give no note, since there is nothing to swipe to.
TEST(FindStripShown, CountNoteOnlyWhenTheFindsOverflow) {
    EXPECT_FALSE(countNote(4, 4));
    EXPECT_FALSE(countNote(0, 1));
    EXPECT_EQ(countNote(5, 4), QStringLiteral("5 newest \u00B7 swipe for more"));
    EXPECT_EQ(countNote(12, 4), QStringLiteral("12 newest \u00B7 swipe for more"));
    EXPECT_NE(stripEmptyText(true), stripEmptyText(false));
}

// The boundary is inclusive: a clip made at 1000 is new since 1000 but not since 1000.5. With no
// moment to compare against, the clip counts as new.
TEST(FindStripShown, NewFromTheMomentOn) {
    Clip clip;
    clip.createdAt = 1000;
    EXPECT_TRUE(isNew(clip, std::nullopt));
    EXPECT_TRUE(isNew(clip, 1000.0));
    EXPECT_TRUE(isNew(clip, 999.0));
    EXPECT_FALSE(isNew(clip, 1000.5));
}

TEST(FindStripShown, TileLabelReadsTheFind) {
    // Fixes the default locale so that text formatted with it does not depend on the machine's own
    // settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Clip clip = stripClip(65, 300, 4);
    clip.title = QStringLiteral("Night Drive");
    clip.artist = QStringLiteral("Mara Vent");
    clip.fileName = QStringLiteral("beach.mov");
    EXPECT_EQ(tileLabel(clip, true), QStringLiteral("Night Drive by Mara Vent, heard at 1:05 in beach.mov, Strong, new"));
    // A rejected find keeps its tier word and gains the answer at the end. A confirmed one, below,
    // has its tier word replaced by "Confirmed" as well.
    clip.state = ClipState::rejected;
    EXPECT_EQ(tileLabel(clip, false),
              QStringLiteral("Night Drive by Mara Vent, heard at 1:05 in beach.mov, Strong, answered not it"));
    clip.state = ClipState::confirmed;
    EXPECT_TRUE(tileLabel(clip, false).endsWith(QStringLiteral(", Confirmed, answered yes")));
}

// The count is the larger of the clip's and its family's windows, at least 1. The first window is
// worth 12 seconds and each further one 6, so five give 12 + 4 * 6 = 36. The span is the duration,
// or start + 1 if that is longer: a start of 119.5 in 120 gives 120.5. The heard stretch is scaled
// to the width, cut at the bar's end, then raised to at least 3. With nothing known, 12 seconds
// over a span of 1 fill the whole bar.
TEST(FindStripShown, WhereBarPlacesTheMomentAndItsHeardStretch) {
    struct Case {
        const char* what;
        double start, duration;
        qint64 windows, family;
        double width;
        double heardSeconds, span, startFraction;
        double heardX, heardWidth;
    } cases[] = {
        {"nothing known", 0, 0, 0, 0, 100, 12, 1, 0, 0, 100},
        {"one window", 0, 120, 1, 0, 120, 12, 120, 0, 0, 12},
        {"five windows", 0, 120, 5, 0, 120, 36, 120, 0, 0, 36},
        {"the family's count when larger", 0, 120, 2, 5, 120, 36, 120, 0, 0, 36},
        {"cut at the end", 110, 120, 9, 0, 120, 60, 120, 110.0 / 120, 110, 10},
        {"never under 3", 119.5, 120, 9, 0, 120, 60, 120.5, 119.5 / 120.5, 120 * 119.5 / 120.5, 3},
        {"duration shorter than the start", 50, 10, 1, 0, 102, 12, 51, 50.0 / 51, 100, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WhereBar bar = whereBar(stripClip(c.start, c.duration, c.windows, c.family), c.width);
        EXPECT_DOUBLE_EQ(bar.heardSeconds, c.heardSeconds);
        EXPECT_DOUBLE_EQ(bar.span, c.span);
        EXPECT_DOUBLE_EQ(bar.startFraction, c.startFraction);
        // This holds because the span is at least a second longer than the start, which also rules
        // out dividing by zero.
        EXPECT_LT(bar.startFraction, 1);
        EXPECT_NEAR(bar.heard.x(), c.heardX, 1e-9);
        EXPECT_NEAR(bar.heard.width(), c.heardWidth, 1e-9);
        EXPECT_NEAR(bar.marker.center().x(), c.heardX, 1e-9);
        // The minimum width of 3 may push the stretch past the end. At x = 100 in a bar 102 wide,
        // it ends at 103.
        EXPECT_LE(bar.heard.right(), std::max(c.width, bar.heard.x() + 3) + 1e-9);
    }
}

// The menu keeps its five items in the same order for each state and only switches some off.
// Choosing a different track is off after a rejection, and clearing is off while there is no
// answer to clear.
TEST(FindStripShown, MenuTurnsOffWhatTheAnswerMakesPointless) {
    struct Case {
        ClipState state;
        bool different, clear;
    } cases[] = {{ClipState::open, true, false}, {ClipState::confirmed, true, true}, {ClipState::rejected, false, true}};
    for (const Case& c : cases) {
        const QList<MenuItem> menu = tileMenu(c.state);
        ASSERT_EQ(menu.size(), 5);
        EXPECT_EQ(menu[0], (MenuItem{"Yes, this track", true}));
        EXPECT_EQ(menu[1], (MenuItem{"Not it", true}));
        EXPECT_EQ(menu[2], (MenuItem{"Different Track\u2026", c.different}));
        EXPECT_EQ(menu[3], (MenuItem{"Clear Answer", c.clear}));
        EXPECT_EQ(menu[4], (MenuItem{"Open in Finds", true}));
    }
}

TEST(FindStripShown, KeysOnTheStrip) {
    using A = StripAction::Kind;
    const auto letter = [](const char* l) {
        StripKey press;
        // Qt's letter key codes run in order from Key_A, so the offset from 'a' finds the key: "d"
        // is 3 places on, Key_D. This needs a lowercase letter from a to z.
        press.key = Qt::Key_A + (l[0] - 'a');
        press.letter = QString::fromLatin1(l);
        return press;
    };
    // Takes the press by value and returns the changed copy, so each case starts from a fresh
    // press.
    const auto with = [](StripKey press, auto change) {
        change(press);
        return press;
    };
    const auto key = [](int k) {
        StripKey press;
        press.key = k;
        return press;
    };
    // Letters need a selection and act once per press: held down, or with ctrl, alt or meta, they
    // do nothing, while shift makes no difference. Space and return need a selection too. The
    // arrows differ: they move by -1 or 1 without a selection, so the keyboard can make the first
    // one, and they repeat while held. An empty action means the key is left alone.
    struct Case {
        const char* what;
        StripKey press;
        bool selection;
        StripAction action;
    } cases[] = {
        {"y", letter("y"), true, {A::answer, ClipState::confirmed}},
        {"p", letter("p"), true, {A::answer, ClipState::confirmed}},
        {"x", letter("x"), true, {A::answer, ClipState::rejected}},
        {"n", letter("n"), true, {A::answer, ClipState::rejected}},
        {"u", letter("u"), true, {A::answer, ClipState::open}},
        {"d", letter("d"), true, {A::different}},
        {"another letter", letter("q"), true, {}},
        {"shift y", with(letter("y"), [](StripKey& p) { p.shift = true; }), true, {A::answer, ClipState::confirmed}},
        {"ctrl y", with(letter("y"), [](StripKey& p) { p.ctrl = true; }), true, {}},
        {"alt y", with(letter("y"), [](StripKey& p) { p.alt = true; }), true, {}},
        {"meta y", with(letter("y"), [](StripKey& p) { p.meta = true; }), true, {}},
        {"held y", with(letter("y"), [](StripKey& p) { p.autoRepeat = true; }), true, {}},
        {"ctrl d", with(letter("d"), [](StripKey& p) { p.ctrl = true; }), true, {}},
        {"y without selection", letter("y"), false, {}},
        {"space", key(Qt::Key_Space), true, {A::open}},
        {"return", key(Qt::Key_Return), true, {A::open}},
        {"space without selection", key(Qt::Key_Space), false, {}},
        {"left", key(Qt::Key_Left), false, {A::move, ClipState::open, -1}},
        {"right", key(Qt::Key_Right), true, {A::move, ClipState::open, 1}},
        {"held right", with(key(Qt::Key_Right), [](StripKey& p) { p.autoRepeat = true; }), true, {A::move, ClipState::open, 1}},
        {"up", key(Qt::Key_Up), true, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decideStripKey(c.press, c.selection), c.action) << c.what;
}

// Both folder kinds share the film symbol; the three others have their own.
TEST(FindStripShown, PlaceholderByWhereTheFindLives) {
    EXPECT_EQ(placeholderSymbol(SourceRow::Kind::photos), QStringLiteral("photo"));
    EXPECT_EQ(placeholderSymbol(SourceRow::Kind::dropbox), QStringLiteral("shippingbox"));
    EXPECT_EQ(placeholderSymbol(SourceRow::Kind::dropboxLink), QStringLiteral("link"));
    EXPECT_EQ(placeholderSymbol(SourceRow::Kind::videoFolder), QStringLiteral("film"));
    EXPECT_EQ(placeholderSymbol(SourceRow::Kind::trackFolder), QStringLiteral("film"));
}

}  // namespace home_shown_test
}  // namespace sonark
