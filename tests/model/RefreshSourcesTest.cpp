/*
 * Drives AppModel::refreshSources against scripted footage and a scripted Dropbox port, and checks
 * what ends up in the library, in a source's problem text, in the job list and in the journal. The
 * fixture's refresh() publishes the stored sources to the model, runs the coroutine on the main
 * loop and waits for its answer, which says whether a scan was asked for. The scripts are plain
 * members that a test sets before the call: what a source lists, how its listing fails, which
 * Dropbox listings wait. Two tests walk tables of cases over one model and database, so they reset
 * the shared state at the top of each round.
 */
#include "index/IndexSources.h"
#include "model/AppModel.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"
#include "model/FieldWrites.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::VideoSpec;
using test::waitUntil;

// The Dropbox side as the refresh reads it: one key per path asked, a listing
// that may wait, saved problems by key.
class ScriptedDropbox final : public DropboxPort {
public:
    bool available() const override { return true; }
    bool isConnected() const override { return true; }
    std::optional<QUrl> webPage(const QString&) const override { return std::nullopt; }
    bool hasUnfinishedListing() const override { return false; }
    QStringList localFolders() const override { return {}; }

    // Records the path as it came and answers with its lower-case form as the key: "/Clips" is
    // noted as "/Clips" and gives "/clips". The waiting set and the saved problems are looked up
    // by that key. The list is mutable because the port's method is const.
    std::optional<QString> coveringFolder(const QString& path, const QList<SourceRow>&,
                                          const QStringList&) const override {
        asked << path;
        return path.toLower();
    }
    bool listingWaits(const QString& key) const override { return waiting.contains(key); }
    std::optional<QString> problem(const QString& key) const override {
        const auto saved = savedProblems.find(key);
        return saved == savedProblems.end() ? std::nullopt : std::optional<QString>(saved->second);
    }
    QString listingProblem(const std::exception& error) const override {
        return QStringLiteral("Dropbox said: ") + QString::fromUtf8(error.what());
    }

    QSet<QString> waiting;
    std::map<QString, QString> savedProblems;
    mutable QStringList asked;
};

// Lists what the test gives it, or fails as the test says.
class ScriptedFootage final : public FootageSource {
public:
    // A null failure means the listing succeeds; otherwise the stored exception is thrown from
    // list() with its own type, which lets a test tell a plain error from DropboxListingNotYet.
    ScriptedFootage(std::vector<IndexWalk::Found> found, std::exception_ptr failure)
        : found_(std::move(found)), failure_(std::move(failure)) {}
    FootageListing list(std::stop_token) override {
        if (failure_) std::rethrow_exception(failure_);
        FootageListing listing;
        listing.found = found_;
        return listing;
    }
    // A refresh lists sources and leaves reading to a scan, so opening a video here counts as an
    // error.
    OpenedVideo open(const ScanJob&, bool, std::stop_token, const FetchContext*) override { throw std::runtime_error("not read here"); }

private:
    std::vector<IndexWalk::Found> found_;
    std::exception_ptr failure_;
};


// The id is built from source and path, so foundFile("d", "new.mov") gets "f:d:new.mov", the id
// the scan engine is later expected to be offered.
IndexWalk::Found foundFile(const QString& source, const QString& rel) {
    IndexWalk::Found row;
    row.id = QStringLiteral("f:") + source + u':' + rel;
    row.relPath = rel;
    row.name = rel;
    row.size = 100;
    row.mtime = 100;
    return row;
}

// The arguments are taken by value because a coroutine keeps its parameters in its own frame;
// references to the caller's maps would depend on the caller outliving each suspension.
QCoro::Task<void> runRefresh(TaskGuard guard, AppModel* model, std::map<QString, bool> listings,
                             std::map<QString, WalkedListing> changes, QList<SourceRow> sources,
                             std::shared_ptr<ScanEnginePort> engine, qint64 stops, std::optional<bool>* out) {
    QCoro::Task<bool> refreshing =
        model->refreshSources(std::move(listings), std::move(changes), std::move(sources), std::move(engine), stops);
    *out = co_await guard(std::move(refreshing));
}

// A model over the fixture's library, its footage sources scripted per source
// id (a listing is what makes one, so a source never made was not walked), its
// Dropbox port scripted, and every write of a source's problem counted.
class RefreshSourcesTest : public test::LibraryTest {
protected:
    RefreshSourcesTest() {
        kit.services.dropbox = dropbox;
        model = std::make_unique<AppModel>(kit.services);
        writeField(model->index).set(index);
        model->runnerHeld = true;
        model->makeFootage = [this](const SourceRow& row, const std::vector<SourceRow>&, bool) {
            // Noted before anything is listed, so a source whose listing then fails still counts
            // as walked.
            made << row.id;
            // Stands for the user stopping work in mid-refresh: the stop count moves past the
            // value refresh() read before it started.
            if (stopWhileListing) writeField(model->stops).set(model->stops() + 1);
            const auto failure = failures.find(row.id);
            return std::make_shared<ScriptedFootage>(listed[row.id],
                                                     failure == failures.end() ? nullptr : failure->second);
        };
        db().exec("CREATE TEMP TABLE saves(id TEXT)");
        // The trigger fires on an update that names the problem column even if the text stays the
        // same, so a needless save of an equal value is counted too. Temp tables and triggers
        // belong to one SQLite connection, so writes through another would not show up.
        db().exec("CREATE TEMP TRIGGER saved AFTER UPDATE OF problem ON sources BEGIN INSERT INTO saves VALUES(new.id); END");
    }

    std::optional<bool> refresh(const QStringList& ids, std::map<QString, WalkedListing> changes = {},
                                std::shared_ptr<ScanEnginePort> engine = nullptr,
                                std::map<QString, bool> listings = {}) {
        const std::vector<SourceRow> rows = index->sources().all();
        // The model is given every stored source, while the refresh itself receives just those
        // named in ids.
        writeField(model->sources).set(QList<SourceRow>(rows.begin(), rows.end()));
        QList<SourceRow> given;
        for (const SourceRow& row : rows)
            if (ids.contains(row.id)) given << row;
        // Empty means the refresh has not ended yet, which keeps "still running" apart from an
        // answer of false.
        std::optional<bool> out;
        // Read before the coroutine starts; a later rise is how the refresh can notice a stop.
        const qint64 stops = model->stops();
        spawnMain(model.get(), [&](TaskGuard guard) {
            return runRefresh(std::move(guard), model.get(), listings, changes, given, engine, stops, &out);
        });
        EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
        return out;
    }

    QStringList stored(const QString& source) {
        const std::vector<QString> paths =
            test::texts(db(), "SELECT rel_path FROM videos WHERE source_id=? ORDER BY rel_path", {source});
        return QStringList(paths.begin(), paths.end());
    }
    QString problem(const QString& source) { return index->sources().source(source)->problem; }
    qint64 saves(const QString& source) { return count("SELECT COUNT(*) FROM saves WHERE id=?", {source}); }
    bool scanAsked() {
        return std::ranges::any_of(model->jobs(), [](const Job& job) { return job.isScan(); });
    }

    test::ModelKit kit;
    std::shared_ptr<ScriptedDropbox> dropbox = std::make_shared<ScriptedDropbox>();
    std::unique_ptr<AppModel> model;
    std::map<QString, std::vector<IndexWalk::Found>> listed;
    std::map<QString, std::exception_ptr> failures;
    QStringList made;
    bool stopWhileListing = false;
};

// What one source's refresh walks, stores and writes as its problem, by its
// kind, its change count and how its listing ends.
TEST_F(RefreshSourcesTest, EachSourceIsWalkedStoredAndMarkedByItsCase) {
    // fails and notYet both end in an exception, but of different types: a runtime error is a
    // problem to show, while a listing not finished yet clears the problem.
    enum class Ends { lists, fails, notYet };
    struct Case {
        const char* name;
        const char* kind;
        QString path;
        QString problemBefore;
        bool entry;                        // the changes hold an entry for it
        std::optional<qint64> entryCount;
        std::optional<qint64> storedCount;
        Ends ends;
        bool waits;                        // the Dropbox folder's listing waits
        std::optional<QString> savedProblem;
        bool walked;                       // the source was listed anew
        QStringList stored;
        QString problemAfter;
        qint64 saves;
    };
    // For a folder source the two counts decide. With 3 in the entry and 3 stored, nothing changed
    // since the scan walked it, so that walk (saved.mov) is stored without listing again; with 2
    // against 3 it is listed anew and disk.mov is stored. Two missing counts are equal as well. A
    // Dropbox source has no entry here and is listed every time.
    const Case cases[] = {
        {"a folder without an entry is left alone", "videos", "/m/f", "", false, std::nullopt, 3, Ends::lists, false,
         std::nullopt, false, {}, "", 0},
        {"an unchanged folder takes its scan's walk", "videos", "/m/f", "", true, 3, 3, Ends::lists, false, std::nullopt,
         false, {"saved.mov"}, "", 0},
        {"a folder never changed takes its scan's walk", "videos", "/m/f", "", true, std::nullopt, std::nullopt,
         Ends::lists, false, std::nullopt, false, {"saved.mov"}, "", 0},
        {"a changed folder is walked again", "videos", "/m/f", "", true, 2, 3, Ends::lists, false, std::nullopt, true,
         {"disk.mov"}, "", 0},
        {"a folder that cannot be walked is skipped without a trace", "videos", "/m/f", "old", true, 2, 3, Ends::fails,
         false, std::nullopt, true, {}, "old", 0},
        {"a Dropbox folder that lists loses its problem", "dropbox", "/Clips", "old", false, std::nullopt, std::nullopt,
         Ends::lists, false, std::nullopt, true, {"disk.mov"}, "", 1},
        {"one without a problem is not saved again", "dropbox", "/Clips", "", false, std::nullopt, std::nullopt,
         Ends::lists, false, std::nullopt, true, {"disk.mov"}, "", 0},
        {"a failure while its folder's listing waits keeps the problem", "dropbox", "/Clips", "old", false, std::nullopt,
         std::nullopt, Ends::fails, true, "saved", true, {}, "old", 0},
        {"a failure takes the saved listing's problem", "dropbox", "/Clips", "old", false, std::nullopt, std::nullopt,
         Ends::fails, false, "saved", true, {}, "saved", 1},
        {"a failure without a saved problem says why", "dropbox", "/", "", false, std::nullopt, std::nullopt, Ends::fails,
         false, std::nullopt, true, {}, "Dropbox said: offline", 1},
        {"a listing not finished yet clears the problem", "dropbox", "/Clips", "old", false, std::nullopt, std::nullopt,
         Ends::notYet, false, std::nullopt, true, {}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one database and model, so sources, videos, scripts and records from
        // the previous case are cleared before the next is set up.
        db().run("DELETE FROM sources");
        db().run("DELETE FROM videos");
        db().run("DELETE FROM saves");
        addSource("s", c.kind, 1, true, c.path);
        index->sources().setSourceProblem("s", c.problemBefore);
        // Setting the starting problem is itself an update of that column, so the record is
        // emptied again to leave just the refresh's own writes.
        db().run("DELETE FROM saves");
        made.clear();
        dropbox->asked.clear();
        listed["s"] = {foundFile("s", "disk.mov")};
        failures.clear();
        if (c.ends == Ends::fails) failures["s"] = std::make_exception_ptr(std::runtime_error("offline"));
        if (c.ends == Ends::notYet) failures["s"] = std::make_exception_ptr(DropboxListingNotYet());
        // The root's key is the empty string, not "/"; other paths are keyed in lower case, as
        // coveringFolder returns them.
        const QString key = c.path == u"/" ? QString() : c.path.toLower();
        dropbox->waiting = c.waits ? QSet<QString>{key} : QSet<QString>{};
        dropbox->savedProblems.clear();
        if (c.savedProblem) dropbox->savedProblems[key] = *c.savedProblem;
        // No stored count means no entry in the map at all, which is different from a count of 0.
        writeField(model->footageChanges).set(c.storedCount ? AppModel::ById<qint64>{{"s", *c.storedCount}} : AppModel::ById<qint64>{});
        std::map<QString, WalkedListing> changes;
        // The file in the scan's walk is named differently from the one on disk, so the stored
        // path shows which of the two listings was used.
        if (c.entry) changes["s"] = WalkedListing{{foundFile("s", "saved.mov")}, "/m/f", c.entryCount};

        // No engine is passed, so a stored unread video leads to a scan being asked for and the
        // answer is true; with nothing stored it is false.
        EXPECT_EQ(refresh({"s"}, changes), !c.stored.isEmpty()) << "a stored video waits to be read";
        EXPECT_EQ(made.contains("s"), c.walked);
        EXPECT_EQ(stored("s"), c.stored);
        EXPECT_EQ(problem("s"), c.problemAfter);
        EXPECT_EQ(saves("s"), c.saves);
        // After a failed Dropbox listing the covering folder is looked up exactly once, with the
        // path in its original case.
        if (c.ends != Ends::lists && std::string_view(c.kind) == "dropbox") {
            EXPECT_EQ(dropbox->asked, QStringList{c.path == u"/" ? QString() : c.path}) << "the root is asked for as \"\"";
        }
    }
}

// What becomes of the videos now due in the refreshed sources: the running
// scan takes them, or a scan is asked for with the reason listing, unless the
// user stopped work meanwhile; videos of other sources are not counted. The
// journal line comes every time.
TEST_F(RefreshSourcesTest, DueVideosJoinTheScanOrAskForOne) {
    struct Case {
        const char* name;
        bool newVideo;                // the listing brings a video never read
        std::optional<bool> engineTakes;  // none: no running scan
        bool autoScan;
        bool stopped;                 // the user stops work while the sources are walked
        bool asked;
    };
    // The autoScan setting matters when a running scan refuses the videos: with it on the next
    // scan is asked for, with it off none is. Without a running scan one is asked for even with
    // the setting off, unless nothing is due or the user stopped work.
    const Case cases[] = {
        {"the running scan takes them", true, true, true, false, false},
        {"a refusing scan asks for the next one", true, false, true, false, true},
        {"a refusing scan asks for none when new files wait for the user", true, false, false, false, false},
        {"without a scan one is asked for whatever the setting", true, std::nullopt, false, false, true},
        {"a stop meanwhile asks for none", true, std::nullopt, true, true, false},
        {"nothing due asks for none", false, std::nullopt, true, false, false},
    };
    addSource("d", "dropbox", 1, true, "/Clips");
    addSource("p", "photos", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db().run("DELETE FROM videos");
        // scanAsked() searches the job list, so a scan left from the previous case would be taken
        // for this one's.
        writeField(model->jobs).set({});
        // A video in a source that is not refreshed. In the last case it is the sole video in the
        // table, and toRead must still be 0.
        addVideo(VideoSpec{.id = "p:elsewhere", .source = "p", .relPath = "elsewhere.mov"});
        listed["d"] = c.newVideo ? std::vector<IndexWalk::Found>{foundFile("d", "new.mov")} : std::vector<IndexWalk::Found>{};
        kit.settings->set(QStringLiteral("autoScanNewFiles"), c.autoScan);
        stopWhileListing = c.stopped;
        const auto engine = c.engineTakes ? std::make_shared<test::TakingEngine>(*c.engineTakes) : nullptr;
        // The journal grows over the cases, so the new line is found by comparing with the count
        // before the refresh.
        const qint64 lines = test::journaledCount(kit, "dropbox.listedInBackground");

        // Two finished listings, one good and one failed, give the journal line its listings 2 and
        // ok 1.
        EXPECT_EQ(refresh({"d"}, {}, engine, {{"/clips", true}, {"/other", false}}), c.asked);
        EXPECT_EQ(scanAsked(), c.asked);
        if (c.asked) { EXPECT_EQ(test::lastJournaled(kit, "scan.asked").value("why").toString(), "listing"); }
        // The engine is offered the new video whether it then takes it or refuses it.
        if (engine) { EXPECT_EQ(engine->offered, c.newVideo ? QStringList{"f:d:new.mov"} : QStringList{}); }
        ASSERT_EQ(test::journaledCount(kit, "dropbox.listedInBackground"), lines + 1);
        const QVariantMap fields = test::lastJournaled(kit, "dropbox.listedInBackground");
        EXPECT_EQ(fields.value("listings").toLongLong(), 2);
        EXPECT_EQ(fields.value("ok").toLongLong(), 1);
        // The count covers what is due after listing, so it is 1 even when the scan took the video
        // or a stop kept a scan from being asked for.
        EXPECT_EQ(fields.value("toRead").toLongLong(), c.newVideo ? 1 : 0);
    }
}

TEST_F(RefreshSourcesTest, WithoutAnOpenLibraryNothingHappens) {
    addSource("d", "dropbox", 1, true, "/Clips");
    // The model loses its index while the fixture keeps its own, so refresh() can still read the
    // source rows to pass in. The model must answer false before it walks or journals anything.
    writeField(model->index).set(nullptr);
    EXPECT_EQ(refresh({"d"}), false);
    EXPECT_TRUE(made.isEmpty());
    EXPECT_EQ(test::journaledCount(kit, "dropbox.listedInBackground"), 0);
}

}  // namespace
}  // namespace sonark
