/*
 * Drives AppModel's Dropbox actions and checks them by the traces they leave: adding a folder as a
 * source, putting woven videos back in the queue, and testing the connection. The fixture builds a
 * model on prepared services, and its helpers write sources and videos straight into the database.
 * A case then has the model reload where needed, calls an action, waits for its task and compares
 * database rows, notices, journal entries, the asked scan and the stored approvals. SQL triggers
 * stand in for writes that the database refuses. Traffic::shared() is state common to the whole
 * process, so the fixture resets it before and after each test.
 */
#include "model/DropboxModelKit.h"

#include "core/ReasonTexts.h"
#include "dropbox/WholeSpan.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/Traffic.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::waitUntil;
namespace words = dropbox::DropboxWords;

// A speed test that answers as the test says and remembers what it read.
class FakeSpeedTest final : public DropboxSpeedTestPort {
public:
    bool available() const override { return true; }
    // Records the call and samples the traffic hold while the measurement is under way. Looking at
    // the hold after the test has answered could not show that it was active during the read.
    std::vector<Result> run(const QUrl& link, qint64 length) override {
        std::lock_guard guard(lock);
        links << link;
        lengths << length;
        holdDuring = Traffic::shared().active();
        return answer;
    }
    mutable std::mutex lock;
    std::vector<Result> answer;
    QList<QUrl> links;
    QList<qint64> lengths;
    // Holds the value of the latest run only, while links and lengths grow with each call. A check
    // that lengths equals a one-item list therefore also proves that there was exactly one run.
    bool holdDuring = false;
};

// Gives each test a fresh model with the fake speed test and an existing, empty local Dropbox
// root. Its helpers split into those that only write rows, such as source(), and those that call
// the model and wait, such as add() and test().
class DropboxFolderActions : public test::DropboxModelTest {
protected:
    DropboxFolderActions() {
        Traffic::shared().reset();
        kit.services.dropboxSpeedTest = speed;
        // The speed test must be in kit.services before this line, because the model is built from
        // those services. The new model then gets the index written into it by hand.
        model = std::make_unique<AppModel>(kit.services);
        writeField(model->index).set(index);
        // Cases judge a scan by what was asked for, through queuedScanWhy and scansAsked(), and
        // not by what a scan would do.
        model->runnerHeld = true;
        root = dir.file(QStringLiteral("Dropbox"));
        QDir().mkpath(root);
        // Makes this directory the local Dropbox root. The cases about folders already held on
        // this computer depend on it: "/Clips" in Dropbox corresponds to root + "/Clips" on disk.
        port->roots = {root};
    }
    // The shared Traffic outlives the fixture, so a hold left running here would show up in the
    // next test.
    ~DropboxFolderActions() override { Traffic::shared().reset(); }

    // Writes the database row only. Callers that need the model to know the source at once follow
    // with reload().
    void source(const QString& id, const QString& kind, const QString& name, const QString& path, bool enabled = true) {
        db().run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES(?,?,?,?,1,?)",
                 {id, kind, name, path, enabled ? 1 : 0});
    }
    void local(const QString& rel) { QDir().mkpath(root + u'/' + rel); }
    // Wipes what an earlier table row left behind, so that counts of 0 or 1 journal entries, the
    // notice and the queued scan belong to the current case alone. Folders on disk are not
    // touched; the caller rebuilds those.
    void clearAll() {
        db().run("DELETE FROM sources");
        reload();
        writeField(model->notice).set(std::nullopt);
        writeField(model->jobs).set({});
        model->queuedScanWhy = std::nullopt;
        kit.journaled.clear();
    }
    // The add's notice; waits for its task when it started one.
    std::optional<QString> add(const QString& path, const QString& name,
                               std::optional<words::Estimate> estimate = std::nullopt) {
        // Without a task there is nothing to wait for, and the notice is read straight away. With
        // one, reading before it ends could miss the outcome of the store.
        const std::optional<TaskHandle> task = model->addDropboxFolder(path, name, estimate);
        if (task) waitFor(*task);
        return noticeText();
    }
    // Status 2 together with this exact reason makes the model count a video as woven; a changed
    // reason is how a test makes one that doesn't count. The source is fixed to d-1, so callers
    // insert that source first.
    void woven(const QString& id, qint64 size, QString reason = ReasonText::woven.toString()) {
        test::VideoSpec spec;
        spec.id = id;
        spec.source = QStringLiteral("d-1");
        spec.status = 2;
        spec.size = size;
        spec.reason = std::move(reason);
        addVideo(spec);
    }
    // A Dropbox source d-1 for /Clips holding one video of that size.
    void clipsVideo(const QString& name, qint64 size) {
        // Inserted once only, so that a test can call this several times without a second row for
        // d-1.
        if (count("SELECT COUNT(*) FROM sources WHERE id='d-1'") == 0)
            source(QStringLiteral("d-1"), QStringLiteral("dropbox"), QStringLiteral("Clips"), QStringLiteral("/Clips"));
        test::VideoSpec video;
        // The id is "d:", the source id, ":" and the Dropbox path. For a.mp4 that gives
        // "d:d-1:/Clips/a.mp4", which matches the path "/Clips/a.mp4" a test uses when it adds the
        // file to dropbox.
        video.id = QStringLiteral("d:d-1:/Clips/") + name;
        video.source = QStringLiteral("d-1");
        video.size = size;
        addVideo(video);
    }
    // Reads the database and not the model's rows, so it shows what was really stored. The tests
    // expect 0 for a video back in the queue and 2 for one still set aside.
    qint64 status(const QString& id) { return count("SELECT status FROM videos WHERE id=?", {id}); }
    QStringList ids(const QList<VideoRow>& rows) {
        QStringList out;
        for (const VideoRow& row : rows) out << row.id;
        return out;
    }
    // Runs the connection test to its end. On a timeout the expectation fails and an empty answer
    // is returned, so the caller goes on without reading an unset value. The method shares its
    // name with the namespace, but test::VideoSpec still resolves in this class because lookup
    // before "::" ignores functions.
    AppModel::DropboxTest test() {
        auto answer = start<AppModel::DropboxTest>([this] { return model->testDropboxConnection(); });
        EXPECT_TRUE(waitUntil([&] { return answer->has_value(); }));
        return answer->value_or(AppModel::DropboxTest{});
    }

    // Shared with kit.services, so a test can change the answer after the model was built. The
    // initializer here runs before the constructor body that hands it over.
    std::shared_ptr<FakeSpeedTest> speed = std::make_shared<FakeSpeedTest>();
    QString root;
};

// Each table row sets up sources and local folders from scratch, asks for one folder and expects
// either a plain notice with nothing stored, or a new source and a queued scan.
TEST_F(DropboxFolderActions, AddRefusesFoldersAlreadyReadAndAddsTheRest) {
    const QString dropbox = QStringLiteral("dropbox");
    const QString videos = QStringLiteral("videos");
    struct Row {
        QString id, kind, name, path;
        bool enabled = true;
    };
    struct Case {
        const char* what;
        std::vector<Row> sources;
        QStringList onDisk;  // folders under the local Dropbox root
        QString path, name;
        std::optional<QString> notice;  // none: added
        std::optional<bool> heldWhole;  // "dropbox.folderHeldHere" and its whole
    };
    const QString tail = QStringLiteral(
        "the videos there are read where they are, and the online-only ones from Dropbox, the sound only, without "
        "downloading them.");
    // Builds the full notice for a folder held on this computer. held("Clips", "Box") begins
    // "Clips is already read through the Dropbox folder on this computer, as part of “Box”" and
    // ends with the shared tail.
    const auto held = [&](const QString& opening, const QString& by) {
        return opening + QStringLiteral(" is already read through the Dropbox folder on this computer, as part of \u201C") +
               by + QStringLiteral("\u201D: ") + tail;
    };
    // The parent of root, so a footage folder here contains the local Dropbox without being it.
    const QString home = dir.path();
    // Pins the borders of two rules. Among Dropbox sources, "/music" and "/Music" are the same
    // folder, "/Music/Live" lies inside "/Music", but "/Musicals" does not, although it starts
    // with the same letters. A disabled Dropbox source still refuses the add, whereas a disabled
    // footage folder doesn't. A footage folder counts only if the asked folder exists on disk
    // beneath it, which is why "/Clips" is added when no local Clips was made. An empty path means
    // the whole Dropbox, like "/".
    const std::vector<Case> table{
        {"same folder in another case", {{"d-1", dropbox, "Music", "/music"}}, {}, "/Music", "Music",
         QStringLiteral("Music is already read from Dropbox."), std::nullopt},
        {"same folder of a disabled source", {{"d-1", dropbox, "Music", "/music", false}}, {}, "/Music", "Music",
         QStringLiteral("Music is already read from Dropbox."), std::nullopt},
        {"inside a Dropbox source", {{"d-1", dropbox, "Music", "/Music"}}, {}, "/Music/Live", "Live",
         QStringLiteral("Live is already read as part of Music."), std::nullopt},
        {"a name that only begins alike", {{"d-1", dropbox, "Music", "/Music"}}, {}, "/Musicals", "Musicals", std::nullopt,
         std::nullopt},
        {"inside the whole Dropbox", {{"d-1", dropbox, "Dropbox", "/"}}, {}, "/Clips", "Clips",
         QStringLiteral("Clips is already read as part of Dropbox."), std::nullopt},
        {"the whole Dropbox again", {{"d-1", dropbox, "Dropbox", "/"}}, {}, "/", "Dropbox",
         QStringLiteral("Dropbox is already read from Dropbox."), std::nullopt},
        {"the whole Dropbox stored empty, asked empty", {{"d-1", dropbox, "Dropbox", ""}}, {}, "", "Dropbox",
         QStringLiteral("Dropbox is already read from Dropbox."), std::nullopt},
        {"the whole Dropbox beside a folder", {{"d-1", dropbox, "Music", "/Music"}}, {}, "/", "Dropbox", std::nullopt,
         std::nullopt},
        {"a footage folder at the local root", {{"v-1", videos, "Box", root}}, {"Clips"}, "/Clips", "Clips",
         held("Clips", "Box"), false},
        {"a footage folder at the local root, the whole Dropbox", {{"v-1", videos, "Box", root}}, {}, "/", "Dropbox",
         held("Your Dropbox", "Box"), true},
        {"a footage folder around the local root", {{"v-1", videos, "Home", home}}, {"Clips"}, "/Clips", "Clips",
         held("Clips", "Home"), false},
        {"a disabled footage folder", {{"v-1", videos, "Box", root, false}}, {"Clips"}, "/Clips", "Clips", std::nullopt,
         std::nullopt},
        {"a folder not synced here", {{"v-1", videos, "Box", root}}, {}, "/Clips", "Clips", std::nullopt, std::nullopt},
        {"a footage folder at the local Music", {{"v-1", videos, "Music here", root + "/Music"}}, {"Music/Live", "Clips"},
         "/Music/Live", "Live", held("Live", "Music here"), false},
        {"beside the local Music", {{"v-1", videos, "Music here", root + "/Music"}}, {"Music/Live", "Clips"}, "/Clips",
         "Clips", std::nullopt, std::nullopt},
        {"a local folder in another case", {{"v-1", videos, "Box", root}}, {"music/Live"}, "/Music/Live", "Live",
         held("Live", "Box"), false},
        {"both rules match: the Dropbox source decides",
         {{"d-1", dropbox, "Clips", "/Clips"}, {"v-1", videos, "Box", root}}, {"Clips"}, "/Clips", "Clips",
         QStringLiteral("Clips is already read from Dropbox."), std::nullopt},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        // Folders left by the previous case would make an unsynced folder look held here, so the
        // whole root is emptied before this case's folders are made.
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        for (const QString& folder : c.onDisk) local(folder);
        clearAll();
        for (const Row& row : c.sources) source(row.id, row.kind, row.name, row.path, row.enabled);
        reload();
        // Counted after this case's sources are in, so the checks below compare with 1 or 2 rows
        // and not with an empty table.
        const qint64 before = count("SELECT COUNT(*) FROM sources");

        const std::optional<QString> notice = add(c.path, c.name);
        // The condition asks whether heldWhole is set, not what it holds: a held folder with the
        // value false still expects one entry. Its value is compared in the branch below.
        EXPECT_EQ(journaled(QStringLiteral("dropbox.folderHeldHere")), c.heldWhole ? 1 : 0);
        if (c.heldWhole) {
            EXPECT_EQ(lastJournal(QStringLiteral("dropbox.folderHeldHere")).value(QStringLiteral("whole")).toBool(),
                      *c.heldWhole);
        }
        // A refusal is information and not a problem, and it must leave no trace in the sources,
        // the journal of added folders or the asked scans.
        if (c.notice) {
            EXPECT_EQ(notice, c.notice);
            EXPECT_FALSE(model->notice()->isProblem);
            EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), before);
            EXPECT_EQ(journaled(QStringLiteral("dropbox.folderAdded")), 0);
            EXPECT_EQ(scansAsked(), 0);
            continue;
        }
        EXPECT_EQ(notice, words::folderAdded(c.name, std::nullopt));
        EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), before + 1);
        EXPECT_EQ(journaled(QStringLiteral("dropbox.folderAdded")), 1);
        EXPECT_EQ(model->queuedScanWhy, ScanAsk::added);
        // The new source's id is drawn at random, so it is found as the row that is neither of the
        // two ids the table uses. A drawn id has eight hex digits after "d-" and can't be mistaken
        // for "d-1".
        const auto added = std::find_if(model->sources().cbegin(), model->sources().cend(),
                                        [](const SourceRow& s) { return s.id != QStringLiteral("d-1") && s.id != QStringLiteral("v-1"); });
        // Stops here if no row was found, because the lines below dereference the iterator.
        ASSERT_NE(added, model->sources().cend());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^d-[0-9A-F]{8}$")).match(added->id).hasMatch()) << added->id.toStdString();
        EXPECT_EQ(added->kind, SourceRow::Kind::dropbox);
        EXPECT_EQ(added->path, c.path.isEmpty() ? QStringLiteral("/") : c.path);
        EXPECT_EQ(added->name, c.name);
        EXPECT_TRUE(added->enabled);
        EXPECT_TRUE(added->mastersOnly);
        EXPECT_FALSE(added->bookmark);
    }
}

TEST_F(DropboxFolderActions, AddedNoticeCarriesTheEstimate) {
    const words::Estimate some{12, 3'000'000'000, false};
    const words::Estimate none{0, 0, false};
    // The expected text comes from the same folderAdded() wording, so this checks that the
    // estimate reaches the notice, not how the sentence reads.
    EXPECT_EQ(add(QStringLiteral("/Clips"), QStringLiteral("Clips"), some), words::folderAdded(QStringLiteral("Clips"), some));
    // No videos counted reads as no estimate: the short wording.
    EXPECT_EQ(words::folderAdded(QStringLiteral("Live"), none), words::folderAdded(QStringLiteral("Live"), std::nullopt));
    EXPECT_EQ(add(QStringLiteral("/Live"), QStringLiteral("Live"), none), words::folderAdded(QStringLiteral("Live"), std::nullopt));
}

TEST_F(DropboxFolderActions, AFailedStoreIsAProblemWithoutReloadOrScan) {
    // SQLite reports an insert aborted by a trigger as a constraint failure, code 19. That is the
    // 19 expected in the notice and the journal below.
    db().run("CREATE TRIGGER refuse BEFORE INSERT ON sources BEGIN SELECT RAISE(ABORT, 'no'); END");
    // publishedBuild grows when the model reloads, so an unchanged value afterwards proves that
    // the failed add did not trigger a reload.
    const qint64 reloads = model->publishedBuild;
    EXPECT_EQ(add(QStringLiteral("/Clips"), QStringLiteral("Clips")),
              indexWriteFailureText(WriteFailureKind::add(QStringLiteral("Clips")), 19));
    EXPECT_TRUE(model->notice()->isProblem);
    EXPECT_EQ(lastJournal(QStringLiteral("index.writeFailed")).value(QStringLiteral("what")), QStringLiteral("add"));
    EXPECT_EQ(lastJournal(QStringLiteral("index.writeFailed")).value(QStringLiteral("code")).toInt(), 19);
    EXPECT_EQ(journaled(QStringLiteral("dropbox.folderAdded")), 0);
    EXPECT_EQ(model->publishedBuild, reloads);
    EXPECT_EQ(scansAsked(), 0);

    // Nothing at all without an open library.
    writeField(model->index).set(nullptr);
    // The failure above left its notice standing; it has to go first, or the last check couldn't
    // tell an old notice from a new one.
    writeField(model->notice).set(std::nullopt);
    EXPECT_FALSE(model->addDropboxFolder(QStringLiteral("/Clips"), QStringLiteral("Clips"), std::nullopt));
    EXPECT_FALSE(model->notice());
}

TEST_F(DropboxFolderActions, AnIdThatClashesIsDrawnAgain) {
    source(QStringLiteral("d-AAAAAAAA"), QStringLiteral("dropbox"), QStringLiteral("Music"), QStringLiteral("/Music"));
    reload();
    // The first draw collides with the existing row and the second is free. takeFirst() needs a
    // non-empty list, so the two entries allow for two draws and no more.
    QStringList draws{QStringLiteral("d-AAAAAAAA"), QStringLiteral("d-BBBBBBBB")};
    // Captures the local list by reference. That holds because add() waits for the task that draws
    // the ids before this test returns.
    model->drawDropboxSourceID = [&draws] { return draws.takeFirst(); };
    add(QStringLiteral("/Clips"), QStringLiteral("Clips"));
    // The clash must not overwrite the older source: it keeps its path, and the new folder goes
    // under the second id.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources WHERE id='d-AAAAAAAA' AND path='/Music'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources WHERE id='d-BBBBBBBB' AND path='/Clips'"), 1);
}

TEST_F(DropboxFolderActions, WovenVideosSplitAtTheReadLimit) {
    source(QStringLiteral("d-1"), QStringLiteral("dropbox"), QStringLiteral("Clips"), QStringLiteral("/Clips"));
    // One character short of the woven reason. The video that carries it, c.mp4, must appear in
    // neither list, which shows that the reason has to match in full.
    QString offByOne = ReasonText::woven.toString();
    offByOne.chop(1);
    // The limit itself still counts as readable: 2,000,000,000 bytes lands in wovenVideos(), while
    // one byte more lands in wovenTooBig().
    woven(QStringLiteral("d:d-1:/a.mp4"), 2'000'000'000);
    woven(QStringLiteral("d:d-1:/b.mp4"), 2'000'000'001);
    woven(QStringLiteral("d:d-1:/c.mp4"), 10, offByOne);
    woven(QStringLiteral("d:d-1:/d.mp4"), 1);
    reload();
    EXPECT_EQ(ids(model->wovenVideos()), (QStringList{QStringLiteral("d:d-1:/a.mp4"), QStringLiteral("d:d-1:/d.mp4")}));
    EXPECT_EQ(ids(model->wovenTooBig()), QStringList{QStringLiteral("d:d-1:/b.mp4")});
}

// The action the user asks for: it stores an approval for each readable woven video, resets their
// status and asks for a scan. A video over the read limit is left as it was.
TEST_F(DropboxFolderActions, ReadingWovenInFullApprovesQueuesAndScans) {
    source(QStringLiteral("d-1"), QStringLiteral("dropbox"), QStringLiteral("Clips"), QStringLiteral("/Clips"));
    const QStringList three{QStringLiteral("d:d-1:/1.mp4"), QStringLiteral("d:d-1:/2.mp4"), QStringLiteral("d:d-1:/3.mp4")};
    for (const QString& id : three) woven(id, 1'500'000);
    woven(QStringLiteral("d:d-1:/big.mp4"), 3'000'000'000);
    reload();
    const std::optional<TaskHandle> task = model->readWovenInFull();
    ASSERT_TRUE(task);
    waitFor(*task);
    EXPECT_EQ(lastJournal(QStringLiteral("dropbox.wholeSpanApproved")).value(QStringLiteral("files")).toInt(), 3);
    // Three videos of 1,500,000 bytes make 4,500,000, journaled as 4: the part of a megabyte is
    // not rounded up to 5, and the 3 GB video is not counted.
    EXPECT_EQ(lastJournal(QStringLiteral("dropbox.wholeSpanApproved")).value(QStringLiteral("mb")).toInt(), 4);
    EXPECT_EQ(model->queuedScanWhy, ScanAsk::woven);
    for (const QString& id : three) EXPECT_EQ(status(id), 0) << id.toStdString();
    EXPECT_EQ(status(QStringLiteral("d:d-1:/big.mp4")), 2);
    // A new Reads object on the same settings sees the approvals, so they were written to the
    // settings and are not just held by the model.
    WholeSpan::Reads::Parts parts;
    parts.settings = kit.settings;
    const std::set<QString> approved = WholeSpan::Reads(parts).approvedOnce();
    EXPECT_EQ(approved, (std::set<QString>(three.cbegin(), three.cend())));
    EXPECT_FALSE(model->notice());
}

TEST_F(DropboxFolderActions, ReadingWovenInFullWithNothingReadableDoesNothing) {
    source(QStringLiteral("d-1"), QStringLiteral("dropbox"), QStringLiteral("Clips"), QStringLiteral("/Clips"));
    woven(QStringLiteral("d:d-1:/big.mp4"), 3'000'000'000);
    reload();
    // The one woven video is over the limit, so no task is started, and neither an approval nor a
    // scan follows.
    EXPECT_FALSE(model->readWovenInFull());
    EXPECT_EQ(journaled(QStringLiteral("dropbox.wholeSpanApproved")), 0);
    EXPECT_EQ(scansAsked(), 0);
}

TEST_F(DropboxFolderActions, AFailedResetKeepsEveryVideoAndTheApproval) {
    source(QStringLiteral("d-1"), QStringLiteral("dropbox"), QStringLiteral("Clips"), QStringLiteral("/Clips"));
    const QStringList three{QStringLiteral("d:d-1:/1.mp4"), QStringLiteral("d:d-1:/2.mp4"), QStringLiteral("d:d-1:/3.mp4")};
    for (const QString& id : three) woven(id, 1'500'000);
    reload();
    // Refuses the update for the second video only. The first and third must stay at status 2 as
    // well, so the reset has to be all or nothing.
    db().run("CREATE TRIGGER refuse BEFORE UPDATE ON videos WHEN old.id='d:d-1:/2.mp4' "
             "BEGIN SELECT RAISE(ABORT, 'no'); END");
    const qint64 reloads = model->publishedBuild;
    const std::optional<TaskHandle> task = model->readWovenInFull();
    ASSERT_TRUE(task);
    waitFor(*task);
    for (const QString& id : three) EXPECT_EQ(status(id), 2) << id.toStdString();
    ASSERT_TRUE(model->notice());
    EXPECT_TRUE(model->notice()->isProblem);
    EXPECT_EQ(model->notice()->text, indexWriteFailureText(WriteFailureKind::queue(), 19));
    // A failed reset is journaled under "retry", although the notice text is built from
    // WriteFailureKind::queue().
    EXPECT_EQ(lastJournal(QStringLiteral("index.writeFailed")).value(QStringLiteral("what")), QStringLiteral("retry"));
    EXPECT_EQ(journaled(QStringLiteral("dropbox.wholeSpanApproved")), 0);
    EXPECT_EQ(model->publishedBuild, reloads);
    EXPECT_EQ(scansAsked(), 0);
    WholeSpan::Reads::Parts parts;
    parts.settings = kit.settings;
    // The approvals outlive the failed reset: the three ids are still in the settings, even though
    // no dropbox.wholeSpanApproved entry was journaled.
    EXPECT_EQ(WholeSpan::Reads(parts).approvedOnce().size(), 3u);
}

// Checks the reset that depends on the daily allowance and not on an approval of single videos.
TEST_F(DropboxFolderActions, QueueingWovenVideosFollowsTheAllowance) {
    source(QStringLiteral("d-1"), QStringLiteral("dropbox"), QStringLiteral("Clips"), QStringLiteral("/Clips"));
    woven(QStringLiteral("d:d-1:/1.mp4"), 1'500'000);
    reload();
    // An allowance of 0 switches whole reads off: the video keeps status 2 and the model doesn't
    // even reload.
    kit.settings->set(QStringLiteral("dropbox.wholeSpanGBPerDay"), SettingValue(qint64(0)));
    qint64 reloads = model->publishedBuild;
    run([this] { return model->queueWovenVideos(); });
    EXPECT_EQ(status(QStringLiteral("d:d-1:/1.mp4")), 2);
    EXPECT_EQ(model->publishedBuild, reloads);

    kit.settings->set(QStringLiteral("dropbox.wholeSpanGBPerDay"), SettingValue(qint64(5)));
    run([this] { return model->queueWovenVideos(); });
    EXPECT_EQ(status(QStringLiteral("d:d-1:/1.mp4")), 0);
    EXPECT_GT(model->publishedBuild, reloads);
    // Unlike readWovenInFull(), this call asks for no scan of its own, even when it has put videos
    // back.
    EXPECT_EQ(scansAsked(), 0);
}

TEST_F(DropboxFolderActions, AFailedQueueingOfWovenVideosIsIgnoredAndStillReloads) {
    source(QStringLiteral("d-1"), QStringLiteral("dropbox"), QStringLiteral("Clips"), QStringLiteral("/Clips"));
    woven(QStringLiteral("d:d-1:/1.mp4"), 1'500'000);
    woven(QStringLiteral("d:d-1:/2.mp4"), 1'500'000);
    reload();
    // The same refusal as in the test of readWovenInFull(), with the opposite handling: here the
    // model reloads and shows no notice and no journal entry. The first video still stays at 2,
    // because one refused row undoes the whole reset.
    db().run("CREATE TRIGGER refuse BEFORE UPDATE ON videos WHEN old.id='d:d-1:/2.mp4' "
             "BEGIN SELECT RAISE(ABORT, 'no'); END");
    kit.settings->set(QStringLiteral("dropbox.wholeSpanGBPerDay"), SettingValue(qint64(5)));
    const qint64 reloads = model->publishedBuild;
    run([this] { return model->queueWovenVideos(); });
    EXPECT_EQ(status(QStringLiteral("d:d-1:/1.mp4")), 2);
    EXPECT_EQ(status(QStringLiteral("d:d-1:/2.mp4")), 2);
    EXPECT_GT(model->publishedBuild, reloads);
    EXPECT_FALSE(model->notice());
    EXPECT_EQ(journaled(QStringLiteral("index.writeFailed")), 0);
}

// The listing pass that begins a scan puts the woven videos back in the queue
// when a whole-video allowance is set, so that the same scan picks them; a
// refused reset leaves them for the next pass and the scan goes on.
TEST_F(DropboxFolderActions, TheScansListingPassQueuesWovenVideosWithinTheAllowance) {
    // One allowance with its expected result. In gigabytesPerDay, 0 turns whole reads off and -1
    // lifts the limit; picked says whether the woven video is among the jobs of the same pass.
    struct Case {
        const char* name;
        qint64 gigabytesPerDay;
        bool refused;
        bool picked;
    };
    const std::vector<Case> table{
        {"whole reads off", 0, false, false},
        {"5 GB a day", 5, false, true},
        {"no limit", -1, false, true},
        {"the reset refused", 5, true, false},
    };
    const QString wovenID = QStringLiteral("d:d-1:/w.mp4");
    // A plain waiting video that has to be picked in each case, which shows that the pass carries
    // on whether the woven one was reset, left alone or refused.
    const QString waitingID = QStringLiteral("d:d-1:/Clips/p.mp4");
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // A trigger left from an earlier row would refuse the reset in later ones, and creating it
        // again under the same name would fail. Dropping it first keeps the rows independent of
        // their order.
        db().run("DROP TRIGGER IF EXISTS refuse");
        // Only the videos go; the source d-1 stays, and clipsVideo() doesn't insert it again.
        db().run("DELETE FROM videos");
        clipsVideo(QStringLiteral("p.mp4"), 10);
        woven(wovenID, 1'500'000);
        reload();
        kit.settings->set(QStringLiteral("dropbox.wholeSpanGBPerDay"), SettingValue(c.gigabytesPerDay));
        if (c.refused)
            db().run("CREATE TRIGGER refuse BEFORE UPDATE ON videos WHEN old.id='d:d-1:/w.mp4' "
                     "BEGIN SELECT RAISE(ABORT, 'no'); END");
        const auto outcome = start<ListingOutcome>([this] { return model->listBeforeScan(ListingAsk{}); });
        // Stops the test on a timeout, because the outcome is dereferenced right after.
        ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
        QStringList picked;
        for (const ScanJob& job : (*outcome)->jobs) picked << job.videoID;
        EXPECT_EQ(status(wovenID), c.picked ? 0 : 2);
        EXPECT_EQ(picked.contains(wovenID), c.picked) << picked.join(u' ').toStdString();
        EXPECT_TRUE(picked.contains(waitingID)) << picked.join(u' ').toStdString();
        // The model's own list has to agree with the database: once the video is back in the
        // queue, it no longer counts as woven.
        EXPECT_EQ(ids(model->wovenVideos()), c.picked ? QStringList() : QStringList{wovenID});
        EXPECT_FALSE(model->notice());
    }
}

TEST_F(DropboxFolderActions, ConnectionTestWithoutAVideoOrSignIn) {
    const QString noVideo = QStringLiteral("Add a Dropbox folder first: the test reads one of its videos.");
    // The test is offered as soon as there is a speed test, even with no video and no sign-in.
    // What is missing is told only when the test is run.
    EXPECT_TRUE(model->dropboxTestOffered());
    // A video of size 0 is nothing to measure, so it counts as no video at all.
    clipsVideo(QStringLiteral("empty.mp4"), 0);
    EXPECT_EQ(test().message, noVideo);
    connectNow();
    // The same message after connectNow(): a sign-in does not make up for the missing video.
    EXPECT_EQ(test().message, noVideo);
    EXPECT_TRUE(speed->lengths.isEmpty());

    clipsVideo(QStringLiteral("a.mp4"), 5000);
    // Now there is a video with a size, so the missing sign-in is what remains to be reported. No
    // hold may be active afterwards.
    signOut();
    const AppModel::DropboxTest answer = test();
    EXPECT_EQ(answer.message, QStringLiteral("Connect Dropbox first."));
    EXPECT_TRUE(answer.measurements.empty());
    EXPECT_FALSE(Traffic::shared().active());
}

TEST_F(DropboxFolderActions, ConnectionTestReadsTheLargestVideoUnderAHold) {
    clipsVideo(QStringLiteral("a.mp4"), 5000);
    // The file has 300 bytes while the index says 5000. The differing sizes show which one the
    // speed test was given: 300, the size that comes with the link.
    dropbox.addFile(QStringLiteral("/Clips/a.mp4"), QByteArray(300, 'x'));
    connectNow();

    // One measurement that received data is enough for an answer without a message, even though
    // the second one got nothing.
    speed->answer = {{1, 2.5, 300, 0.1}, {4, 0, 0, 0.1}};
    AppModel::DropboxTest answer = test();
    EXPECT_EQ(answer.message, std::nullopt);
    EXPECT_EQ(answer.measurements, speed->answer);
    EXPECT_EQ(speed->lengths, QList<qint64>{300});
    EXPECT_TRUE(speed->holdDuring);
    // The hold it started ends (after its short linger).
    EXPECT_LE(Traffic::shared().remaining(), Traffic::lingerSeconds);

    // Nothing received: the measurements all the same, and the message.
    speed->answer = {{1, 0, 0, 0.1}};
    answer = test();
    EXPECT_EQ(answer.measurements, speed->answer);
    EXPECT_EQ(answer.message, QStringLiteral("Dropbox sent nothing. Check the connection and test again."));
}

TEST_F(DropboxFolderActions, ConnectionTestUsesTheIndexSizeForALinkWithout) {
    clipsVideo(QStringLiteral("a.mp4"), 5000);
    // An empty file gives a link without a usable size, so the length falls back to the 5000 bytes
    // stored in the index.
    dropbox.addFile(QStringLiteral("/Clips/a.mp4"), QByteArray());
    connectNow();
    speed->answer = {{1, 1, 10, 0.1}};
    test();
    EXPECT_EQ(speed->lengths, QList<qint64>{5000});
}

TEST_F(DropboxFolderActions, AFailedLinkLeavesAPlayingClipsHold) {
    // No file is added to dropbox under this path, so asking for its link fails although the index
    // knows the video.
    clipsVideo(QStringLiteral("gone.mp4"), 5000);
    connectNow();
    // Stands for a clip that is already playing. The failed test must not cut this hold down to
    // the short linger.
    Traffic::shared().startPlayHold();
    const AppModel::DropboxTest answer = test();
    EXPECT_EQ(answer.message, QStringLiteral("Dropbox can't be reached right now. Check the connection."));
    EXPECT_TRUE(answer.measurements.empty());
    // Leaves up to a minute for the test itself to run, while still telling a nearly full hold
    // from a shortened one.
    EXPECT_GT(Traffic::shared().remaining(), Traffic::holdSeconds - 60);
    EXPECT_TRUE(speed->lengths.isEmpty());

    // Without a hold of its own before, the failed link ends the one it started.
    Traffic::shared().reset();
    test();
    EXPECT_LE(Traffic::shared().remaining(), Traffic::lingerSeconds);
}

TEST_F(DropboxFolderActions, NoConnectionTestWithoutASpeedTest) {
    kit.services.dropboxSpeedTest = nullptr;
    // A second model is needed, because the fixture's own was built while the services still held
    // the fake speed test.
    const AppModel plain(kit.services);
    EXPECT_FALSE(plain.dropboxTestOffered());
}

}  // namespace
}  // namespace sonark
