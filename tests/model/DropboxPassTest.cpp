// The background listing of Dropbox folders that a scan's listing pass starts.
#include "core/Failure.h"
#include "dropbox/listing/DropboxListing.h"
#include "footage/FootageTestTree.h"
#include "index/IndexSources.h"
#include "model/AppModel.h"
#include "model/FieldWrites.h"
#include "model/scan/ListingPass.h"
#include "model/ModelTestKit.h"
#include "support/LibraryFixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <mutex>

namespace sonark {
namespace {

using test::waitUntil;

// A Dropbox port that is connected or not, with this computer's Dropbox
// folders as the test gives them, recording each pass over all folders.
class PassDropbox final : public DropboxPort {
public:
    bool available() const override { return true; }
    bool isConnected() const override { return connected; }
    std::optional<QUrl> webPage(const QString&) const override { return std::nullopt; }
    bool hasUnfinishedListing() const override { return false; }
    QStringList localFolders() const override { return local; }

    std::map<QString, bool> listAllFolders(const QList<SourceRow>& sources, const QStringList& localFolders,
                                           std::stop_token) override {
        std::lock_guard guard(lock);
        calls.push_back({sources, localFolders});
        return {{QStringLiteral("l-0000000000000001"), true}};
    }

    struct Call {
        QList<SourceRow> sources;
        QStringList local;
    };
    bool connected = true;
    QStringList local;
    std::mutex lock;
    std::vector<Call> calls;
};

// Lists nothing: the pass itself is what the tests look at.
class EmptyFootage final : public FootageSource {
public:
    FootageListing list(std::stop_token) override { return {}; }
    OpenedVideo open(const ScanJob&, bool, std::stop_token, const FetchContext*) override { throw std::runtime_error("not read here"); }
};

QCoro::Task<void> runDropboxPass(TaskGuard guard, AppModel* model, ListingAsk ask, std::optional<ListingOutcome>* out) {
    QCoro::Task<ListingOutcome> pass = model->listBeforeScan(std::move(ask));
    *out = co_await guard(std::move(pass));
}

class DropboxPassTest : public test::LibraryTest {
protected:
    DropboxPassTest() {
        kit.services.dropbox = dropbox;
        model = std::make_unique<AppModel>(kit.services);
        writeField(model->index).set(index);
        model->makeFootage = [](const SourceRow&, const std::vector<SourceRow>&, bool) {
            return std::make_shared<EmptyFootage>();
        };
        dropboxRoot = tree.folder("Dropbox");
        QDir().mkpath(dropboxRoot + QStringLiteral("/Clients"));
        outside = tree.folder("Elsewhere");
    }

    ListingOutcome pass() {
        const std::vector<SourceRow> rows = index->sources().all();
        writeField(model->sources).set(QList<SourceRow>(rows.begin(), rows.end()));
        ListingAsk ask;
        for (const SourceRow& row : model->sources())
            if (row.enabled && row.kind != SourceRow::Kind::trackFolder) ask.footage << row;
        std::optional<ListingOutcome> out;
        spawnMain(model.get(), [&](TaskGuard guard) { return runDropboxPass(std::move(guard), model.get(), ask, &out); });
        EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
        return out.value_or(ListingOutcome{});
    }

    test::ModelKit kit;
    test::Tree tree;
    std::shared_ptr<PassDropbox> dropbox = std::make_shared<PassDropbox>();
    std::unique_ptr<AppModel> model;
    QString dropboxRoot;
    QString outside;
};

// The pass starts only when Dropbox is connected and an enabled source
// reaches Dropbox; then it gets the enabled sources once and its result is
// the outcome's.
TEST_F(DropboxPassTest, StartsOnlyWhenConnectedAndASourceReachesDropbox) {
    struct Case {
        const char* name;
        bool connected;
        const char* kind;
        const char* where;  // "dropbox" a Dropbox path, "inside" a folder in this computer's
                            // Dropbox folder, "outside" a local folder elsewhere
        bool enabled;
        bool starts;
    };
    const Case cases[] = {
        {"a Dropbox folder", true, "dropbox", "dropbox", true, true},
        {"a local folder inside the Dropbox folder", true, "videos", "inside", true, true},
        {"not connected", false, "dropbox", "dropbox", true, false},
        {"a local folder elsewhere", true, "videos", "outside", true, false},
        {"a disabled Dropbox folder", true, "dropbox", "dropbox", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db().run("DELETE FROM sources");
        dropbox->calls.clear();
        dropbox->connected = c.connected;
        dropbox->local = {dropboxRoot};
        const QString where = QString::fromUtf8(c.where);
        const QString path = where == u"dropbox"  ? QStringLiteral("/Clients")
                             : where == u"inside" ? dropboxRoot + QStringLiteral("/Clients")
                                                  : outside;
        addSource("s", c.kind, 1, c.enabled, path);
        addSource("plain", "videos", 2, true, outside);

        const ListingOutcome outcome = pass();
        EXPECT_EQ(outcome.connected, c.connected);
        EXPECT_EQ(outcome.dropboxListing, c.starts);
        ASSERT_EQ(outcome.dropboxListed.has_value(), c.starts);
        if (!c.starts) {
            EXPECT_TRUE(dropbox->calls.empty());
            continue;
        }
        QFuture<std::map<QString, bool>> listed = *outcome.dropboxListed;
        // The main thread never blocks on the listing: its events finish it.
        ASSERT_TRUE(waitUntil([&] { return listed.isFinished(); }));
        EXPECT_EQ(listed.result().size(), 1u);
        ASSERT_EQ(dropbox->calls.size(), 1u);
        QStringList given;
        for (const SourceRow& row : dropbox->calls[0].sources) given << row.id;
        given.sort();
        EXPECT_EQ(given, (QStringList{"plain", "s"}));
        EXPECT_EQ(dropbox->calls[0].local, QStringList{dropboxRoot});
        ASSERT_EQ(outcome.dropboxSources.size(), 1);
        EXPECT_EQ(outcome.dropboxSources[0].id, QStringLiteral("s"));
    }
}

// A Dropbox folder's listing that fails with the test's failure.
class FailingDropboxFootage final : public FootageSource {
public:
    explicit FailingDropboxFootage(std::exception_ptr failure) : failure_(std::move(failure)) {}
    FootageListing list(std::stop_token) override { std::rethrow_exception(failure_); }
    OpenedVideo open(const ScanJob&, bool, std::stop_token, const FetchContext*) override {
        throw std::runtime_error("not read here");
    }

private:
    std::exception_ptr failure_;
};

// While the background listing of a folder not listed yet runs, the folder
// shows no problem (its old one is cleared); any other failure of its listing
// is its problem.
TEST_F(DropboxPassTest, AFolderNotListedYetShowsNoProblem) {
    const QString refused = QStringLiteral("Dropbox isn't connected. Connect it in Footage to scan it.");
    struct Case {
        const char* name;
        std::exception_ptr failure;
        QString problem;
    };
    const Case cases[] = {
        {"not listed yet", std::make_exception_ptr(dropbox::DropboxListing::NotYet()), QString()},
        {"the port's not yet", std::make_exception_ptr(DropboxListingNotYet()), QString()},
        {"a listing that failed", std::make_exception_ptr(Failure(refused.toStdString())), refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db().run("DELETE FROM sources");
        addSource("s", "dropbox", 1, true, "/Clients");
        index->sources().setSourceProblem(QStringLiteral("s"), QStringLiteral("an old problem"));
        model->makeFootage = [failure = c.failure](const SourceRow&, const std::vector<SourceRow>&, bool) {
            return std::make_shared<FailingDropboxFootage>(failure);
        };
        const ListingOutcome outcome = pass();
        EXPECT_TRUE(outcome.dropboxListing);
        const std::vector<SourceRow> rows = index->sources().all();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].problem, c.problem);
        if (outcome.dropboxListed) {
            EXPECT_TRUE(waitUntil([&] { return outcome.dropboxListed->isFinished(); }));
        }
    }
}

}  // namespace
}  // namespace sonark
