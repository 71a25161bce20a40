/*
 * Checks the screen that lists videos which couldn't be read, from the model's fields to what is
 * painted and pressed. A test writes skippedVideos, and sometimes comeback, the view's binding
 * refreshes it, and the tree sorts the videos into groups by kind, each with a header, a note and
 * a row that opens onto its videos. Long lists are grouped on a worker, so those tests wait for
 * the result instead of settling once. Reveals are read from the kit's desktop, which keeps the
 * paths it was given.
 */
#include "ui/ScreenKit.h"

#include "core/ReasonTexts.h"
#include "model/FieldWrites.h"
#include "screens/kit/Components.h"
#include "screens/kit/ViewBinding.h"
#include "screens/notread/SkippedView.h"
#include "support/LibraryFixture.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTimeZone>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTreeView>

namespace sonark {
namespace skippedview_test {

using test::waitUntil;

// The name is the last part of the path, so "Berlin/Day 1/interview.mov" gives "interview.mov" and
// a path without a slash is its own name. The default source is the one the fixture sets up, so
// relative paths resolve in its temporary folder.
VideoRow videoRow(const QString& id, const QString& relPath, QStringView reason, VideoStatus status = VideoStatus::skipped,
                  qint64 size = 0, const QString& source = QStringLiteral("s1")) {
    VideoRow row;
    row.id = id;
    row.sourceID = source;
    row.relPath = relPath;
    row.name = relPath.section(u'/', -1);
    row.reason = reason.toString();
    row.status = status;
    row.size = size;
    return row;
}

// Videos with this reason land in the format group.
const QString formatReason = QStringLiteral("Sonark can't open .wmv files. Convert them to MP4 or MOV.");

class SkippedViewTest : public test::ScreenTest {
protected:
    // Gives the model one source, "s1", before a view exists. Its name, "Shoots", is the first
    // part of the place shown on a row, and its path is the root for reveals.
    SkippedViewTest() { sourceAt(folder.path()); }
    void sourceAt(const QString& path) {
        SourceRow source;
        source.id = QStringLiteral("s1");
        source.name = QStringLiteral("Shoots");
        source.path = path;
        source.kind = SourceRow::Kind::videoFolder;
        writeField(model->sources).set({source});
    }
    // The view keeps a reference to the model, so the caller's pointer must go before the fixture
    // does, as a local in a test will. The callback counts requests to open the settings, which
    // the button tests read.
    std::unique_ptr<SkippedView> view() {
        auto shown = std::make_unique<SkippedView>(*model, [this] { ++settingsOpened; });
        shown->resize(1000, 700);
        shown->show();
        settle();
        return shown;
    }
    // Makes the videos' files, so the reveal's existence check keeps them.
    void makeFiles(const QList<VideoRow>& videos) {
        // The paths may name folders that don't exist yet, so those are made first. Opening for
        // writing is enough to create an empty file.
        for (const VideoRow& video : videos) {
            const QString path = QDir(folder.path()).filePath(video.relPath);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    // Spreads the videos over the folders in turn: with 15 folders and prefix "o", number 16 has
    // the id "o16" and the path "o-01/v00016.mov". The zeros in front make sorting by path agree
    // with the numbers inside one folder, and sizes start at 1000, so none of them is the zero
    // that hides a size.
    static QList<VideoRow> many(int count, QStringView reason, int folders, const QString& prefix) {
        QList<VideoRow> videos;
        for (int i = 0; i < count; ++i)
            videos << videoRow(prefix + QString::number(i),
                               QStringLiteral("%1-%2/v%3.mov").arg(prefix).arg(i % folders, 2, 10, QLatin1Char('0')).arg(i, 5, 10, QLatin1Char('0')),
                               reason, VideoStatus::skipped, 1000 + i);
        return videos;
    }
    // Gives the group's place in the order shown now, or -1 when no group has that kind. The place
    // can shift when the list changes, so the tests ask again instead of keeping it across an
    // update.
    int groupOf(const SkippedView& shown, SkipGroup::Kind kind) {
        const auto& groups = shown.tree()->groups();
        for (int i = 0; i < groups.size(); ++i)
            if (groups[i].kind == kind) return i;
        return -1;
    }
    // A group opens at its disclosure row, not at its header: the videos are children of the
    // disclosure row.
    bool isOpen(const SkippedView& shown, SkipGroup::Kind kind) {
        return shown.list()->isExpanded(shown.tree()->disclosureIndex(groupOf(shown, kind)));
    }
    // One inner list per reveal, holding the paths of that reveal in order.
    QList<QStringList> reveals() { return kit.desktop->reveals; }

    test::TempDir folder;
    int settingsOpened = 0;
};

TEST_F(SkippedViewTest, NothingSkippedSaysEveryVideoWasRead) {
    auto shown = view();
    expectTexts(*shown, {"NOT READ", "0 videos not read", "Every video was read",
                         "Files that can't be read show here with the reason and what to do."});
    // With nothing to sum up the summary line is hidden and the empty state speaks in its place.
    EXPECT_FALSE(shown->findChild<QLabel*>(QStringLiteral("notReadSummary"))->isVisible());
    EXPECT_TRUE(shown->emptyState()->isVisible());
    checkPlainText(*shown);
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        shot(*shown, QStringLiteral("notread"), QStringLiteral("notread"), QStringLiteral("empty"));
    }
}

TEST_F(SkippedViewTest, GroupsShowTheirHeaderDisclosureAndNote) {
    const double comeback = QDateTime(QDate(2026, 3, 5), QTime(15, 45), QTimeZone::utc()).toSecsSinceEpoch();
    writeField(model->comeback).set(SkipGroup::Comeback{SkipGroup::Comeback::At{comeback}});
    // Reason and status together choose the group: f1 and r1 are both damaged, but the pending one
    // is being tried again and the skipped one has failed. With f2 that makes two failed and one
    // retrying; w1 and x1 are the rest that wait for the user.
    writeField(model->skippedVideos)
        .set({videoRow("f1", "Berlin/Day 1/interview.mov", ReasonText::damaged, VideoStatus::skipped, 48'200'000),
              videoRow("f2", "Berlin/broll.mov", ReasonText::notFound, VideoStatus::skipped, 0),
              videoRow("r1", "Paris/street.mp4", ReasonText::damaged, VideoStatus::pending, 2'100'000),
              videoRow("w1", "Paris/copying.mov", ReasonText::stillCopying, VideoStatus::skipped, 900'000'000),
              videoRow("x1", "clip.wmv", formatReason, VideoStatus::skipped, 1200)});
    auto shown = view();
    expectTexts(*shown, {"5 videos not read",
                         "2 videos couldn't be read. 1 failed and is being tried again by Sonark. The rest wait for "
                         "something on your side, and say what.",
                         "Failed, being tried again \u00B7 1", "Couldn't be read \u00B7 2", "2 videos in 2 folders",
                         "Still being copied \u00B7 1", "1 video in 1 folder"});
    const int retrying = groupOf(*shown, SkipGroup::Kind::retrying);
    // The retrying video is third in the list written above, yet its group comes first, so the
    // groups don't follow the order of the list. The place is used right below, hence the ASSERT.
    ASSERT_EQ(retrying, 0);
    const QString note = shown->tree()->noteIndex(retrying).data().toString();
    // 15:45 UTC on a twelve-hour clock. The digits and the PM are looked for apart because the
    // kind of space between them depends on the locale data.
    EXPECT_TRUE(note.contains(QStringLiteral("3:45"))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("PM"))) << note.toStdString();
    // The rows: the reason where the kind shows it, the place, the size when there is one.
    const int failed = groupOf(*shown, SkipGroup::Kind::failed);
    const QModelIndex first = shown->tree()->index(0, 0, shown->tree()->disclosureIndex(failed));
    EXPECT_EQ(first.data().toString(), QStringLiteral("interview.mov"));  // by path: "Berlin/Day 1" before "Berlin/b"
    // The source's name, then the video's folder within it, without the file name.
    EXPECT_EQ(first.data(SkippedTreeModel::placeRole).toString(), QStringLiteral("Shoots / Berlin/Day 1"));
    // Sizes count in thousands, not 1024s: 48,200,000 bytes are 48.2 MB, and the 900,000,000 below
    // are 900 MB.
    EXPECT_EQ(first.data(SkippedTreeModel::sizeRole).toString(), QStringLiteral("48.2 MB"));
    const QModelIndex second = shown->tree()->index(1, 0, shown->tree()->disclosureIndex(failed));
    EXPECT_EQ(second.data(SkippedTreeModel::sizeRole).toString(), QString());  // size 0: none shown
    EXPECT_FALSE(first.data(SkippedTreeModel::reasonRole).toString().isEmpty());
    const QModelIndex waiting = shown->tree()->index(0, 0, shown->tree()->disclosureIndex(groupOf(*shown, SkipGroup::Kind::waiting)));
    // The row's own reason is set, but rows in this group leave it out; the group's title already
    // says that the file is still being copied.
    EXPECT_TRUE(waiting.data(SkippedTreeModel::reasonRole).toString().isEmpty());
    EXPECT_EQ(waiting.data(SkippedTreeModel::sizeRole).toString(), QStringLiteral("900 MB"));
    EXPECT_EQ(shown->tree()->headerIndex(failed).data(SkippedTreeModel::buttonRole).toString(), QStringLiteral("Try Again"));
    checkPlainText(*shown);
    for (Look look : {Look::light, Look::dark}) {
        setLook(look);
        shot(*shown, QStringLiteral("notread"), QStringLiteral("notread"), QStringLiteral("groups"));
    }
}

TEST_F(SkippedViewTest, BigGroupsStartClosedAndTheFirstToggleFixesTheRest) {
    // Twenty videos are the most that a group may hold and still start open, so the two groups
    // stand on either side of that limit.
    QList<VideoRow> videos = many(20, ReasonText::damaged, 1, "f") + many(21, formatReason, 3, "x");
    writeField(model->skippedVideos).set(videos);
    auto shown = view();
    EXPECT_TRUE(isOpen(*shown, SkipGroup::Kind::failed));   // 20: open
    EXPECT_FALSE(isOpen(*shown, SkipGroup::Kind::format));  // 21: closed
    shown->list()->collapse(shown->tree()->disclosureIndex(groupOf(*shown, SkipGroup::Kind::failed)));
    // Format was closed from the start and failed has just been closed, so no group is open. This
    // set now decides, in place of the sizes.
    EXPECT_EQ(shown->expansion().expanded(), QSet<int>());
    // A new small group after that toggle is closed; the user's choice holds through the reload.
    videos << many(3, ReasonText::stillCopying, 1, "w");
    writeField(model->skippedVideos).set(videos);
    settle();
    // With three videos it would have started open by size, had nothing been toggled before.
    EXPECT_FALSE(isOpen(*shown, SkipGroup::Kind::waiting));
    EXPECT_FALSE(isOpen(*shown, SkipGroup::Kind::failed));
}

TEST_F(SkippedViewTest, RevealsAreCappedAndNeverLeaveTheFolder) {
    // Thirty videos over fifteen folders, two in each. This group reveals folders, so there are
    // fifteen to show, and the limit of twelve keeps o-00 to o-11.
    QList<VideoRow> online = many(30, ReasonText::onlineOnly, 15, "o");
    // All eighty lie in one folder, so the fifty paths revealed below have to be files, not
    // folders.
    QList<VideoRow> format = many(80, formatReason, 1, "x");
    // This path leads out of the source's folder. Sorted by path it comes before "x-00", so a
    // reveal that let it in would have it among its first fifty.
    QList<VideoRow> climbing = {videoRow("up", "../outside.wmv", formatReason)};
    makeFiles(online);
    makeFiles(format);
    writeField(model->skippedVideos).set(online + format + climbing);
    auto shown = view();

    shown->pressButton(groupOf(*shown, SkipGroup::Kind::onlineOnly));
    ASSERT_TRUE(waitUntil([&] { return reveals().size() == 1; }));
    ASSERT_EQ(reveals()[0].size(), 12);
    EXPECT_EQ(reveals()[0].first(), QDir(folder.path()).filePath("o-00"));
    EXPECT_EQ(reveals()[0].last(), QDir(folder.path()).filePath("o-11"));

    shown->pressButton(groupOf(*shown, SkipGroup::Kind::format));
    ASSERT_TRUE(waitUntil([&] { return reveals().size() == 2; }));
    EXPECT_EQ(reveals()[1].size(), 50);
    const QStringList formatPaths = reveals()[1];
    for (const QString& path : formatPaths) EXPECT_FALSE(path.contains(QStringLiteral(".."))) << path.toStdString();
    // The group's button stops at its limit without a word; the notice below belongs to revealing
    // chosen rows.
    EXPECT_FALSE(model->notice());

    // The row menu on 10,000 videos shows 50, and says so.
    QList<VideoRow> selected = many(10000, ReasonText::damaged, 1, "s");
    // Files exist for the first fifty alone, so fifty paths can come back only if the reveal takes
    // the videos from the front of the selection.
    makeFiles(selected.mid(0, 50));
    writeField(model->skippedVideos).set(selected + climbing);
    settle();
    QStringList ids;
    for (const VideoRow& video : selected) ids << video.id;
    // Makes 10,001 ids, yet the notice speaks of 10,000: the video outside the folder isn't
    // counted among those that could be shown.
    ids << QStringLiteral("up");
    shown->revealVideos(ids);
    ASSERT_TRUE(waitUntil([&] { return reveals().size() == 3; }));
    EXPECT_EQ(reveals()[2].size(), 50);
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->text, QStringLiteral("Showed 50 of 10,000 videos in the file manager."));
}

TEST_F(SkippedViewTest, ButtonsAndKeysOfTheGroups) {
    writeField(model->skippedVideos)
        .set({videoRow("p1", "a.mov", ReasonText::iCloudOnly), videoRow("d1", "b.mov", ReasonText::dropboxNotConnected),
              videoRow("n1", "c.mov", ReasonText::notChosen)});
    auto shown = view();
    // No Dropbox and no link picking here: those buttons are hidden.
    EXPECT_TRUE(shown->tree()->headerIndex(groupOf(*shown, SkipGroup::Kind::dropboxNotConnected))
                    .data(SkippedTreeModel::buttonRole).toString().isEmpty());
    EXPECT_TRUE(shown->tree()->headerIndex(groupOf(*shown, SkipGroup::Kind::notChosen))
                    .data(SkippedTreeModel::buttonRole).toString().isEmpty());
    // Return on the focused header presses its button.
    const QModelIndex photos = shown->tree()->headerIndex(groupOf(*shown, SkipGroup::Kind::iCloudPhotos));
    EXPECT_EQ(photos.data(SkippedTreeModel::buttonRole).toString(), QStringLiteral("Open Settings\u2026"));
    // The key goes to the row that is current, so the list gets the focus and the header becomes
    // current before Return is sent.
    shown->list()->setFocus();
    shown->list()->setCurrentIndex(photos);
    QTest::keyClick(shown->list(), Qt::Key_Return);
    EXPECT_EQ(settingsOpened, 1);
    // So does a click on the painted button.
    const QRect row = shown->list()->visualRect(photos).adjusted(4, 6, -4, 0);
    const QRect button = SkippedDelegate::buttonRect(row, photos.data(SkippedTreeModel::buttonRole).toString());
    QTest::mouseClick(shown->list()->viewport(), Qt::LeftButton, {}, button.center());
    EXPECT_EQ(settingsOpened, 2);
}

TEST_F(SkippedViewTest, TryAgainPutsTheGroupBackAndItsRowsLeaveAtTheNextPublish) {
    test::FreshLibrary library;
    SQLiteDB& db = library.index->db();
    db.run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES('s1','folder','Shoots',?,1,1)", {folder.path()});
    // The library gets the same two ids as the model's list below: the view shows the model, but
    // trying again changes the stored rows. Both start at status 2 and must be at 0 in the count
    // after the press.
    for (const char* id : {"f1", "f2"})
        db.run("INSERT INTO videos(id, source_id, rel_path, name, size, mtime, created, status, reason) "
               "VALUES(?,'s1',?,?,1,1,0,2,?)",
               {QString::fromLatin1(id), QString::fromLatin1(id) + QStringLiteral(".mov"), QString::fromLatin1(id),
                ReasonText::damaged.toString()});
    writeField(model->index).set(library.index);
    model->runnerHeld = true;
    model->dataFolder = library.dir.path();
    writeField(model->skippedVideos)
        .set({videoRow("f1", "f1.mov", ReasonText::damaged), videoRow("f2", "f2.mov", ReasonText::damaged)});
    auto shown = view();
    expectTexts(*shown, {"Couldn't be read \u00B7 2"});
    shown->pressButton(groupOf(*shown, SkipGroup::Kind::failed));
    // The test doesn't write the list again after the press, so it empties only when the model
    // publishes what the library now holds.
    ASSERT_TRUE(waitUntil([&] { return model->skippedVideos().isEmpty(); }));
    settle();
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM videos WHERE status=0"), 2);
    expectTexts(*shown, {"0 videos not read", "Every video was read"});
}

TEST_F(SkippedViewTest, TheViewRefreshesOnceForTheFieldsItShowsAndNeverForOthers) {
    auto shown = view();
    // Showing the view has already caused refreshes, so the test counts from here instead of from
    // zero.
    const int before = shown->binding()->refreshes();
    writeField(model->skippedVideos).set({videoRow("f1", "a.mov", ReasonText::damaged)});
    // The second shown field to change in the same turn. Both changes together are worth one
    // refresh.
    writeField(model->comeback).set(SkipGroup::Comeback{SkipGroup::Comeback::Stopped{}});
    settle();
    EXPECT_EQ(shown->binding()->refreshes(), before + 1);
    writeField(model->searchText).set(QStringLiteral("x"));
    writeField(model->clipsPerTrack).set({{QStringLiteral("a"), 1}});
    settle();
    EXPECT_EQ(shown->binding()->refreshes(), before + 1);
}

TEST_F(SkippedViewTest, ALongListsGroupsAreBuiltOnAWorkerAndLandInOneStep) {
    // Adds up the videos of the groups now in the tree. The lists below differ in length, so the
    // sum tells which of them has landed.
    const auto videoCount = [](const SkippedView& shown) {
        qsizetype count = 0;
        for (const SkippedTreeModel::Group& group : shown.tree()->groups()) count += group.videos.size();
        return count;
    };
    writeField(model->skippedVideos).set(many(6000, ReasonText::damaged, 40, "f"));
    auto shown = view();
    ASSERT_TRUE(waitUntil([&] { return videoCount(*shown) == 6000; }));
    EXPECT_EQ(shown->tree()->groups().first().videos.first().name, QStringLiteral("v00000.mov"));  // sorted by path

    // The header follows at once; the rows stay until the new groups land whole.
    makeFiles(many(1, formatReason, 1, "x"));
    writeField(model->skippedVideos).set(many(6000, ReasonText::damaged, 40, "f") + many(1, formatReason, 1, "x"));
    shown->binding()->refreshNow();
    // Looked at before the event loop has turned: the worker's result can't have landed yet, so
    // the tree still holds the one old group.
    EXPECT_EQ(shown->tree()->groups().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return shown->tree()->groups().size() == 2; }));
    EXPECT_EQ(videoCount(*shown), 6001);
    // Its button acts on the group shown at that place.
    shown->pressButton(groupOf(*shown, SkipGroup::Kind::format));
    ASSERT_TRUE(waitUntil([&] { return reveals().size() == 1; }));  // the reveal checks the files off the main thread
    EXPECT_TRUE(reveals()[0].first().startsWith(folder.path())) << reveals()[0].first().toStdString();

    // Two builds in a row: the later one is what stays.
    writeField(model->skippedVideos).set(many(6003, ReasonText::damaged, 40, "f"));
    shown->binding()->refreshNow();
    writeField(model->skippedVideos).set(many(6002, ReasonText::damaged, 40, "f"));
    shown->binding()->refreshNow();
    ASSERT_TRUE(waitUntil([&] { return videoCount(*shown) == 6002; }));
    // Gives the overtaken build of 6003 videos many turns to come in late. If its result were
    // still accepted, the sum would change here.
    for (int turn = 0; turn < 20; ++turn) settle();
    EXPECT_EQ(videoCount(*shown), 6002);

    // A list shrunk below the worker's size is shown at once, and a build
    // still running does not land over it.
    writeField(model->skippedVideos).set(many(6004, ReasonText::damaged, 40, "f"));
    shown->binding()->refreshNow();
    writeField(model->skippedVideos).set(many(3, ReasonText::damaged, 1, "f"));
    shown->binding()->refreshNow();
    // No settle comes before this check: a list this short is grouped within refreshNow itself,
    // with no worker to wait for.
    EXPECT_EQ(videoCount(*shown), 3);
    for (int turn = 0; turn < 20; ++turn) settle();
    EXPECT_EQ(videoCount(*shown), 3);

    // Closed while its groups are built: the build's end touches nothing.
    writeField(model->skippedVideos).set(many(6000, ReasonText::damaged, 40, "f"));
    shown->binding()->refreshNow();
    // Destroys the view right after the build was started, so the result comes back to a view that
    // no longer exists.
    shown.reset();
    QElapsedTimer waited;
    waited.start();
    // Keeps the event loop running for 400 ms instead of sleeping, so that the end of the build is
    // delivered during the test. The test passes by getting through this without a crash.
    EXPECT_TRUE(waitUntil([&] { return waited.elapsed() > 400; }));
}

}  // namespace skippedview_test
}  // namespace sonark
