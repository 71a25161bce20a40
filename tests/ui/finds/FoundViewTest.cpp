/*
 * Checks the finds screen: its empty states, song list, clips pane, release header, menus, drags
 * and review keys. Most tests write model fields directly, let the view settle and read back what
 * it shows; the split and review key tests load a library from disk through a reload, because
 * their actions must reach the database. RecordingPanels takes the place of the dialogs the screen
 * would open. Fields that depend on each other, such as the screen, its groups and the flat list
 * of songs, go through setLists() so that they agree.
 */
#include "ui/ScreenKit.h"

#include "model/FieldWrites.h"
#include "screens/commands/ReviewKeysFilter.h"
#include "screens/commands/TrackDragging.h"
#include "screens/commands/logic/TrackDrag.h"
#include "screens/finds/ClipsPane.h"
#include "screens/finds/FindsEmptyStateView.h"
#include "screens/finds/FoundView.h"
#include "screens/finds/ReleaseHeader.h"
#include "screens/finds/SongList.h"
#include "screens/kit/Components.h"
#include "screens/window/Panels.h"
#include "support/LibraryFixture.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTest>

namespace sonark {
namespace found_view_test {

// The panels the screen reaches, recorded.
class RecordingPanels final : public Panels {
public:
    // The three calls write to one list, so a test can check their order as well as their
    // presence.
    void chooseFootageFolders() override { asked << QStringLiteral("footage"); }
    void chooseTrackFolders() override { asked << QStringLiteral("tracks"); }
    void saveReport(const ReportScope& target) override {
        asked << QStringLiteral("report");
        reports << target;
    }
    QStringList asked;
    QList<ReportScope> reports;
};

// Three windows by default, which songOf() counts as strong; a test passes 1 for a find that is
// only a maybe.
Clip findOf(QString video, QString track, qint64 windows = 3, bool typed = false) {
    Clip c;
    c.videoID = std::move(video);
    c.trackID = std::move(track);
    c.windows = windows;
    c.typed = typed;
    return c;
}

// Derives strong and maybe from the finds: three windows or more are strong, fewer are maybe.
// Confirmed stays at its default, so a test that wants a confirmed find sets the counts itself
// afterwards.
SongGroup songOf(QString id, QString title, QStringList tracks, QList<Clip> clips) {
    SongGroup song;
    song.id = std::move(id);
    song.title = std::move(title);
    song.trackIDs = std::move(tracks);
    for (const Clip& c : clips) {
        if (c.windows >= 3) ++song.strong;
        else ++song.maybe;
    }
    song.clips = clips;
    return song;
}

// clipCount is taken as given and not counted from the songs, so a header can show 1 or 1,204
// videos whatever finds lie below it.
ArtistGroup artistOf(QString id, QString name, QList<SongGroup> songs, qint64 clipCount) {
    ArtistGroup artist;
    artist.id = std::move(id);
    artist.name = std::move(name);
    artist.songs = std::move(songs);
    artist.clipCount = clipCount;
    return artist;
}

// The artist is always Ann, which matters to the header test, where the release's name begins with
// the same artist.
ReleaseGroup releaseOf(QString id, QString name, QStringList tracks, qint64 videos) {
    ReleaseGroup release;
    release.id = std::move(id);
    release.name = std::move(name);
    release.artist = QStringLiteral("Ann");
    release.trackIDs = std::move(tracks);
    release.videos = videos;
    return release;
}

// The id doubles as the title, so a text on screen can be traced back to its track.
TrackRow trackOf(QString id, bool typed = false) {
    TrackRow track;
    track.id = std::move(id);
    track.title = track.id;
    track.isTyped = typed;
    return track;
}

class FoundViewTest : public test::ScreenTest {
protected:
    // The expected texts hold English month names and a comma between thousands, as in "1,234", so
    // the locale must not come from the machine.
    FoundViewTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // A library with tracks and read videos: Ann's three songs and Bea's one.
    void library() {
        writeField(model->tracks).set({trackOf("t1"), trackOf("t2"), trackOf("typed1", true), trackOf("t4")});
        model->trackIndex = {{"t1", trackOf("t1")}, {"t2", trackOf("t2")}, {"typed1", trackOf("typed1", true)}, {"t4", trackOf("t4")}};
        IndexTotals counts;
        counts.videos = 1300;
        counts.indexed = 1234;
        writeField(model->counts).set(counts);
        SongGroup drive = songOf("night", "Night Drive", {"t1", "t2"}, {findOf("v1", "t1"), findOf("v2", "t1"), findOf("v3", "t2")});
        drive.releases = QStringList{"Night Drive EP"};
        // songOf() counted three strong finds. One of them now counts as confirmed, so strong goes
        // down to 2 and the sum stays 3.
        drive.confirmed = 1;
        drive.strong = 2;
        SongGroup typed = songOf("typed", "Sketch", {"typed1"}, {findOf("v4", "typed1", 1, true)});
        SongGroup plain = songOf("plain", "Harbour", {"t4"}, {findOf("v5", "t4", 1)});
        SongGroup bea = songOf("bea", "Lowtide", {"t1"}, {findOf("v6", "t1")});
        // The empty waveform of t1 is there to make the row of Night Drive fall back to that of
        // t2.
        writeField(model->waveforms).set({{"t1", {}}, {"t2", {0.2f, 0.9f, 0.4f}}});
        setLists(Screen::found(), {artistOf("ann", "Ann", {drive, typed, plain}, 1), artistOf("bea", "Bea", {bea}, 1204)});
    }
    // The lists a screen shows, as the model publishes them.
    void setLists(const Screen& screen, const QList<ArtistGroup>& groups) {
        writeField(model->screen).set(screen);
        // The found screen reads its groups from artists, the other list screens from
        // screenGroups; writing the wrong one would leave the list as it was.
        if (screen.kind == Screen::Kind::found) writeField(model->artists).set(groups);
        else writeField(model->screenGroups).set(groups);
        QList<SongGroup> songs;
        for (const ArtistGroup& g : groups) songs << g.songs;
        // Raised before songs is written, so whoever reacts to that write already sees the new
        // number.
        ++model->songsGen;
        writeField(model->songs).set(songs);
    }
    // The view is shown and settled before it is returned, so sizes and visible texts can be read
    // at once.
    std::unique_ptr<FoundView> open(int width = 1140, int height = 800) {
        auto view = std::make_unique<FoundView>(*model, panels, nullptr);
        view->resize(width, height);
        view->show();
        settle();
        return view;
    }
    // Artist headers count as rows too, so the texts line up with the row numbers used in the
    // tests.
    static QStringList rowTexts(const SongListModel& list) {
        QStringList texts;
        for (int row = 0; row < list.rowCount(); ++row) texts << list.index(row).data().toString();
        return texts;
    }

    RecordingPanels panels;
};

TEST_F(FoundViewTest, AnEmptyCatalogAsksForTracksThenFootage) {
    auto view = open();
    EXPECT_EQ(view->content(), FindsContent::Main::emptyCatalog);
    expectTexts(*view, {"Drop in your tracks. Scan once. Search forever.", "Add Tracks Folder\u2026", "Add Footage Folder\u2026"});
    checkPlainText(*view);
    shot(*view, "finds", "finds", "empty-catalog");
    // Both buttons stand on the empty catalog, and the order in asked follows the clicks.
    view->addTracksButton()->click();
    view->addFootageButton()->click();
    EXPECT_EQ(panels.asked, (QStringList{"tracks", "footage"}));

    // One track is enough to leave the first step. The same view is kept, so this also checks that
    // it follows the model and not just its state at the start.
    writeField(model->tracks).set({trackOf("t1")});
    settle();
    EXPECT_EQ(view->content(), FindsContent::Main::noFootage);
    const QStringList texts = visibleTexts(*view);
    expectTexts(*view, {"Add the footage to search", FindsContent::footageLine, "Add Footage Folder\u2026"});
    EXPECT_FALSE(texts.contains("Add Photos Library"));
    EXPECT_FALSE(view->header()->isVisible());
    shot(*view, "finds", "finds", "no-footage");

    // A release screen puts its header over the same first step.
    writeField(model->releases).set({releaseOf("r1", "Ann - Night Drive EP", {"t1"}, 0)});
    writeField(model->screen).set(Screen::release("r1"));
    settle();
    EXPECT_TRUE(view->header()->isVisible());
    EXPECT_TRUE(view->headerLine()->isVisible());
    EXPECT_EQ(view->content(), FindsContent::Main::noFootage);
    // The screen can name a release that is not in the list; the header and its line then both go
    // away.
    writeField(model->screen).set(Screen::release("gone"));
    settle();
    EXPECT_FALSE(view->header()->isVisible()) << "an unknown release has no header";
    EXPECT_FALSE(view->headerLine()->isVisible());
}

TEST_F(FoundViewTest, NoFindsShowTheEmptyListAndWhyWithItsOneStep) {
    writeField(model->tracks).set({trackOf("t1")});
    IndexTotals counts;
    counts.videos = 1300;
    // The text counts the videos read, not those known: 1,234 of 1300.
    counts.indexed = 1234;
    writeField(model->counts).set(counts);
    writeField(model->screen).set(Screen::found());
    auto view = open();
    EXPECT_EQ(view->content(), FindsContent::Main::panes);
    EXPECT_TRUE(view->songList()->emptyText()->isVisible());
    EXPECT_EQ(view->clipsPane()->content(), FindsContent::Pane::nothingListed);
    expectTexts(*view, {"No tracks here", "Nothing found yet", "1,234 videos read, none with a track at this filter.", "Scan"});
    shot(*view, "finds", "finds", "nothing-found");

    // A scripted scan: listening, and no button while its job runs.
    model->setEngine(std::make_shared<test::TakingEngine>(true));
    // A handle in runner, even an empty one, counts as a job under way.
    writeField(model->runner).set(TaskHandle{});
    settle();
    expectTexts(*view, {"Listening", "Tracks show up here as soon as they are heard."});
    EXPECT_EQ(view->clipsPane()->emptyState()->button(), nullptr);
    model->setEngine(nullptr);
    writeField(model->runner).set(std::nullopt);
    settle();

    // Scan asks for a scan by the button.
    ASSERT_NE(view->clipsPane()->emptyState()->button(), nullptr);
    model->runnerHeld = true;
    view->clipsPane()->emptyState()->button()->click();
    // The click does two things: it journals why the scan was asked for and moves to the scan
    // screen.
    EXPECT_EQ(test::lastJournaled(kit, "scan.asked").value("why").toString(), "button");
    EXPECT_EQ(model->screen().kind, Screen::Kind::scan);
}

TEST_F(FoundViewTest, TheEmptyStateButtonsClearTheFilterOrShowEverything) {
    writeField(model->tracks).set({trackOf("t1")});
    IndexTotals counts;
    counts.videos = 3;
    writeField(model->counts).set(counts);
    ClipFilter filter;
    filter.search = QStringLiteral("deep");
    filter.minRank = 2;
    writeField(model->filter).set(filter);
    // The search stands in the filter and in the text of the search box; both are set, as they
    // would be after typing.
    writeField(model->searchText).set(QStringLiteral("deep"));
    writeField(model->screen).set(Screen::found());
    auto view = open();
    expectTexts(*view, {"Nothing matches \u201Cdeep\u201D", "Nothing here at this filter.", "Clear Filters"});
    view->clipsPane()->emptyState()->button()->click();
    settle();
    // Equal to a fresh filter, so the button drops the rank limit along with the search.
    EXPECT_EQ(model->filter(), ClipFilter{});

    // No groups were set for this screen, so the review list is empty. The step it offers is to
    // leave for the found screen, not to clear a filter.
    writeField(model->screen).set(Screen(Screen::Kind::toReview));
    settle();
    expectTexts(*view, {"All answered", "Show Everything Found"});
    view->clipsPane()->emptyState()->button()->click();
    settle();
    EXPECT_EQ(model->screen(), Screen::found());
}

TEST_F(FoundViewTest, SongRowsShowTheFixtureLibrary) {
    library();
    auto view = open();
    // A reference to the live model of the list, so later checks see the rows after each change.
    const SongListModel& list = *view->songList()->listModel();
    EXPECT_EQ(rowTexts(list), (QStringList{"Ann", "Night Drive", "Sketch", "Harbour", "Bea", "Lowtide"}));
    // One video takes the singular, and 1204 gets its comma.
    EXPECT_EQ(list.index(0).data(SongListModel::CountRole).toString(), "1 video");
    EXPECT_EQ(list.index(4).data(SongListModel::CountRole).toString(), "1,204 videos");
    // Headers share the list with the songs, so they have to be kept out of the selection one by
    // one.
    EXPECT_FALSE(list.flags(list.index(0)) & Qt::ItemIsSelectable) << "a header is never chosen";

    const SongRow& drive = list.songRow(1);
    // The release comes from the song's releases, and "2 versions" from its two tracks, t1 and t2.
    EXPECT_EQ(drive.detail, "Night Drive EP \u00B7 2 versions");
    ASSERT_EQ(drive.badges.size(), 1);
    EXPECT_EQ(drive.badges[0].text, "3");
    // The 2 strong and the 1 confirmed find share one badge, hence 3.
    EXPECT_EQ(drive.badges[0].help, "3 Strong or confirmed");
    EXPECT_EQ(drive.review, "3 to review");
    EXPECT_EQ(drive.bars, (QList<float>{0.2f, 0.9f, 0.4f})) << "the second track's waveform when the first is empty";
    EXPECT_EQ(list.songRow(2).detail, "typed \u00B7 no audio yet");
    EXPECT_TRUE(list.songRow(2).bars.isEmpty());
    ASSERT_EQ(list.songRow(3).badges.size(), 1);
    // Harbour's one find has a single window, so songOf() made it a maybe.
    EXPECT_EQ(list.songRow(3).badges[0].tone, SongRow::Tone::maybe) << "only maybe: one faint badge";
    // A song with no release, one version and a recorded track has nothing to say here; the detail
    // is then one space, not an empty string.
    EXPECT_EQ(list.songRow(3).detail, " ");
    EXPECT_EQ(list.songRow(1).clipsRead, "3 videos");
    // There are songs but none is chosen, so the pane asks for one.
    EXPECT_EQ(view->clipsPane()->content(), FindsContent::Pane::pickATrack);
    expectTexts(*view, {"Ann", "Night Drive", "Pick a track"});
    shot(*view, "finds", "finds", "pick-a-track");

    // An artist no group has: no sections.
    setLists(Screen::found(QStringLiteral("nobody")), model->artists());
    settle();
    // The same groups were passed again, so it is the artist named in the screen that leaves none
    // of them.
    EXPECT_EQ(list.rowCount(), 0);
}

TEST_F(FoundViewTest, AClickSelectsOnceAndTheModelsChoiceCallsNothing) {
    library();
    auto view = open();
    SongListView* songs = view->songList()->view();
    int selections = 0;
    // Counts the announcements of a changed choice. A list that wrote the choice back to the model
    // would show up as one too many.
    QObject::connect(model.get(), &AppModel::changed, songs, [&](AppField field) {
        if (field == AppField::selectedSongID) ++selections;
    });
    const QRect row = songs->visualRect(view->songList()->listModel()->index(2));
    QTest::mouseClick(songs->viewport(), Qt::LeftButton, {}, row.center());
    settle();
    EXPECT_EQ(model->selectedSongID(), "typed");
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(view->clipsPane()->content(), FindsContent::Pane::song);

    // The model chooses: the list follows without calling back.
    model->select(QStringLiteral("bea"), std::nullopt);
    settle();
    // One more for the model's own change, and none from the list that followed it.
    EXPECT_EQ(selections, 2);
    ASSERT_EQ(songs->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(songs->selectionModel()->selectedIndexes().first().row(), 5);

    // Empty space and a header change nothing.
    QTest::mouseClick(songs->viewport(), Qt::LeftButton, {}, QPoint(20, songs->viewport()->height() - 5));
    // Row 0 is Ann's header. Neither click may clear the choice: the row of "bea" must still be
    // selected afterwards.
    QTest::mouseClick(songs->viewport(), Qt::LeftButton, {}, songs->visualRect(view->songList()->listModel()->index(0)).center());
    settle();
    EXPECT_EQ(model->selectedSongID(), "bea");
    EXPECT_EQ(selections, 2);
    ASSERT_EQ(songs->selectionModel()->selectedIndexes().size(), 1);

    // A stray letter moves nothing.
    songs->setFocus();
    // Qt's item views by default jump to a row that begins with a typed letter, which would change
    // the song under a review key.
    QTest::keyClick(songs, Qt::Key_A);
    settle();
    EXPECT_EQ(model->selectedSongID(), "bea");
}

TEST_F(FoundViewTest, AnAnswerDroppingASongRemovesItsRowAndKeepsScrollAndChoice) {
    writeField(model->tracks).set({trackOf("t")});
    IndexTotals counts;
    counts.videos = 500;
    writeField(model->counts).set(counts);
    QList<ArtistGroup> groups;
    // Twenty artists with a header and five songs each make 20 * 6 = 120 rows, far more than the
    // view can show, so the list must scroll.
    for (int a = 0; a < 20; ++a) {
        QList<SongGroup> songs;
        for (int s = 0; s < 5; ++s) {
            const QString id = QStringLiteral("a%1s%2").arg(a).arg(s);
            songs << songOf(id, id, {"t"}, {findOf(id, "t")});
        }
        groups << artistOf(QStringLiteral("a%1").arg(a), QStringLiteral("Artist %1").arg(a), songs, 5);
    }
    setLists(Screen(Screen::Kind::toReview), groups);
    // Chosen before the view exists. The row is 12 * 6 + 1 + 3 = 76, well below the first
    // screenful.
    writeField(model->selectedSongID).set(QStringLiteral("a12s3"));
    auto view = open(1140, 600);
    SongListView* songs = view->songList()->view();
    const SongListModel& list = *view->songList()->listModel();
    // Looks the row up by song each time, since its number changes from 76 to 75 when a song above
    // it goes. The song must be listed, because the optional is read without a check.
    const auto chosenTop = [&] { return songs->visualRect(list.index(*list.rowOfSong("a12s3"))).top(); };
    EXPECT_GT(songs->verticalScrollBar()->value(), 0) << "the model's choice came into view";
    const int top = chosenTop();
    EXPECT_TRUE(songs->viewport()->rect().contains(QPoint(10, top + 10)));
    // Taken after opening, so that resets made while the list was first filled do not count.
    const int resets = list.resets();

    // The answer took the last open find of a song above the chosen one.
    groups[3].songs.removeAt(1);
    setLists(Screen(Screen::Kind::toReview), groups);
    settle();
    // Dropping a song has to arrive as a removed row. A reset would throw away the scroll position
    // and the selection.
    EXPECT_EQ(list.resets(), resets);
    // 120 rows less the one song; its artist keeps four others and so its header.
    EXPECT_EQ(list.rowCount(), 119);
    EXPECT_FALSE(list.rowOfSong("a3s1"));
    EXPECT_EQ(chosenTop(), top) << "the rows on screen stay where they were";
    ASSERT_EQ(songs->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(list.song(songs->selectionModel()->selectedIndexes().first().row())->id, "a12s3");
    EXPECT_EQ(model->selectedSongID(), "a12s3");

    // Kept rows in another order: the one case that resets.
    std::swap(groups[0], groups[1]);
    setLists(Screen(Screen::Kind::toReview), groups);
    settle();
    // Exactly one reset for the new order, after none for the removal.
    EXPECT_EQ(list.resets(), resets + 1);
    EXPECT_EQ(rowTexts(list).first(), "Artist 1");
}

TEST_F(FoundViewTest, FocusGoesToTheClipTableOnRequest) {
    library();
    // Raised before there is a view, so the constructor has to look at the flag and cannot rely on
    // hearing it change.
    writeField(model->focusClips).set(true);
    writeField(model->selectedSongID).set(QStringLiteral("night"));
    auto view = std::make_unique<FoundView>(*model, panels, nullptr);
    EXPECT_FALSE(model->focusClips()) << "a request already raised is taken at once";
    view->resize(1140, 800);
    view->show();
    // hasFocus() is true only in an active window.
    view->activateWindow();
    settle();
    EXPECT_TRUE(view->clipsFocused());
    EXPECT_TRUE(view->clipsPane()->clipTable()->hasFocus());
    shot(*view, "finds", "finds", "panes");
    setLook(Look::dark);
    shot(*view, "finds", "finds", "panes");
    setLook(Look::light);

    // The screen moves among the list screens: the state stays.
    for (const Screen& screen : {Screen(Screen::Kind::toReview), Screen::found()}) {
        // Passes the groups already listed, so the screen changes while the chosen song stays in
        // the list. The arguments are read before setLists() writes anything.
        setLists(screen, model->songListGroups().isEmpty() ? model->artists() : model->songListGroups());
        settle();
        EXPECT_TRUE(view->clipsFocused());
    }

    // A stale choice: "Pick a track", and focus leaves the table.
    writeField(model->selectedSongID).set(QStringLiteral("gone"));
    settle();
    EXPECT_EQ(view->clipsPane()->content(), FindsContent::Pane::pickATrack);
    // With no song there is no table to focus, so the view's state and the real keyboard focus
    // must both let go.
    EXPECT_FALSE(view->clipsFocused());
    EXPECT_FALSE(view->clipsPane()->clipTable()->hasFocus());

    // A request without a song is spent; choosing later moves no focus.
    writeField(model->focusClips).set(true);
    // Read before settle(): the flag is lowered during the write itself. Were it left up, the song
    // chosen next would pull focus into the table.
    EXPECT_FALSE(model->focusClips());
    settle();
    EXPECT_FALSE(view->clipsFocused());
    writeField(model->selectedSongID).set(QStringLiteral("night"));
    settle();
    EXPECT_FALSE(view->clipsFocused());
    EXPECT_FALSE(view->clipsPane()->clipTable()->hasFocus());
}

TEST_F(FoundViewTest, SplitterBoundsHold) {
    library();
    // 1380 - 240 is 1140, the default width of open(). The first width of the list is checked
    // there, while at 900 just the bounds are.
    for (int width : {1380 - 240, 900}) {
        SCOPED_TRACE(width);
        auto view = open(width, 800);
        QSplitter* panes = view->panes();
        if (width > 900) {
            EXPECT_EQ(view->songList()->width(), FoundView::listFirst);
        }
        for (int asked : {100, 300, 600}) {
            // The two sizes add up to the whole width, so the splitter is asked for exactly this
            // split and any difference comes from the bounds.
            panes->setSizes({asked, width - asked});
            settle();
            EXPECT_GE(view->songList()->width(), FoundView::listLeast) << asked;
            EXPECT_LE(view->songList()->width(), FoundView::listMost) << asked;
            EXPECT_GE(view->clipsPane()->width(), FoundView::clipsLeast) << asked;
        }
        writeField(model->selectedSongID).set(QStringLiteral("night"));
        settle();
        QSplitter* clips = view->clipsPane()->split();
        // Checked before the splitter is moved, so the bound also holds for the first layout of a
        // chosen song.
        EXPECT_GE(view->clipsPane()->momentSlot()->height(), ClipsPane::momentLeast);
        // Asks for a tall table over a slot of 100, to push the lower part towards its least
        // height.
        clips->setSizes({700, 100});
        settle();
        EXPECT_GE(view->clipsPane()->clipTable()->height(), ClipsPane::tableLeast);
        EXPECT_GE(view->clipsPane()->momentSlot()->height(), ClipsPane::momentLeast);
        // The model outlives the view, so the next width has to start without a chosen song, as
        // this one did.
        writeField(model->selectedSongID).set(std::nullopt);
    }
}

TEST_F(FoundViewTest, TheReleaseHeaderNamesTheReleaseAndHandsOverItsActions) {
    library();
    // The name starts with the release's artist, Ann, and the header leaves that part out: "Night
    // Drive EP".
    ReleaseGroup release = releaseOf("r1", "Ann - Night Drive EP", {"t1"}, 1);
    release.catNo = QStringLiteral("CAT-012");
    // The number is noon UTC, so the day stays the same for time zones less than twelve hours
    // away.
    release.date = 1709640000;  // 5 Mar 2024
    release.how = ReleaseHow::folder;
    // Has no catalogue number and no date, so its line starts with the plain word RELEASE; how
    // stays at its default, which reads DECIDED.
    ReleaseGroup decided = releaseOf("r2", "Rock & Roll", {"t4"}, 0);
    writeField(model->releases).set({release, decided});
    setLists(Screen::release("r1"), {model->artists().first()});
    auto view = open();
    ReleaseHeader* header = view->header();
    ASSERT_TRUE(header->isVisible());
    expectTexts(*view, {"CAT-012 \u00B7 RELEASED 5 MAR 2024 \u00B7 FROM ITS FOLDER", "Night Drive EP",
                        "Ann \u00B7 1 track \u00B7 found in 1 video", "Edit\u2026", "Report\u2026", "Export Markers\u2026",
                        "Export Clips\u2026"});
    checkPlainText(*view);
    shot(*view, "finds", "finds", "release");
    setLook(Look::dark);
    shot(*view, "finds", "finds", "release");
    setLook(Look::light);

    // The button leaves the kind of export pending and raises the sheet with this release as its
    // scope. Taking the kind also clears it, so it serves one opening.
    header->markersButton()->click();
    EXPECT_EQ(model->pendingKind(), ExportKind::markers);
    EXPECT_EQ(model->exportScope(), (ExportScope{ExportScope::Release{"r1"}}));
    EXPECT_TRUE(model->showExport());
    EXPECT_EQ(model->takeExportKind(), ExportKind::markers);
    EXPECT_FALSE(model->pendingKind()) << "the sheet spends the request";
    // Clips needs no pending kind, so nothing of the markers request may linger.
    header->clipsButton()->click();
    EXPECT_FALSE(model->pendingKind());
    header->reportButton()->click();
    ASSERT_EQ(panels.reports.size(), 1);
    EXPECT_EQ(panels.reports.first(), (ReportScope{ReportScope::Release{"r1"}}));
    header->editButton()->click();
    EXPECT_EQ(model->releaseReview.edit.editing(), "r1");
    // Editing starts with no track ticked, even though the release has one.
    EXPECT_TRUE(model->releaseReview.edit.ticked().isEmpty());

    // The other release: decided, nothing found, so no exports.
    writeField(model->screen).set(Screen::release("r2"));
    settle();
    expectTexts(*view, {"RELEASE \u00B7 DECIDED", "Rock & Roll", "Ann \u00B7 1 track \u00B7 found in 0 videos"});
    // With 0 videos there is nothing to export, but the release can still be edited and reported.
    EXPECT_FALSE(header->markersButton()->isEnabled());
    EXPECT_FALSE(header->clipsButton()->isEnabled());
    EXPECT_TRUE(header->editButton()->isEnabled());
    EXPECT_TRUE(header->reportButton()->isEnabled());
}

TEST_F(FoundViewTest, RowMenusCarryTheReleaseDecisionsOnAReleaseScreenOnly) {
    library();
    ReleaseGroup shown = releaseOf("r1", "Night Drive EP", {"t1", "t2"}, 1);
    ReleaseGroup other = releaseOf("r2", "Rock & Roll", {"t4"}, 1);
    writeField(model->releases).set({shown, other});
    setLists(Screen::release("r1"), {model->artists().first()});
    auto view = open();
    SongList* list = view->songList();
    QMenu menu;
    // Row 1 is Night Drive, since row 0 is the artist's header. Both its tracks are on the shown
    // release, so each of the three actions has something to act on.
    ASSERT_TRUE(list->fillMenu(&menu, 1));
    const QList<QAction*> items = menu.actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Split into Own Release");
    EXPECT_TRUE(items[0]->isEnabled());
    ASSERT_TRUE(items[1]->menu());
    EXPECT_TRUE(items[1]->isEnabled());
    // The list of releases is filled when the submenu is about to show. The menu never opens here,
    // so the signal is sent by hand; without it there would be no entries to read.
    emit items[1]->menu()->aboutToShow();
    ASSERT_EQ(items[1]->menu()->actions().size(), 1) << "never the shown release";
    // In an action's text Qt reads a single ampersand as the mark of a shortcut letter, so the one
    // in the name is doubled.
    EXPECT_EQ(items[1]->menu()->actions().first()->text(), "Rock && Roll");
    EXPECT_TRUE(items[2]->isEnabled());

    // A song none of whose tracks is on the release: nothing to act on.
    QMenu off;
    ASSERT_TRUE(list->fillMenu(&off, 3));
    // The menu is still filled, because the screen is a release; only its actions are off. Row 3
    // is Harbour, whose track t4 belongs to r2.
    for (QAction* action : off.actions()) EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();

    for (const Screen& screen : {Screen::found(), Screen(Screen::Kind::newFinds), Screen(Screen::Kind::toReview)}) {
        // Just the screen changes and the rows stay, so it is the kind of screen that refuses the
        // menu.
        writeField(model->screen).set(screen);
        QMenu none;
        EXPECT_FALSE(list->fillMenu(&none, 1));
    }
}

// A library on disk: two tracks filed as one release, each found in a video.
TEST_F(FoundViewTest, SplitIntoOwnReleaseIsTheModelsDecision) {
    // Declared before the view, so the library and its folder last longer than the view that works
    // on them.
    test::FreshLibrary library;
    SQLiteDB& db = library.index->db();
    db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('s1','videos','s1',?,1,1)",
           {library.dir.path()});
    for (const char* id : {"t1", "t2"}) {
        const QString track = QString::fromLatin1(id);
        db.run("INSERT INTO tracks(id, title, artist, file_name, duration, signature, added_at) VALUES(?,?,'Ann',?,180,x'00',1)",
               {track, QStringLiteral("Song ") + track, track + QStringLiteral(".wav")});
        db.run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status, scanned_at) "
               "VALUES(?,'s1',?,?,100,100,0,1,1)",
               {QStringLiteral("v") + track, QStringLiteral("v") + track, QStringLiteral("v") + track});
        db.run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, updated_at) "
               "VALUES(?,?,3,0,0,0,1,1)",
               {QStringLiteral("v") + track, track});
    }
    writeField(model->index).set(library.index);
    model->runnerHeld = true;
    model->dataFolder = library.dir.path();
    const auto reload = [&] {
        // The reload runs as a task on the main thread, so waitUntil has to keep the event loop
        // turning until it ends.
        const TaskHandle task = spawnMain(model.get(), [this](TaskGuard) { return model->reload(); });
        ASSERT_TRUE(test::waitUntil([&] { return task.isFinished(); }));
    };
    reload();
    // Needs the first reload, which brings the tracks into the model; the second makes the new
    // release visible. An empty optional means the model took no decision.
    const std::optional<TaskHandle> made = model->makeRelease({QStringLiteral("t1"), QStringLiteral("t2")},
                                                              QStringLiteral("Night Drive EP"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(test::waitUntil([&] { return made->isFinished(); }));
    reload();
    ASSERT_EQ(model->releases().size(), 1);
    model->setScreen(Screen::release(model->releases().first().id));
    auto view = open();
    ASSERT_TRUE(view->header()->isVisible());
    SongList* list = view->songList();
    ASSERT_EQ(list->listModel()->songCount(), 2);
    // Making the release above may have been journaled as well, so the check looks for a number
    // higher than this one.
    const qint64 before = test::journaledCount(kit, "release.decision");
    QMenu menu;
    ASSERT_TRUE(list->fillMenu(&menu, 1));
    EXPECT_FALSE(menu.actions()[1]->isEnabled()) << "one release: nowhere to move";
    // trigger() runs the action without opening the menu.
    menu.actions()[0]->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return test::journaledCount(kit, "release.decision") > before; }));
    // The song that was split off now has its own release, and the other stays on the first one.
    // The journal entry can come before the lists are published, hence the second wait.
    ASSERT_TRUE(test::waitUntil([&] { return model->releases().size() == 2; }));
}

TEST_F(FoundViewTest, ASongRowDragsAsATrackWithItsTitleLine) {
    library();
    auto view = open();
    SongListView* songs = view->songList()->view();
    const SongListModel& list = *view->songList()->listModel();
    // A press on the row makes it the row a drag carries.
    const QPoint at = songs->visualRect(list.index(1)).center();
    QTest::mousePress(songs->viewport(), Qt::LeftButton, {}, at);
    // Asked between press and release, the time at which a drag would begin.
    const std::optional<SongListView::SongDrag> drag = songs->songDrag();
    QTest::mouseRelease(songs->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(drag);
    // The drag carries the id of the song, not those of its tracks t1 and t2.
    EXPECT_EQ(drag->ids, QStringList{"night"});
    EXPECT_EQ(drag->title, "Night Drive");
    const std::unique_ptr<QMimeData> data(TrackDragging::mimeData(drag->ids));
    // Sent through the mime data and back, so what a drop target decodes is what the list put in.
    EXPECT_EQ(TrackDrag::decode(data->data(TrackDrag::mimeType)), QStringList{"night"});

    // An artist's header drags nothing.
    songs->selectionModel()->setCurrentIndex(list.index(4), QItemSelectionModel::NoUpdate);
    // NoUpdate moves the current row and leaves the selection alone; a header as the current row
    // is enough for songDrag() to give nothing.
    EXPECT_FALSE(songs->songDrag());
}

// The review keys on the two panes, on a library on disk: Space and the
// arrows reach the player, Y answers the find in focus, D asks for a
// different track, and a letter with Ctrl is left to the menus.
TEST_F(FoundViewTest, ReviewKeysActFromTheSongListAndTheClipTable) {
    test::FreshLibrary library;
    SQLiteDB& db = library.index->db();
    db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('s1','videos','s1',?,1,1)",
           {library.dir.path()});
    db.run("INSERT INTO tracks(id, title, artist, file_name, duration, signature, added_at) "
           "VALUES('t1','Harbour','Ann','t1.wav',180,x'00',1)");
    for (const char* id : {"v1", "v2"}) {
        const QString video = QString::fromLatin1(id);
        db.run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status, scanned_at) "
               "VALUES(?,'s1',?,?,100,100,0,1,1)",
               {video, video + QStringLiteral(".mov"), video + QStringLiteral(".mov")});
        db.run("INSERT INTO matches(video_id, track_id, windows, clip_start, track_offset, state, created_at, updated_at) "
               "VALUES(?,'t1',3,0,0,0,1,1)",
               {video});
    }
    writeField(model->index).set(library.index);
    // Set before the reload, as is the data folder, so both already hold when the model loads the
    // library.
    model->runnerHeld = true;
    model->dataFolder = library.dir.path();
    const TaskHandle loaded = spawnMain(model.get(), [this](TaskGuard) { return model->reload(); });
    ASSERT_TRUE(test::waitUntil([&] { return loaded.isFinished(); }));
    model->setScreen(Screen::found());
    ASSERT_EQ(model->songs().size(), 1);
    // The clip table shows and a find takes focus once a song is chosen; without this the letter
    // keys would have nothing to act on.
    model->selectSong(model->songs().first().id);
    auto view = open();
    SongListView* songs = view->songList()->view();
    QTableView* table = view->clipsPane()->clipTable();
    ASSERT_TRUE(table->isVisible());

    QList<int> skips;
    int toggles = 0;
    // Each pane has its own filter as a child, so both get the same recording callbacks. The casts
    // give the list one element type.
    for (QAbstractItemView* pane : {static_cast<QAbstractItemView*>(songs), static_cast<QAbstractItemView*>(table)}) {
        auto* keys = pane->findChild<ReviewKeysFilter*>();
        ASSERT_TRUE(keys);
        keys->skip = [&skips](int seconds) { skips << seconds; };
        keys->playPause = [&toggles] { ++toggles; };
    }
    QTest::keyClick(songs, Qt::Key_Left);
    QTest::keyClick(table, Qt::Key_Right);
    QTest::keyClick(table, Qt::Key_Space);
    // Left from the list skips back 5 seconds and Right from the table skips 5 ahead, in the order
    // pressed.
    EXPECT_EQ(skips, QList<int>({-5, 5}));
    EXPECT_EQ(toggles, 1);

    // A copy taken before any answer: the model may move its focus to the other find afterwards,
    // but the checks must stay with this video.
    const std::optional<Clip> focused = model->focusedClip();
    ASSERT_TRUE(focused);
    const auto stateOf = [&](const QString& video) {
        // Reads the database and not the model, so it tells whether an answer was really stored.
        return test::texts(db, "SELECT state FROM matches WHERE video_id=? AND track_id='t1'", {video});
    };
    QTest::keyClick(songs, Qt::Key_Y, Qt::ControlModifier);
    // Gives a wrong answer the time to land; without it the state would still be 0 simply because
    // nothing had run yet.
    settle();
    EXPECT_EQ(stateOf(focused->videoID), std::vector<QString>{"0"}) << "Ctrl+Y is the menus'";
    QTest::keyClick(songs, Qt::Key_Y);
    ASSERT_TRUE(test::waitUntil([&] { return stateOf(focused->videoID) == std::vector<QString>{"1"}; }));
    // The model shows the answer (its lists made again) before the next key.
    ASSERT_TRUE(test::waitUntil([&] { return model->songs().size() == 1 && model->songs().first().confirmed == 1; }));
    settle();
    EXPECT_EQ(model->selectedSongID(), model->songs().first().id) << "a letter never moves the list";

    // There are two finds and one answer, so a find is still in focus after the lists were made
    // again. D needs one.
    ASSERT_TRUE(model->focusedClip());
    QTest::keyClick(table, Qt::Key_D);
    ASSERT_TRUE(test::waitUntil([&] { return model->retrack().has_value(); }));
    // D asks for the find in focus alone, not for the whole song.
    EXPECT_EQ(model->retrack()->clips.size(), 1);
}

}  // namespace found_view_test
}  // namespace sonark
