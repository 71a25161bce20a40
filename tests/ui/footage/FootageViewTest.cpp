/*
 * Drives the footage screen and its cards on a real AppModel built over fake services: a test
 * writes model fields, or clicks, and then looks at the visible texts, the enabled states and
 * where the model has turned. Widgets catch up on the event loop, so settle() or a wait stands
 * between a change made under a living view and what is expected of it. Tests of the whole look
 * run light and dark on one model, with a new view for each. The removal tests add a real index,
 * whose source has to be there as well as in the model's list.
 */
#include "ui/ScreenKit.h"

#include "index/IndexSources.h"
#include "model/FieldWrites.h"
#include "model/sources/SourceCardOps.h"
#include "screens/footage/DropboxStatusCard.h"
#include "screens/footage/FootageView.h"
#include "screens/footage/SourceCard.h"
#include "screens/kit/KeyedCards.h"
#include "support/FakePhotosLibrary.h"
#include "support/HoldWrites.h"
#include "support/LibraryFixture.h"

#include <QMessageBox>
#include <QPromise>
#include <QPushButton>
#include <QTest>

namespace sonark {
namespace footage_view_test {

using test::waitUntil;

// Reports a connection but offers no pages, folders or listings. The empty library still reads
// "Dropbox isn't connected", so the card does not go by this port but by dropboxUI().connected,
// which the Dropbox tests write themselves.
class ReachableDropbox final : public DropboxPort {
public:
    bool available() const override { return true; }
    bool isConnected() const override { return true; }
    std::optional<QUrl> webPage(const QString&) const override { return std::nullopt; }
    bool hasUnfinishedListing() const override { return false; }
    QStringList localFolders() const override { return {}; }
};

// Leaves the rest of the row at its defaults; a test sets lastWalkAt, problem or enabled
// afterwards where it matters. The fixed addedAt keeps runs alike.
SourceRow footageSource(QString id, SourceRow::Kind kind, QString name, QString path) {
    SourceRow source;
    source.id = std::move(id);
    source.kind = kind;
    source.name = std::move(name);
    source.path = std::move(path);
    source.addedAt = 100;
    return source;
}

class FootageScreen : public test::ScreenTest {
protected:
    // Both services go into the kit before the model is built from it; the order matters because
    // the model gets its services in its constructor.
    FootageScreen() {
        photos->setAuthorization(PhotosAuthorization::authorized);
        kit.services.photosLibrary = photos;
        kit.services.dropbox = std::make_shared<ReachableDropbox>();
        model = std::make_unique<AppModel>(kit.services);
    }

    // Gives back a view that is shown and settled, ready to be looked at. With `only` set it shows
    // that one part, without it the whole screen.
    std::unique_ptr<FootageView> view(std::optional<FootagePart> only = std::nullopt) {
        FootageView::Hosts hosts;
        // "Minutes ago" is told by the kit's clock, so advance() moves the texts and real time
        // does not.
        hosts.now = [clock = kit.clock] { return clock->wall(); };
        hosts.thumbnails = [](const Clip&) {
            auto state = std::make_shared<PictureTicket::State>();
            // The answer is delivered before the ticket is handed out: no picture, and nothing
            // left pending that could change a shot between runs.
            PictureTicket::deliver(state, std::nullopt);
            return PictureTicket(state);
        };
        auto made = std::make_unique<FootageView>(*model, only, hosts);
        made->resize(980, 900);
        made->show();
        settle();
        return made;
    }

    std::shared_ptr<test::FakePhotosLibrary> photos = std::make_shared<test::FakePhotosLibrary>();
};

TEST_F(FootageScreen, EmptyLibrary) {
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        auto screen = view();
        expectTexts(*screen, {"FOOTAGE", "0 videos", "Add Photos Library", "Add Footage Folder…",
                              "FOLDERS ON THIS COMPUTER", FootageLayout::emptyFoldersText(),
                              FootageLayout::photosNotAddedText(), "Dropbox isn't connected", "Connect Dropbox…"});
        // Parts that do not apply are built and hidden, not left out, so findChild finds them and
        // the visibility is what is checked.
        EXPECT_TRUE(screen->findChild<QWidget*>("emptyFolders")->isVisible());
        EXPECT_FALSE(screen->findChild<QWidget*>("notReadRow")->isVisible());
        EXPECT_FALSE(visibleTexts(*screen).contains("TRACK FOLDERS"));
        EXPECT_FALSE(screen->findChild<QWidget*>("copiesSection")->isVisible());
        checkPlainText(*screen);
        shot(*screen, "footage", "footage", "empty");
    }
}

TEST_F(FootageScreen, FoldersWithCountsTheNotReadRowAndTheMinuteTick) {
    const double wall = kit.clock->wall();
    SourceRow drive = footageSource("f1", SourceRow::Kind::videoFolder, "Weddings", "/media/u/Drive/Weddings");
    // 180 seconds before the kit's time reads "checked 3 minutes ago". The other source has no
    // walk time, and its line has no "checked" part.
    drive.lastWalkAt = wall - 180;
    // Markup in a name and in a problem has to appear letter by letter; a label that took it for
    // rich text would lose the tags and fail the text checks.
    SourceRow home = footageSource("f2", SourceRow::Kind::videoFolder, "<b>x</b> & y",
                                   "/home/u/Videos/a very long folder name that goes on and on/and on again/clips");
    home.problem = QStringLiteral("<b>x</b> & y can't be read.");
    writeField(model->sources).set({drive, home});
    // The parts add up: 1,180 read, 20 to read and 4 skipped make 1,204. f2 has no entry, which
    // must read as "0 videos · 0 read", not as an error.
    writeField(model->sourceCounts).set({{"f1", SourceCount{1204, 1180, 20, 4}}});
    IndexTotals totals;
    totals.footage = 1204;
    writeField(model->counts).set(totals);
    // The rows can be blank, since only their number, 2,317, is shown.
    writeField(model->skippedVideos).set(QList<VideoRow>(2317));
    writeField(model->failedCount).set(1204);
    writeField(model->leftOut).set({{"f2", QStringLiteral("1 code project")}});
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        auto screen = view();
        expectTexts(*screen, {"1,204 videos", "Weddings", "<b>x</b> & y", "<b>x</b> & y can't be read.",
                              "1,204 videos · 1,180 read · 20 to read · 4 skipped · checked 3 minutes ago",
                              "0 videos · 0 read", "Left out: 1 code project.",
                              "2,317 videos not read, 1204 failed"});
        EXPECT_EQ(screen->card("f1")->text().symbol, "externaldrive");
        EXPECT_EQ(screen->card("f2")->text().symbol, "folder");
        checkPlainText(*screen);
        shot(*screen, "footage", "footage", "folders");
        // Done in the last round alone: the clock and the model's screen are shared by both looks,
        // so moving them earlier would change what the next round sees.
        if (look == Look::dark) {
            // 180 + 60 seconds make 4 minutes. No field is written here, so the new text must come
            // from the screen's own tick.
            advance(60);
            expectTexts(*screen, {"1,204 videos · 1,180 read · 20 to read · 4 skipped · checked 4 minutes ago"});
            QTest::mouseClick(screen->findChild<QPushButton*>("notReadRow"), Qt::LeftButton);
            EXPECT_EQ(model->screen().kind, Screen::Kind::skipped);
        }
    }
}

// Cards are kept by source id while the counts under them change. A rebuilt card would lose its
// state, such as a button disabled while its task runs.
TEST_F(FootageScreen, CountsOnlyReloadKeepsEveryCard) {
    writeField(model->sources).set({footageSource("f1", SourceRow::Kind::videoFolder, "A", "/home/u/A")});
    auto screen = view();
    SourceCard* before = screen->card("f1");
    // The count after the first showing is the base, as building the view may refresh by itself.
    const int refreshes = screen->refreshes();
    writeField(model->sourceCounts).set({{"f1", SourceCount{3, 1, 2, 0}}});
    // Written with no event loop turn in between, so both changes fall into one refresh, and the
    // texts are those of the second: 3 videos, 2 read, 1 to read. The zero for skipped is left out
    // of the line.
    writeField(model->sourceCounts).set({{"f1", SourceCount{3, 2, 1, 0}}});
    settle();
    EXPECT_EQ(screen->refreshes(), refreshes + 1) << "two changes in one turn: one refresh";
    // Compares pointers: the same widget, not an equal one made again.
    EXPECT_EQ(screen->card("f1"), before);
    expectTexts(*screen, {"3 videos · 2 read · 1 to read"});
    writeField(model->searchText).set(QStringLiteral("rain"));
    settle();
    EXPECT_EQ(screen->refreshes(), refreshes + 1) << "a field the screen does not show";
}

TEST_F(FootageScreen, TrackFolders) {
    SourceRow masters = footageSource("t1", SourceRow::Kind::trackFolder, "Masters 2023", "/home/u/Masters");
    SourceRow off = footageSource("t2", SourceRow::Kind::trackFolder, "Old", "/home/u/Old");
    off.enabled = false;
    writeField(model->sources).set({masters, off});
    writeField(model->tracksNotAdded).set({{"t1", 1500}});
    CatalogImporter::LeftOut file;
    file.relPath = QStringLiteral("stems/a.wav");
    writeField(model->leftOutTracks).set({{"t1", QList<CatalogImporter::LeftOut>{file}}});
    TrackRow track;
    track.id = QStringLiteral("k1");
    // The link by folder id gives the card its "1 track from this folder".
    track.folderID = QStringLiteral("t1");
    writeField(model->tracks).set({track});
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        auto screen = view();
        expectTexts(*screen, {"TRACK FOLDERS", "Masters 2023", "1 track from this folder", "1,500 tracks not added yet.",
                              "Add Them", "Left Out…"});
        EXPECT_FALSE(visibleTexts(*screen).contains("Old")) << "a switched-off track folder is not listed";
        shot(*screen, "footage", "footage", "tracks");
        // The light round ends here because the clicks below change the shared model
        // (leftOutShown, importProgress), and the dark round would start from that.
        if (look == Look::light) continue;

        auto* addThem = screen->findChild<QPushButton*>("addThem");
        QTest::mouseClick(addThem, Qt::LeftButton);
        // Looked at before any event is handled: the click itself has to disable the button, or a
        // second click could start the task twice.
        EXPECT_FALSE(addThem->isEnabled()) << "disabled while its task runs";
        settle();
        EXPECT_TRUE(addThem->isEnabled());

        QTest::mouseClick(screen->findChild<QPushButton*>("leftOutTracks"), Qt::LeftButton);
        EXPECT_EQ(model->leftOutShown(), "t1");

        // A Progress with default values is enough: that one is there, not what it holds, tells
        // that an import runs.
        writeField(model->importProgress).set(CatalogImporter::Progress{});
        settle();
        EXPECT_FALSE(visibleTexts(*screen).contains("1,500 tracks not added yet.")) << "gone while an import runs";
    }
}

TEST_F(FootageScreen, DropboxCardOffAndOn) {
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        // Written at the start of each round, since the round before leaves the connection on.
        writeField(model->dropboxUI().connected).set(false);
        auto off = view(FootagePart::dropbox);
        expectTexts(*off, {"FOOTAGE · DROPBOX", "Dropbox", "Dropbox isn't connected", "Connect Dropbox…"});
        EXPECT_FALSE(off->findChild<QWidget*>("emptyFolders")->isVisible()) << "the Dropbox part shows Dropbox only";
        shot(*off, "footage", "footage", "dropbox-off");
        // The first view goes before the fields change, so only the view made next has to show the
        // connected state.
        off.reset();

        writeField(model->dropboxUI().connected).set(true);
        writeField(model->dropboxUI().accountName).set(QStringLiteral("Ana Lima"));
        writeField(model->lastScanLine).set(QStringLiteral("12 minutes ago: read 40 videos"));
        auto on = view(FootagePart::dropbox);
        expectTexts(*on, {"Dropbox is connected", "Connected as Ana Lima.", "Last scan 12 minutes ago: read 40 videos"});
        EXPECT_FALSE(visibleTexts(*on).contains("Connect Dropbox…"));
        shot(*on, "footage", "footage", "dropbox-on");
    }
}

// Two measurements overlap and end in reverse order. The card must take the result of the one
// asked last, whichever ends last; otherwise a slow old answer would overwrite a newer one.
TEST_F(FootageScreen, DropboxCardConnectingAndTheLatestMeasurementWins) {
    writeField(model->dropboxUI().connected).set(true);
    // Keeps the promises, so the test decides when and in what order they end.
    std::vector<std::shared_ptr<QPromise<DropboxAccountCard::Kept>>> asked;
    DropboxStatusCard card(*model, [&] {
        auto promise = std::make_shared<QPromise<DropboxAccountCard::Kept>>();
        // Started before its future is handed out, so the card sees a running measurement and not
        // one that has yet to begin.
        promise->start();
        asked.push_back(promise);
        return promise->future();
    });
    card.measure();
    card.measure();
    // Exactly two: each measure() asks anew, even with one still running, and building the card
    // asked nothing.
    ASSERT_EQ(asked.size(), 2u);
    // 2,400,000 bytes read "2.4 MB", so a megabyte is a million bytes here, and a count of 1 takes
    // the singular "1 video".
    asked[1]->addResult(DropboxAccountCard::Kept{2'400'000, 1});
    asked[1]->finish();
    settle();
    asked[0]->addResult(DropboxAccountCard::Kept{9'000'000, 7});
    asked[0]->finish();
    settle();
    EXPECT_EQ(card.card().keptLine,
              "The sound of 1 video is kept on this computer (2.4 MB): read again, they ask Dropbox nothing.")
        << "an older measurement that ends last changes nothing";

    writeField(model->dropboxUI().connected).set(false);
    // `connecting` is looked at with `connected` off: the button stays in place with another
    // title, disabled so that a second attempt cannot start.
    writeField(model->dropboxUI().connecting).set(true);
    settle();
    auto* button = card.findChild<QPushButton*>("connectDropbox");
    EXPECT_EQ(card.card().button->title, "Connecting…");
    EXPECT_FALSE(button->isEnabled());
}

// Puts one track folder into the index, where the removal works, and into the model, from which
// the screen makes its card. With either missing there would be nothing to remove or nothing to
// click.
class FootageRemoval : public FootageScreen {
protected:
    FootageRemoval() {
        writeField(model->index).set(library.index);
        test::direct([&] { library.index->sources().saveSource(masters); });
        writeField(model->sources).set({masters});
    }
    QMessageBox* question() {
        // The box is a window of its own, so it is searched among the top-level widgets and not
        // under the view. Only a visible one counts: a closed box can stay in the list until it is
        // deleted.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }

    test::FreshLibrary library;
    SourceRow masters = footageSource("t1", SourceRow::Kind::trackFolder, "Masters 2023", "/home/u/Masters");
};

TEST_F(FootageRemoval, CountsAreReadOffTheMainThreadAndReturnCancels) {
    auto screen = view();
    auto* remove = screen->card("t1")->findChild<QPushButton*>("remove");
    test::holdWritesWhile(
        *library.index,
        [&] {
            QTest::mouseClick(remove, Qt::LeftButton);
            // Checked right after the click, inside the same turn: the button is off while the
            // counts are read, so a second question cannot be raised.
            EXPECT_FALSE(remove->isEnabled());
        },
        [&] { return question() != nullptr; },
        [&](const std::function<bool()>& done) { return waitUntil(done); });
    QMessageBox* box = question();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Remove “Masters 2023” from the catalog?");
    // Return presses the box's default button, which has to be the one that cancels, so that a
    // stray key deletes nothing.
    QTest::keyClick(box, Qt::Key_Return);
    settle();
    EXPECT_FALSE(question()) << "Return cancels";
    // Cancelling leaves the one source in the index, and below, the button is free for another
    // try.
    EXPECT_EQ(test::direct([&] { return library.index->sources().all().size(); }), 1u);
    EXPECT_TRUE(remove->isEnabled());
}

TEST_F(FootageRemoval, RemoveTakesTheSourceAwayAndAFailedCountIsSaid) {
    auto screen = view();
    auto* remove = screen->card("t1")->findChild<QPushButton*>("remove");
    // With the table renamed, counting the tracks fails. The question must come all the same and
    // say that its number may be too low, not stay away or show a wrong number as certain.
    test::direct([&] { library.index->db().run("ALTER TABLE tracks RENAME TO tracks_away"); });
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
    EXPECT_TRUE(question()->informativeText().contains("may be too low")) << question()->informativeText().toStdString();
    // Renamed back before Remove is pressed, so the failure touches the counting alone and the
    // removal finds its table.
    test::direct([&] { library.index->db().run("ALTER TABLE tracks_away RENAME TO tracks"); });
    QPushButton* removing = nullptr;
    for (QAbstractButton* button : question()->buttons())
        if (button->text() == "Remove") removing = qobject_cast<QPushButton*>(button);
    // Null if no button has that text or it is not a QPushButton, so the test stops here before
    // the click.
    ASSERT_TRUE(removing);
    removing->click();
    ASSERT_TRUE(waitUntil([&] { return test::direct([&] { return library.index->sources().all().empty(); }); }));
    // A wait of its own: the row leaves the index first, and the card goes when the screen has
    // caught up with the model.
    ASSERT_TRUE(waitUntil([&] { return screen->card("t1") == nullptr; }));
}

// Two levels of optional keep two things apart: the outer one is empty while the asking still
// runs, the inner one when it ended without a question. The source comes by value, so the
// coroutine has its own copy while suspended.
QCoro::Task<void> footageAskBody(TaskGuard guard, AppModel* model, SourceRow source,
                                 std::optional<std::optional<Wording::Ask>>* answer) {
    QCoro::Task<std::optional<Wording::Ask>> asking = SourceCardOps::removalQuestion(*model, std::move(source));
    *answer = co_await guard(std::move(asking));
}

TEST_F(FootageRemoval, NoQuestionForASourceGoneWhileItsCountsWereRead) {
    std::optional<std::optional<Wording::Ask>> answer;
    test::holdWritesWhile(
        *library.index,
        [&] {
            spawnMain(model.get(), [&, m = model.get()](TaskGuard guard) {
                return footageAskBody(std::move(guard), m, masters, &answer);
            });
            // Emptied in the same turn as the task is started, before the wait below. The asking
            // therefore has to look at the model again after its counts are in; going by the row
            // it was given, it would ask about a source that is gone.
            writeField(model->sources).set({});
        },
        [&] { return answer.has_value(); }, [&](const std::function<bool()>& done) { return waitUntil(done); });
    ASSERT_TRUE(answer);
    // `*answer` is the inner optional, so false means the task ended with no question, not that it
    // is still running.
    EXPECT_FALSE(*answer) << "the source went meanwhile: nothing to ask";
}

}  // namespace footage_view_test
}  // namespace sonark
