/*
 * Runs the model's listing step against a real index and a real folder tree, then checks what it
 * leaves behind: the source's problem text, the video rows, the meta keys and the jobs handed on
 * for reading. Most tests go through pass(), which copies the index's source rows into the model,
 * runs the coroutine from the main thread and waits for its outcome. Files, rows and refusals must
 * be in place before that call, since a pass takes them as it finds them. The last two tests check
 * the job filter and the link texts without a model.
 */
#include "footage/FolderFootage.h"
#include "footage/FolderSurvey.h"
#include "footage/FootageTestTree.h"
#include "foundation/concurrency/Probe.h"
#include "index/IndexSources.h"
#include "index/SQLiteDB.h"
#include "model/AppModel.h"
#include "model/scan/ListingPass.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace sonark {
namespace {

using test::VideoSpec;
using test::waitUntil;

// The guard and the ask are taken by value, so they live in the coroutine's frame across the
// suspension. The model and the result are only pointed to and must outlive it. The result is set
// after the pass has returned, which makes has_value() the sign that it is done.
QCoro::Task<void> runPass(TaskGuard guard, AppModel* model, ListingAsk ask, std::optional<ListingOutcome>* out) {
    QCoro::Task<ListingOutcome> pass = model->listBeforeScan(std::move(ask));
    *out = co_await guard(std::move(pass));
}

// The listing that storeListing returns is dropped: the caller looks at what reached the index,
// and the flag tells it when to look.
QCoro::Task<void> runStore(TaskGuard guard, AppModel* model, SourceRow row, bool* done) {
    QCoro::Task<FootageListing> storing = model->storeListing(std::move(row), model->sources(), false);
    co_await guard(std::move(storing));
    *done = true;
}

// A model over the fixture's library with one footage folder "f" on disk,
// listed through folder sources that refuse the folders a test names.
class ListingPassTest : public test::LibraryTest {
protected:
    // The index is put straight into the model's field without running start(), so a listing
    // happens only when a test asks for one.
    ListingPassTest() {
        model = std::make_unique<AppModel>(kit.services);
        writeField(model->index).set(index);
        // Called for each source that is made, and reads the refusal list at that moment, so a
        // test can change the list between two passes.
        model->makeFootage = [this](const SourceRow& row, const std::vector<SourceRow>& others, bool wait) {
            auto source = std::make_shared<FolderFootage>(row, FolderFootage::nestedSources(row, others), others,
                                                          FootageServices{}, wait);
            // With nothing to refuse, the source keeps its own way of opening folders.
            if (!refused.isEmpty()) source->openFolder = test::refusing(refused, EACCES);
            return source;
        };
        root = tree.folder("footage");
        addSource("f", "videos", 1, true, root);
    }

    ListingOutcome pass(bool persons = true) {
        // Read again on each pass, so a source that a test added after the constructor is listed
        // too.
        const std::vector<SourceRow> rows = index->sources().all();
        writeField(model->sources).set(QList<SourceRow>(rows.begin(), rows.end()));
        ListingAsk ask;
        for (const SourceRow& row : model->sources())
            if (row.kind != SourceRow::Kind::trackFolder) ask.footage << row;
        ask.persons = persons;
        std::optional<ListingOutcome> out;
        spawnMain(model.get(), [&](TaskGuard guard) { return runPass(std::move(guard), model.get(), ask, &out); });
        EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
        // After a timeout the EXPECT has already recorded the failure; an empty outcome then
        // avoids reading an optional without a value.
        return out.value_or(ListingOutcome{});
    }

    // Reads the row from the index, not the model's copy, which pass() filled before the listing
    // ran.
    QString problem() { return index->sources().source("f")->problem; }
    // Keeps the order of the jobs, so comparing the list also checks which video is read first.
    QStringList jobPaths(const ListingOutcome& outcome) {
        QStringList paths;
        for (const ScanJob& job : outcome.jobs) paths << job.relPath;
        return paths;
    }
    qint64 status(const QString& rel) {
        return count("SELECT status FROM videos WHERE source_id='f' AND rel_path=?", {rel});
    }
    // A video the index knows under the folder, read before.
    void known(const QString& rel) {
        // An indexed row is not waiting, so it gives no job; tests use it to see whether a listing
        // marks it missing.
        addVideo(VideoSpec{.id = "f:f:" + rel, .source = "f", .relPath = rel, .status = qint64(VideoStatus::indexed)});
    }

    test::ModelKit kit;
    test::Tree tree;
    QString root;
    QStringList refused;
    std::unique_ptr<AppModel> model;
};

// Folders the walk will not read: a marker in the root, or the root refused
// as a whole. Each writes its own text, stores nothing, and reads none of the
// folder's videos.
TEST_F(ListingPassTest, ARootThatIsNotReadGetsItsOwnProblem) {
    struct Case {
        const char* marker;  // a file made in the root, or none
        bool refuseRoot;
        QString text;
    };
    // The last case has no marker and passes 0 to message(), the form for a refused root; the
    // subfolder test passes 1 for its one unread folder.
    const Case cases[] = {
        {".sonark-skip", false, "Not read: this folder holds .sonark-skip. Remove that file to read it."},
        {".sonark-export", false, "Not read: this folder holds Sonark's own exports."},
        {".git", false,
         "Not read: this folder is a code project (it holds .git). Add the folder inside it that holds the videos."},
        {nullptr, true, FolderWalker::Unreadable::message(FolderWalker::Unreadable::Why::noPermission, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each of the three videos would show a different mistake: new.mov exists only on disk and
        // would be stored, old.mov exists only in the index and would be marked missing, and
        // waiting.mov shows whether pending rows still become jobs.
        tree.file("footage/new.mov");
        known("old.mov");
        VideoSpec waiting{.id = "f:f:waiting.mov", .source = "f", .relPath = "waiting.mov"};
        addVideo(waiting);
        if (c.marker) tree.file(QStringLiteral("footage/") + QLatin1String(c.marker));
        refused = c.refuseRoot ? QStringList{"footage"} : QStringList{};
        const ListingOutcome outcome = pass();
        EXPECT_EQ(problem(), c.text);
        EXPECT_EQ(count("SELECT COUNT(*) FROM videos WHERE rel_path='new.mov'"), 0) << "nothing was stored";
        EXPECT_EQ(status("old.mov"), qint64(VideoStatus::indexed)) << "nothing was marked missing";
        if (c.refuseRoot) {
            EXPECT_TRUE(outcome.jobs.empty()) << "a wholly unreadable folder has none of its videos read";
            // The empty path stands for the root itself and so covers the whole folder; a refused
            // subfolder is listed under its relative path instead.
            EXPECT_EQ(outcome.unreadable.at("f"), QStringList{QString()});
            // The journal is not cleared between cases, so a count of 1 also shows that the marker
            // cases before this one wrote no such line.
            EXPECT_EQ(std::count_if(kit.journaled.begin(), kit.journaled.end(),
                                    [](const auto& line) { return line.first == u"walk.unreadable"; }),
                      1);
        } else {
            EXPECT_EQ(jobPaths(outcome), QStringList{"waiting.mov"}) << "the videos it had are still read";
        }
        // The cases share one folder, so a marker left behind would stop the next case's walk as
        // well. The rows go too, because the next round adds the same ids again.
        if (c.marker) QFile::remove(tree.path(QStringLiteral("footage/") + QLatin1String(c.marker)));
        db().run("DELETE FROM videos");
    }
}

// With "sub" refused the walk sees only top.mov. Both rows below "sub" keep their status although
// no file was seen for them, and the pending one gives no job because its path lies under the
// unread folder.
TEST_F(ListingPassTest, AnUnreadableSubfolderKeepsItsKnownVideosAndLeavesThemUnread) {
    tree.file("footage/top.mov");
    tree.file("footage/sub/seen.mov");
    known("sub/old.mov");
    addVideo(VideoSpec{.id = "f:f:sub/waiting.mov", .source = "f", .relPath = "sub/waiting.mov"});
    refused = {"sub"};
    const ListingOutcome outcome = pass();
    EXPECT_EQ(problem(), FolderWalker::Unreadable::message(FolderWalker::Unreadable::Why::noPermission, 1));
    EXPECT_EQ(status("sub/old.mov"), qint64(VideoStatus::indexed)) << "listed again, not missing";
    EXPECT_EQ(status("sub/waiting.mov"), qint64(VideoStatus::pending));
    EXPECT_EQ(jobPaths(outcome), QStringList{"top.mov"}) << "nothing below the unreadable folder is read";
    EXPECT_EQ(outcome.unreadable.at("f"), QStringList{"sub"});
}

// A root that is gone fails its listing, so its videos are never taken for
// deleted; the text asks for the drive, or for the share when the root was
// seen to be on the network.
TEST_F(ListingPassTest, ARemovedRootFailsAndMarksNothingMissing) {
    known("old.mov");
    QDir(root).removeRecursively();
    for (const bool network : {false, true}) {
        // The root stays removed for both rounds and only this flag changes, so the difference in
        // the text comes from the flag alone.
        Probe::setNetworkRoot(QDir::cleanPath(root), network);
        const ListingOutcome outcome = pass();
        EXPECT_EQ(problem(), network ? "Can't open this folder. Is its network share connected?"
                                     : "Can't open this folder. Is the drive plugged in?");
        EXPECT_EQ(status("old.mov"), qint64(VideoStatus::indexed));
        EXPECT_TRUE(outcome.walked.empty());
    }
    // The flag is set without any object that would take it along when the test ends, so it is put
    // back for the tests that follow.
    Probe::setNetworkRoot(QDir::cleanPath(root), false);
}

// What one listing leaves in the index beside the videos, by the source's
// kind: a Dropbox folder where it is read here, a footage folder what its walk
// left out; a tracks folder nothing.
TEST_F(ListingPassTest, AStoredListingKeepsWhatItsKindNeeds) {
    // Hands out a prepared listing and reads no disk. Storing a listing opens no video, so open()
    // throws to expose a call that should not happen.
    class Listed final : public FootageSource {
    public:
        explicit Listed(FootageListing listing) : listing_(std::move(listing)) {}
        FootageListing list(std::stop_token) override { return listing_; }
        OpenedVideo open(const ScanJob&, bool, std::stop_token, const FetchContext*) override { throw std::runtime_error("not read here"); }

    private:
        FootageListing listing_;
    };
    FootageListing listing;
    listing.leftOut = {{FolderWalker::Skip::trash, 2}};
    // Replaces the fixture's factory. Each row gets the same listing, so what differs in the index
    // afterwards comes from the source's kind.
    model->makeFootage = [&](const SourceRow&, const std::vector<SourceRow>&, bool) {
        return std::make_shared<Listed>(listing);
    };
    addSource("d", "dropbox");
    addSource("t", "tracks");
    const auto store = [&](const QString& id) {
        const SourceRow row = *index->sources().source(id);
        bool done = false;
        spawnMain(model.get(), [&](TaskGuard guard) { return runStore(std::move(guard), model.get(), row, &done); });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    };
    store("d");
    // An optional equals a plain value only when it holds one, so this tells a key that was
    // written empty from a key that is absent, which the nullopt checks stand for.
    EXPECT_EQ(index->meta("heldHere.d"), QString()) << "written empty, not removed";
    EXPECT_EQ(index->meta("leftOut.d"), std::nullopt);
    store("t");
    EXPECT_EQ(index->meta("leftOut.t"), std::nullopt);
    EXPECT_EQ(index->meta("heldHere.t"), std::nullopt);
    store("f");
    EXPECT_EQ(index->meta("leftOut.f"), FolderWalker::summary(listing.leftOut));
}

// A .git below the root leaves out just the folder that holds it: tool/b.mov gives no job, the
// count is 1 for the one folder, and the source gets no problem text, unlike a .git in the root
// itself.
TEST_F(ListingPassTest, ASuccessClearsTheOldProblemAndKeepsWhatTheWalkLeftOut) {
    index->sources().setSourceProblem("f", "Can't open this folder. Is the drive plugged in?");
    tree.file("footage/a.mov");
    tree.file("footage/tool/.git/HEAD");
    tree.file("footage/tool/b.mov");
    const ListingOutcome outcome = pass();
    EXPECT_EQ(problem(), "");
    EXPECT_EQ(jobPaths(outcome), QStringList{"a.mov"});
    ASSERT_TRUE(outcome.walked.contains("f"));
    EXPECT_EQ(outcome.walked.at("f").root, QDir::cleanPath(root));
    const std::optional<QString> leftOut = index->meta("leftOut.f");
    ASSERT_TRUE(leftOut);
    EXPECT_EQ(leftOut, FolderWalker::summary({{FolderWalker::Skip::codeProject, 1}}));

    // The second pass has nothing to leave out. Were the key touched only when there is something
    // to write, the first pass's summary would still be there.
    QDir(tree.path("footage/tool")).removeRecursively();
    pass();
    EXPECT_EQ(index->meta("leftOut.f"), std::nullopt) << "a walk that left nothing out removes the key";
}

TEST_F(ListingPassTest, ARefusedWalkStoreKeepsTheOldProblemAndIsJournaled) {
    index->sources().setSourceProblem("f", "an older problem");
    tree.file("footage/a.mov");
    // Makes each insert into videos fail, so storing a.mov is refused. A temporary trigger belongs
    // to its connection, so the pass meets it by writing through the same one. RAISE(ABORT)
    // reports a constraint error whatever its text says, hence code 19 and not the code for a full
    // disk.
    db().exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON videos BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    pass();
    EXPECT_EQ(problem(), "an older problem");
    // This local iterator hides the fixture's list of refused folders for the rest of the test.
    const auto refused = std::find_if(kit.journaled.begin(), kit.journaled.end(),
                                      [](const auto& line) { return line.first == u"index.writeFailed"; });
    ASSERT_NE(refused, kit.journaled.end());
    EXPECT_EQ(refused->second.value("what").toString(), "walk");
    EXPECT_EQ(refused->second.value("code").toInt(), 19 /* SQLITE_CONSTRAINT */);
}

// Which waiting videos are read: a person's ask reads those still waiting out
// a retry, an automatic one does not; the newest are read first until the
// first-run path is done.
TEST_F(ListingPassTest, TheJobListFollowsTheAskAndTheFirstRunPath) {
    // Photo-library videos: the library is not listed here (no access), so the
    // rows stay exactly as written.
    addSource("p", "photos", 2);
    // Only a video with retries gets a scan time, 10 s before the fixture's clock, which puts it
    // inside its retry wait.
    const auto waiting = [&](QString rel, double created, qint64 retries) {
        addVideo(VideoSpec{.id = rel, .source = "p", .relPath = rel, .created = created, .retries = retries,
                           .scannedAt = retries > 0 ? std::optional<double>(clock.now - 10) : std::nullopt});
    };
    waiting("a", 10, 0);
    waiting("b", 30, 0);
    waiting("c", 20, 1);  // failed 10 s ago: its retry wait has not passed

    struct Case {
        bool persons;
        bool pathDone;
        QStringList paths;
    };
    // Creation times are a=10, b=30 and c=20, so newest first gives b, c, a. The automatic ask
    // drops c and leaves b, a. With the path done the order is a, b, c, which no longer follows
    // the creation times.
    const Case cases[] = {
        {true, false, {"b", "c", "a"}},
        {false, false, {"b", "a"}},
        {true, true, {"a", "b", "c"}},
    };
    // A pass picks jobs without reading them, so the three rows are the same for each case.
    for (const Case& c : cases) {
        writeField(model->homePathDone).set(c.pathDone);
        const ListingOutcome outcome = pass(c.persons);
        EXPECT_EQ(jobPaths(outcome), c.paths) << c.persons << c.pathDone;
    }
}

// Each job meets one rule. "Clips/a.mov" lies below the unreadable "Clips" and goes, while
// "Clips2/b.mov" merely begins with the same letters and stays, as does the path "Clips" itself.
// The empty folder path takes out the whole of source b, the source id takes out c, and the video
// id takes out d.
TEST(ListingPassFilter, FoldersCarryAndHeldLinksLeaveJobsOut) {
    const auto job = [](QString source, QString rel) {
        ScanJob j;
        j.videoID = source + u':' + rel;
        j.sourceID = source;
        j.relPath = rel;
        return j;
    };
    const std::vector<ScanJob> waiting{job("a", "Clips/a.mov"), job("a", "Clips2/b.mov"), job("a", "Clips"),
                                       job("b", "x.mov"),       job("c", "y.mov"),        job("d", "z.mov")};
    const std::vector<ScanJob> kept = ListingPass::keepForScan(
        waiting, {"d:z.mov"}, {"c"}, {{"a", {"Clips"}}, {"b", {QString()}}}, true, 0);
    QStringList ids;
    for (const ScanJob& j : kept) ids << j.videoID;
    EXPECT_EQ(ids, (QStringList{"a:Clips2/b.mov", "a:Clips"}));
}

// The flag tells whether a password is in use. It decides the text for a denied link, while a
// missing connection has its own text even with the flag set.
TEST(LinkProblemText, PasswordAndConnectionHaveTheirOwnWords) {
    using K = DropboxFailure::Kind;
    using links::linkProblemText;
    EXPECT_EQ(linkProblemText(DropboxFailure(K::notConnected), true),
              "Dropbox isn't connected. Links are read through your Dropbox sign-in: connect it to read this one.");
    EXPECT_EQ(linkProblemText(DropboxFailure(K::linkDenied), true), "The password doesn't work any more. Enter the new one.");
    EXPECT_EQ(linkProblemText(DropboxFailure(K::linkDenied), false), DropboxFailure::userTextOf(K::linkDenied))
        << "without a password in use the failure speaks for itself";
}

}  // namespace
}  // namespace sonark
