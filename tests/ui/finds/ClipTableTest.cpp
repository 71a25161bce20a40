/*
 * Checks the table of a song's finds and the moment panel against one shared model: wording,
 * choosing, scrolling, dragging, player loads and the line that reports a fetch. A test fills the
 * model through setSong, shows the widget, lets it settle and then reads both sides, because a
 * choice made in one has to appear in the other. File making goes to FakeHandoutRunner, where a
 * request waits until the test finishes, fails or cancels it. Counters for resets, sorts, scrolls
 * and picture requests let the tests show that needless work did not happen.
 */
#include "ui/ScreenKit.h"

#include "model/FieldWrites.h"
#include "model/exports/HandoutBoard.h"
#include "screens/finds/ClipTable.h"
#include "screens/finds/FindDetails.h"
#include "screens/finds/HandoutLine.h"
#include "screens/finds/HandoutMime.h"
#include "screens/finds/MomentPanel.h"
#include "screens/finds/logic/ClipRows.h"
#include "screens/finds/logic/CopiesTexts.h"
#include "screens/kit/Components.h"
#include "screens/kit/Theme.h"
#include "ui/finds/FakeHandoutRunner.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace sonark {
namespace clip_table_test {

// No pictures: every ticket is answered with none at once.
ThumbnailSource noPictures(int* asked = nullptr) {
    // The counter is captured by pointer, so it has to outlive the source; null turns the counting
    // off. The state is answered before the ticket is built, so nobody has to wait for a picture.
    return [asked](const Clip&) {
        if (asked) ++*asked;
        auto state = std::make_shared<PictureTicket::State>();
        PictureTicket::deliver(state, std::nullopt);
        return PictureTicket(state);
    };
}

ClipCopy copyAt(QString source, SourceRow::Kind kind, QString path, QString rel) {
    ClipCopy c;
    // Reads rel before it is moved into relPath below; after the move its content could not be
    // relied on.
    c.videoID = QStringLiteral("v-") + rel;
    c.sourceID = std::move(source);
    c.sourceKind = kind;
    c.sourcePath = std::move(path);
    c.relPath = std::move(rel);
    // Takes the part after the last slash: "Tour/a & b.mov" gives "a & b.mov", and a path without
    // a slash gives itself.
    c.fileName = c.relPath.section(u'/', -1);
    return c;
}

// The table knows the result as the video name plus "#t1". Where row numbers matter, the tests
// pass falling filmed values, because the table starts with the newest find on top.
Clip tableFind(QString video, double filmed, qint64 windows = 3, ClipState state = ClipState::open) {
    Clip c;
    c.videoID = video;
    c.trackID = QStringLiteral("t1");
    c.windows = windows;
    c.filmed = filmed;
    c.state = state;
    c.sourceID = QStringLiteral("shows");
    c.sourcePath = QStringLiteral("/footage/Shows");
    c.relPath = QStringLiteral("Tour/Day 2/") + video + QStringLiteral(".mov");
    c.fileName = video + QStringLiteral(".mov");
    c.title = QStringLiteral("Night Drive");
    c.artist = QStringLiteral("Ann");
    // 65 seconds is what the heard column words as 1:05.
    c.clipStart = 65;
    c.trackOffset = 30;
    c.duration = 200;
    return c;
}

SourceRow sourceOf(QString id, QString name, SourceRow::Kind kind) {
    SourceRow s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.kind = kind;
    return s;
}

class ClipTableTest : public test::ScreenTest {
protected:
    ClipTableTest() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Installed before a test builds its widgets, so the fetches they start reach the fake
        // runner.
        HandoutBoard::install(*model, fake->runner());
        writeField(model->sources)
            .set({sourceOf("shows", "Shows", SourceRow::Kind::videoFolder),
                  sourceOf("fest", "Festival", SourceRow::Kind::dropboxLink),
                  sourceOf("photos", "Photos", SourceRow::Kind::photos)});
        TrackRow ann;
        // The id that the moved find points at; with this track known, its tooltip can say "moved
        // to Ann – B".
        ann.id = QStringLiteral("t2");
        ann.title = QStringLiteral("B");
        ann.artist = QStringLiteral("Ann");
        writeField(model->tracks).set({ann});
        model->trackIndex = {{"t2", ann}};
    }
    // Ends the fetches a test left unanswered while the base fixture and its model are still
    // alive.
    ~ClipTableTest() override { fake->cancelAll(); }

    // Replaces the whole song list with one song. Calling it again with changed clips plays the
    // part of a reload, since the song keeps its id.
    void setSong(QList<Clip> clips, QStringList releases = {}) {
        SongGroup song;
        song.id = QStringLiteral("night");
        song.title = QStringLiteral("Night Drive");
        song.artist = QStringLiteral("Ann");
        song.trackIDs = {QStringLiteral("t1")};
        song.clips = std::move(clips);
        song.releases = std::move(releases);
        // Raised before the songs are written, so whoever hears of the new list already sees the
        // new generation.
        ++model->songsGen;
        writeField(model->songs).set({song});
        // Chosen last, when the list already contains the song.
        writeField(model->selectedSongID).set(QStringLiteral("night"));
    }
    // The library of the find kinds the table words apart.
    QList<Clip> fixtureFinds() {
        // Filmed falls from 500 to 100 through this list, so newest first keeps the order written
        // here, and "copies" is the 4th of 5.
        Clip made = tableFind("made", 500, 0);
        made.byPerson = true;
        Clip also = tableFind("also", 400);
        // Two further moments at 40 and 90 seconds: the table counts them as +2, the panel names
        // them 0:40 and 1:30.
        also.alsoHeard = {{40, 0, 1}, {90, 0, 2}};
        Clip moved = tableFind("moved", 300, 3, ClipState::rejected);
        moved.movedTo = QStringLiteral("t2");
        Clip copies = tableFind("copies", 200);
        // Two copies have a path on disk. The one in Photos has none, so the panel's menu cannot
        // offer a file for it.
        copies.copies = {copyAt("shows", SourceRow::Kind::videoFolder, "/footage/Shows", "Tour/Day 2/copies.mov"),
                         copyAt("shows", SourceRow::Kind::videoFolder, "/footage/Shows", "Tour/a & b.mov"),
                         copyAt("photos", SourceRow::Kind::photos, "", "copies.mov")};
        Clip link = tableFind("link", 100);
        link.sourceID = QStringLiteral("fest");
        link.sourceKind = SourceRow::Kind::dropboxLink;
        link.relPath = QStringLiteral("link.mov");
        return {made, also, moved, copies, link};
    }
    std::unique_ptr<QWidget> tableWindow(ClipTable*& table, int width = 900, int height = 360) {
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window owns the table and the caller owns the window, so the pointer handed back
        // through the reference is valid only while the returned window is kept.
        table = new ClipTable(*model, window.get(), noPictures(&asked));
        layout->addWidget(table);
        window->resize(width, height);
        window->show();
        settle();
        return window;
    }
    int rowOf(ClipTable& table, const QString& video) {
        // Row ids join video and track with "#". A find that is not in the table gives -1.
        return table.rowsModel()->rowOf(video + QStringLiteral("#t1")).value_or(-1);
    }
    QString cell(ClipTable& table, const QString& video, int column, int role = Qt::DisplayRole) {
        return table.rowsModel()->index(rowOf(table, video), column).data(role).toString();
    }
    void clickRow(ClipTable& table, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // visualRect answers in viewport coordinates, so the click goes to the viewport and not to
        // the table. The row has to be scrolled into view for the click to hit it.
        const QRect r = table.visualRect(table.rowsModel()->index(row, ClipRows::filmed));
        QTest::mouseClick(table.viewport(), Qt::LeftButton, modifiers, r.center());
        settle();
    }
    int selectCalls() const { return selects; }

    std::shared_ptr<test::FakeHandoutRunner> fake = std::make_shared<test::FakeHandoutRunner>();
    // Counts the picture requests of the tables made by tableWindow.
    int asked = 0;
    // Stays 0 until a test connects it to the model's changed signal.
    int selects = 0;
};

TEST_F(ClipTableTest, CellsWordTheFindKindsApart) {
    setSong(fixtureFinds());
    ClipTable* table = nullptr;
    auto window = tableWindow(table);
    using namespace ClipRows;
    // Made by the user, never heard: dashes, a pill without seconds.
    EXPECT_EQ(cell(*table, "made", heard), "1:05 → –");
    EXPECT_EQ(cell(*table, "made", played), "–");
    EXPECT_EQ(cell(*table, "made", played, Qt::ToolTipRole), "Not heard by Sonark yet");
    EXPECT_FALSE(table->rowsModel()->cells(rowOf(*table, "made")).windows.has_value());
    EXPECT_EQ(cell(*table, "also", also), "+2");
    EXPECT_EQ(cell(*table, "made", also), "");
    EXPECT_EQ(cell(*table, "made", also, Qt::ToolTipRole), "Heard in one place in the video");
    // Rejected and moved at once: the cell names the track the find went to besides the "Not it".
    EXPECT_EQ(cell(*table, "moved", answer, Qt::ToolTipRole), "Not it · moved to Ann – B");
    EXPECT_EQ(table->rowsModel()->cells(rowOf(*table, "moved")).answerSymbol, "arrow.turn.down.right");
    // The count is followed by the find's own source and folder; the places of the other copies
    // are not listed here.
    EXPECT_EQ(table->rowsModel()->cells(rowOf(*table, "copies")).place, "3 copies · Shows / Tour/Day 2");
    const ClipRows::Cells link = table->rowsModel()->cells(rowOf(*table, "link"));
    // A find from a link has the name of its source where others have a folder.
    EXPECT_TRUE(link.placeIsLink);
    EXPECT_EQ(link.place, "Festival");
    EXPECT_EQ(link.placeTip, "via link · Festival");
    EXPECT_EQ(cell(*table, "also", played), "as released");
    checkPlainText(*window);
    expectTexts(*window, {"made.mov", "also.mov", "+2", "as released"});
    shot(*window, "finds", "table", "kinds");
    setLook(Look::dark);
    settle();
    shot(*window, "finds", "table", "kinds");
}

TEST_F(ClipTableTest, GesturesChooseOnceEachAndAModelChangeChoosesNothing) {
    QList<Clip> finds;
    for (int i = 0; i < 6; ++i) finds << tableFind(QStringLiteral("v%1").arg(i), 100 - i);
    setSong(finds);
    ClipTable* table = nullptr;
    auto window = tableWindow(table);
    // Counts each store of the chosen ids, so a gesture that stored twice would be noticed even
    // when the final set is right.
    QObject::connect(model.get(), &AppModel::changed, [this](AppField f) {
        if (f == AppField::selectedClipIDs) ++selects;
    });
    table->setFocus();

    clickRow(*table, 2);
    EXPECT_EQ(model->selectedClipIDs(), QSet<QString>{"v2#t1"});
    EXPECT_EQ(selects, 1);
    // Shift stretches the choice from row 2 to row 4, which makes three; Ctrl on row 0 then adds a
    // fourth.
    clickRow(*table, 4, Qt::ShiftModifier);
    EXPECT_EQ(model->selectedClipIDs().size(), 3);
    EXPECT_EQ(selects, 2);
    clickRow(*table, 0, Qt::ControlModifier);
    EXPECT_EQ(model->selectedClipIDs().size(), 4);
    EXPECT_EQ(selects, 3);
    // Down starts from the row clicked last, row 0, and replaces all four with row 1.
    QTest::keyClick(table, Qt::Key_Down);
    settle();
    EXPECT_EQ(model->selectedClipIDs(), QSet<QString>{"v1#t1"});
    EXPECT_EQ(selects, 4);
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    settle();
    EXPECT_EQ(model->selectedClipIDs().size(), 6);
    EXPECT_EQ(selects, 5);

    // The model's own change is shown, not chosen again.
    selects = 0;
    model->selectClips({"v3#t1"});
    settle();
    EXPECT_EQ(selects, 1);  // the model's own store, nothing more
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
    // Row 3 is v3: the row's own mark has to follow the model's choice along with Qt's selection.
    EXPECT_EQ(table->rowsModel()->cells(3).current, true);
}

TEST_F(ClipTableTest, SameRowsChangeDataWithoutAResetAndConfidenceSortsByBestWindows) {
    Clip family = tableFind("family", 10, 1);
    // One window of its own but nine in the family. Confidence goes by the better number, so the
    // order is family 9, five 5, one 1.
    family.familyWindows = 9;
    setSong({tableFind("five", 30, 5), family, tableFind("one", 20, 1)});
    ClipTable* table = nullptr;
    auto window = tableWindow(table);
    // Filling the table may reset it, so the count is noted afterwards and only a change from here
    // on matters.
    const int resets = table->rowsModel()->resets();
    // An answer changes a row's data only.
    QList<Clip> answered = model->songs()[0].clips;
    answered[0].state = ClipState::confirmed;
    setSong(answered);
    settle();
    EXPECT_EQ(table->rowsModel()->resets(), resets);
    EXPECT_EQ(cell(*table, "five", ClipRows::answer), "Yes");

    // Emitting the header's signal stands in for a click on it. The first one sorts the highest
    // confidence to the top, the second turns the order round.
    emit table->horizontalHeader()->sectionClicked(ClipRows::confidence);
    settle();
    QStringList order;
    for (const Clip& c : table->rowsModel()->rows()) order << c.videoID;
    EXPECT_EQ(order, (QStringList{"family", "five", "one"}));
    emit table->horizontalHeader()->sectionClicked(ClipRows::confidence);
    settle();
    EXPECT_EQ(table->rowsModel()->rows().first().videoID, "one");
}

TEST_F(ClipTableTest, FindsLeavingTheSongRemoveTheirRowsAndKeepTheChoice) {
    QList<Clip> finds;
    // Names are padded to two digits and filmed falls by one each, so v00 to v59 start in the rows
    // of the same number.
    for (int i = 0; i < 60; ++i) finds << tableFind(QStringLiteral("v%1").arg(i, 2, 10, QChar(u'0')), 1000 - i);
    setSong(finds);
    ClipTable* table = nullptr;
    auto window = tableWindow(table, 900, 300);
    model->selectClips({"v40#t1"});
    settle();
    const int resets = table->rowsModel()->resets();
    const int sorts = table->rowsModel()->sorts();
    const int scroll = table->verticalScrollBar()->value();
    // At the very top a jump could go unnoticed, so the view must have scrolled before the finds
    // leave.
    ASSERT_GT(scroll, 0);

    // Two finds answered on To Review leave the song; another one changes.
    QList<Clip> fewer = finds;
    // The higher index goes first, so that 3 still means v03. With v03 gone, index 10 of the rest
    // is v11.
    fewer.removeAt(45);
    fewer.removeAt(3);
    fewer[10].state = ClipState::confirmed;
    setSong(fewer);
    settle();
    EXPECT_EQ(table->rowsModel()->resets(), resets);
    EXPECT_EQ(table->rowsModel()->sorts(), sorts);
    ASSERT_EQ(table->rowsModel()->rowCount(), 58);
    // Only v03 stood above v40, so it moves up by one, from 40 to 39; v45 was below it.
    EXPECT_EQ(rowOf(*table, "v40"), 39);
    EXPECT_EQ(rowOf(*table, "v45"), -1);
    EXPECT_EQ(cell(*table, "v11", ClipRows::answer), "Yes");
    const QModelIndexList chosen = table->selectionModel()->selectedRows();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().row(), 39);
    EXPECT_EQ(model->selectedClipIDs(), QSet<QString>{"v40#t1"});
    // A row left above the view, so a shift of up to one row height is allowed.
    EXPECT_LE(std::abs(table->verticalScrollBar()->value() - scroll), ClipTable::rowHeight) << "the view did not jump";
}

TEST_F(ClipTableTest, TheMenuAndTheExportItemsChooseWithoutPlaying) {
    QList<Clip> finds;
    for (int i = 0; i < 4; ++i) finds << tableFind(QStringLiteral("v%1").arg(i), 100 - i);
    finds[1].copies = {copyAt("shows", SourceRow::Kind::videoFolder, "/footage/Shows", "a.mov"),
                       copyAt("shows", SourceRow::Kind::videoFolder, "/footage/Shows", "b.mov"),
                       copyAt("shows", SourceRow::Kind::videoFolder, "/footage/Shows", "c.mov")};
    setSong(finds);
    ClipTable* table = nullptr;
    auto window = tableWindow(table);
    model->selectClips({"v0#t1", "v1#t1", "v2#t1"});
    settle();
    QMenu menu;
    // v1 is among the three chosen finds, so the menu speaks for all of them.
    table->fillMenu(menu, QStringLiteral("v1#t1"));
    QStringList titles;
    for (QAction* a : menu.actions())
        if (!a->isSeparator()) titles << a->text();
    EXPECT_TRUE(titles.contains("These Are a Different Track…"));
    EXPECT_TRUE(titles.contains("Export 3 Clips…"));
    EXPECT_FALSE(titles.contains("Show All 3 Copies in the File Manager"));  // v0 decides, one copy
    QMenu one;
    // v3 is outside the choice, so this menu is for that single find and its item reads "Export
    // Clip…".
    table->fillMenu(one, QStringLiteral("v3#t1"));
    QMenu empty;
    // Without a find under the pointer the menu gets no items at all.
    table->fillMenu(empty, std::nullopt);
    EXPECT_TRUE(empty.isEmpty());
    // "Export Clip…" chooses the row and does not mark a pick to play.
    for (QAction* a : one.actions())
        if (a->text() == "Export Clip…") a->trigger();
    settle();
    EXPECT_EQ(model->selectedClipIDs(), QSet<QString>{"v3#t1"});
    EXPECT_FALSE(model->personPicked());
}

TEST_F(ClipTableTest, AFarRowIsCentredAShownOneStays) {
    QList<Clip> finds;
    // Three padded digits, so v000 to v199 stand in the rows of the same number.
    for (int i = 0; i < 200; ++i) finds << tableFind(QStringLiteral("v%1").arg(i, 3, 10, QChar(u'0')), 1000 - i);
    setSong(finds);
    ClipTable* table = nullptr;
    auto window = tableWindow(table, 900, 400);
    const int asked0 = asked;
    EXPECT_LT(asked0, 20) << "pictures only for the rows on screen";
    model->selectClips({"v002#t1"});
    settle();
    // v002 is already on screen, so choosing it must not move the view.
    EXPECT_EQ(table->scrolls(), 0);
    EXPECT_EQ(table->verticalScrollBar()->value(), 0);
    model->selectClips({"v150#t1"});
    settle();
    EXPECT_EQ(table->scrolls(), 1);
    const QRect row = table->visualRect(table->rowsModel()->index(150, 0));
    // The chosen row's middle may lie up to one row height from the middle of the viewport.
    EXPECT_NEAR(row.center().y(), table->viewport()->height() / 2, ClipTable::rowHeight);
    // The rows jumped over on the way from 2 to 150 must not have asked for pictures.
    EXPECT_LT(table->picturesAsked(), 24);
}

TEST_F(ClipTableTest, EscStopsFetchesOnlyMidFetchAndTheDragNeverWaits) {
    setSong({tableFind("v1", 10)});
    ClipTable* table = nullptr;
    auto window = tableWindow(table);
    // False says there was nothing to stop.
    EXPECT_FALSE(table->cancelFetches());

    // The caller owns the drag data. The same object is asked before and after the file arrives,
    // so its urls have to be looked up when asked for, not fixed when the drag starts.
    std::unique_ptr<QMimeData> data(table->dragData(0));
    ASSERT_TRUE(data);
    // Filmed is 10, ten seconds after the start of 1970, hence the date in the name.
    EXPECT_EQ(data->text(), "Ann - Night Drive - 1970-01-01 - v1.mov");
    EXPECT_TRUE(data->urls().isEmpty()) << "the file is not here yet: nothing to drop";
    // waitStarted takes a count and finish an index from 0, so the first request is 1 here and 0
    // below.
    ASSERT_TRUE(fake->waitStarted(1));
    EXPECT_TRUE(HandoutBoard::of(*model).anyFetching());
    fake->finish(0, QStringLiteral("/tmp/handout.mov"));
    ASSERT_TRUE(test::waitUntil([&] { return HandoutBoard::of(*model).readyFile("v1#t1").has_value(); }));
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile("/tmp/handout.mov")});

    // A making that never ends blocks nothing; Esc stops it.
    setSong({tableFind("v2", 10)});
    settle();
    std::unique_ptr<QMimeData> stuck(table->dragData(0));
    EXPECT_TRUE(stuck->urls().isEmpty());
    ASSERT_TRUE(fake->waitStarted(2));
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !HandoutBoard::of(*model).anyFetching(); }));
    // A stopped fetch leaves no state behind, neither a failure nor a ready file.
    EXPECT_FALSE(HandoutBoard::of(*model).state("v2#t1").has_value());
}

TEST_F(ClipTableTest, TheFirstTableShownSweepsOnceARun) {
    // The sweep is remembered across tables, so one shown by an earlier test could already have
    // used it up.
    ClipTable::forgetSweepForTests();
    setSong({tableFind("v1", 10)});
    ClipTable* first = nullptr;
    auto one = tableWindow(first);
    ASSERT_TRUE(test::waitUntil([&] { return fake->sweeps() == 1; }));
    ClipTable* second = nullptr;
    auto two = tableWindow(second);
    // Gives a second sweep time to show up before the count is read again.
    settle();
    EXPECT_EQ(fake->sweeps(), 1);
}

// MARK: details and the moment panel

// The leftmost column of a button's picture that holds its title's colour.
int clipTableLeftmostInk(kit::KitButton& button, const QColor& ink) {
    const QImage image = button.grab().toImage();
    // Columns are the outer loop, so the first hit is the leftmost one. The result counts pixels
    // of the grabbed image, which on a scaled screen are finer than widget coordinates.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            // The differences of the three channels may add up to 39, since the blended edges of a
            // letter rarely have the exact ink colour.
            if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 40)
                return x;
        }
    // No pixel came close to the ink; callers have to rule this out before comparing positions.
    return -1;
}

class MomentPanelTest : public ClipTableTest {
protected:
    std::unique_ptr<MomentPanel> panel(int width = 900, int height = 700) {
        auto p = std::make_unique<MomentPanel>(*model);
        // Set before the panel is shown, so the load caused by showing it is recorded too. Nothing
        // is played; only the video and the wish to play are noted.
        p->setLoader([this](const Clip& clip, bool play) { loads << std::pair(clip.videoID, play); });
        p->resize(width, height);
        p->show();
        settle();
        return p;
    }
    QList<std::pair<QString, bool>> loads;
};

TEST_F(MomentPanelTest, DetailsOfAFindByItsKind) {
    setSong(fixtureFinds(), {"A", "B"});
    model->selectClips({"copies#t1"});
    auto p = panel();
    FindDetails& d = *p->details();
    EXPECT_EQ(p->header().count, "5 videos · A, B");
    EXPECT_EQ(p->header().position, "4 of 5");
    EXPECT_EQ(p->positionLabel()->accessibleName(), "Clip 4 of 5");
    ASSERT_TRUE(d.copiesMenu()->isVisible());
    const CopiesTexts::Menu& copies = d.copiesMenu()->texts();
    EXPECT_EQ(copies.label, "3 copies");
    // One line for each copy. The one in Photos has no path, so its line is empty and the text
    // ends with a line break.
    EXPECT_EQ(copies.tooltip, "/footage/Shows/Tour/Day 2/copies.mov\n/footage/Shows/Tour/a & b.mov\n");
    ASSERT_EQ(copies.places.size(), 3);
    EXPECT_EQ(copies.places[1].title, "Shows / Tour / a & b.mov");
    EXPECT_EQ(copies.places[1].file, "/footage/Shows/Tour/a & b.mov");
    EXPECT_FALSE(copies.places[2].file.has_value());  // Photos: the item is off
    EXPECT_TRUE(d.answerRowWide());
    // Each answer button draws its symbol before its title, in its colour.
    const QList<std::pair<kit::KitButton*, QString>> answerButtons{
        {d.yesButton(), "checkmark"}, {d.notItButton(), "xmark"}, {d.differentButton(), "waveform"}};
    for (const auto& [button, symbol] : answerButtons) {
        EXPECT_EQ(button->symbol(), symbol);
        // Each button paints its title in a colour of its own, so the ink to look for changes with
        // the button.
        const QColor ink = button == d.yesButton()       ? kit::colour(Palette::onGood)
                           : button == d.notItButton() ? kit::colour(Palette::bad)
                                                       : kit::colour(Palette::ink);
        // Measured with the symbol and again without it: a symbol in the title's colour has to
        // bring the first ink more than 6 pixels further left.
        const int withSymbol = clipTableLeftmostInk(*button, ink);
        button->setSymbol({});
        const int titleOnly = clipTableLeftmostInk(*button, ink);
        // Put back, since the same buttons appear in the pictures below.
        button->setSymbol(symbol);
        // A result of -1 would pass the next comparison although nothing was drawn, so it is
        // excluded first.
        EXPECT_GE(withSymbol, 0) << symbol.toStdString();
        EXPECT_LT(withSymbol, titleOnly - 6) << symbol.toStdString();
    }
    shot(*p, "finds", "moment", "wide");
    setLook(Look::dark);
    settle();
    shot(*p, "finds", "moment", "wide");
    setLook(Look::light);

    p->resize(520, 700);
    settle();
    // At 900 wide the answer buttons take the wide arrangement, at 520 they no longer do.
    EXPECT_FALSE(d.answerRowWide());
    shot(*p, "finds", "moment", "narrow");

    // A rejected, moved find: Different off with its help, the correction.
    model->selectClips({"moved#t1"});
    settle();
    EXPECT_FALSE(d.differentButton()->isEnabled());
    EXPECT_EQ(d.differentButton()->toolTip(), "Not it already. Clear the answer first to say which track it is.");
    EXPECT_TRUE(d.correction()->isVisible());
    p->resize(900, 700);
    settle();
    shot(*p, "finds", "moment", "corrected");

    // The link badge.
    model->selectClips({"link#t1"});
    settle();
    ASSERT_TRUE(d.viaLink()->isVisible());
    // The badge puts the source's name in capitals; the tooltip keeps it as written.
    EXPECT_EQ(d.viaLink()->text(), "VIA LINK · FESTIVAL");
    EXPECT_EQ(d.viaLink()->toolTip(), "Found in the Dropbox link “Festival”");
    EXPECT_LE(d.viaLink()->width(), CopiesTexts::badgeMostWidth);

    // Other moments seek the player.
    model->selectClips({"also#t1"});
    settle();
    EXPECT_EQ(d.alsoHeard()->text(), "Also heard at 0:40 (about 12 s) and 1:30 (about 18 s)");
    EXPECT_EQ(d.alsoHeard()->buttons().size(), 2);
    checkPlainText(*p);
}

TEST_F(MomentPanelTest, LoadsFollowTheSettledFocusAndPlayOnlyAPick) {
    QList<Clip> finds;
    for (int i = 0; i < 200; ++i) finds << tableFind(QStringLiteral("v%1").arg(i), 1000 - i);
    setSong(finds);
    model->selectClips({"v0#t1"});
    // selectClips marks the choice as a pick by the user. Clearing the mark before the panel
    // exists makes this a focus that was simply there, which must not start to play.
    writeField(model->personPicked).set(false);
    auto p = panel();
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads.last(), std::pair(QStringLiteral("v0"), false));  // on screen: loaded, not played

    model->selectClips({"v1#t1"});  // a pick
    settle();
    EXPECT_EQ(loads.last(), std::pair(QStringLiteral("v1"), true));
    // The load uses the mark up, so a focus that moves later without a pick does not play.
    EXPECT_FALSE(model->personPicked());

    // The model moves the focus itself: loaded, waiting for Space.
    model->select(QStringLiteral("night"), QStringLiteral("v2#t1"));
    settle();
    EXPECT_EQ(loads.last(), std::pair(QStringLiteral("v2"), false));

    // A held ↓: many moves in one turn load only where the focus rests.
    loads.clear();
    // 197 choices without an event processed in between. Only v199 is loaded, and it still counts
    // as a pick, so it plays.
    for (int i = 3; i < 200; ++i) model->selectClips({QStringLiteral("v%1#t1").arg(i)});
    settle();
    ASSERT_EQ(loads.size(), 1);
    EXPECT_EQ(loads.last(), std::pair(QStringLiteral("v199"), true));

    // No focus: no call.
    loads.clear();
    writeField(model->selectedSongID).set(std::nullopt);
    settle();
    EXPECT_TRUE(loads.isEmpty());
}

TEST_F(MomentPanelTest, TheHandoutLineShowsTheFetchAndTheFailure) {
    setSong({tableFind("v1", 10)});
    model->selectClips({"v1#t1"});
    auto p = panel();
    HandoutLine& line = *p->handoutLine();
    EXPECT_FALSE(line.isVisible());
    // The board that the fixture installed, so this fetch ends up at the fake runner.
    HandoutBoard& board = HandoutBoard::of(*model);
    board.fetch(model->songs()[0].clips[0], QStringLiteral("Night Drive"));
    ASSERT_TRUE(fake->waitStarted(1));
    // 0.4 percent is worded as 0 %, while the ring still draws an arc of 0.03, so that a fetch
    // just begun can be seen.
    fake->progress(0, 0.004);
    settle();
    EXPECT_TRUE(line.isVisible());
    EXPECT_EQ(line.text()->text(), "Fetching for the drop · 0 %");
    EXPECT_DOUBLE_EQ(line.ring()->arc(), 0.03);
    shot(*p, "finds", "moment", "fetching");

    // Long on purpose: the label has to stay within two lines of its font whatever the length of
    // the reason.
    fake->fail(0, QStringLiteral("Dropbox stopped answering while the moment came down, and the connection was "
                                 "tried three times over a slow and busy line before Sonark gave up on it for now"));
    ASSERT_TRUE(test::waitUntil([&] { return !board.anyFetching(); }));
    settle();
    EXPECT_TRUE(line.tryAgainButton()->isVisible());
    EXPECT_LE(line.text()->height(), line.text()->fontMetrics().lineSpacing() * 2);
    shot(*p, "finds", "moment", "failed");

    // Trying again makes a second request, so the fake is asked for a count of 2 and finished at
    // index 1.
    line.tryAgainButton()->click();
    settle();
    ASSERT_TRUE(fake->waitStarted(2));
    settle();
    EXPECT_TRUE(line.cancelButton()->isVisible());
    fake->finish(1, QStringLiteral("/tmp/v1.mov"));
    ASSERT_TRUE(test::waitUntil([&] { return board.readyFile("v1#t1").has_value(); }));
    settle();
    // Once the file is ready there is nothing left to report, and the line hides.
    EXPECT_FALSE(line.isVisible());
}

TEST_F(MomentPanelTest, TheHandoutSettingStoresWhatItChooses) {
    HandoutSetting setting(*model);
    // Nothing has been stored yet, so this is the default choice.
    EXPECT_EQ(setting.picker()->currentText(), "The moment (30 s)");
    setting.picker()->setCurrentIndex(1);
    // Qt sends activated only for a choice by the user, not for setCurrentIndex, so the test emits
    // it itself.
    emit setting.picker()->activated(1);
    const std::optional<SettingValue> stored = kit.settings->value(QStringLiteral("clipHandoutMode"));
    ASSERT_TRUE(stored);
    // Stored as a word, not as the position in the list.
    EXPECT_EQ(std::get<QString>(*stored), "whole");
}

}  // namespace clip_table_test
}  // namespace sonark
