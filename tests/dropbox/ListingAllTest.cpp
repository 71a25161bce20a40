// The pass over every Dropbox folder: which folders it lists, and what it
// gives back when some of them fail, wait or are stopped.
#include "ListingRunKit.h"

#include "core/DropboxFailure.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/KeyedGate.h"
#include "support/TempDir.h"

#include <QDir>

#include <random>
#include <thread>

namespace sonark::test {
namespace {

using Kind = DropboxFailure::Kind;
using Page = dropbox::DropboxFolders::Page;

// Sets only the fields given here; the rest of the row keeps its defaults.
SourceRow sourceRow(const char* id, SourceRow::Kind kind, const QString& path, bool enabled = true) {
    SourceRow row;
    row.id = QString::fromUtf8(id);
    row.kind = kind;
    row.path = path;
    row.enabled = enabled;
    return row;
}
SourceRow dropboxFolder(const char* id, const QString& path, bool enabled = true) {
    return sourceRow(id, SourceRow::Kind::dropbox, path, enabled);
}

using ListingAll = ListingRunTest;

// Which folders a pass lists, and under which key.
TEST_F(ListingAll, FoldersReduceToTheOutermostAndKnowWhenTheyAreSynced) {
    // The local folders really exist below a temporary root, which is handed over as the only
    // Dropbox root.
    const TempDir home;
    const QString root = home.file(QStringLiteral("Dropbox"));
    QDir().mkpath(root + QStringLiteral("/Clients/acme"));
    const QStringList roots{root};
    struct Case {
        const char* name;
        std::vector<SourceRow> sources;
        // From folder key to the folder to list and whether a local folder reaches it. An empty
        // folder stands for the whole Dropbox.
        std::map<QString, listing::ToList> expected;
    };
    // In the first case "/clients/acme" lies inside "/Clients" although the case differs, so only
    // the outer folder stays, in its source's spelling. In the third the local folder
    // <root>/Clients becomes "/clients" and takes in the Dropbox folder below it, and the entry is
    // marked as synced.
    const Case cases[] = {
        {"nested Dropbox folders list once, under the outer folder's key",
         {dropboxFolder("a", QStringLiteral("/Clients")), dropboxFolder("b", QStringLiteral("/clients/acme"))},
         {{listing::folderKey(QStringLiteral("/clients")), {QStringLiteral("/Clients"), false}}}},
        {"a local folder at a Dropbox root lists the whole Dropbox, synced",
         {sourceRow("l", SourceRow::Kind::videoFolder, root)},
         {{listing::folderKey(QString()), {QString(), true}}}},
        {"a Dropbox folder inside a folder a local folder reaches: one entry, synced",
         {dropboxFolder("d", QStringLiteral("/Clients/acme")),
          sourceRow("l", SourceRow::Kind::videoFolder, root + QStringLiteral("/Clients"))},
         {{listing::folderKey(QStringLiteral("/clients")), {QStringLiteral("/clients"), true}}}},
        {"disabled sources give nothing",
         {dropboxFolder("d", QStringLiteral("/Clients"), false),
          sourceRow("l", SourceRow::Kind::videoFolder, root + QStringLiteral("/Clients"), false)},
         {}},
        {"no sources give nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listing::foldersToList(c.sources, roots), c.expected);
    }
}

// Only one page is prepared, for the outer folder. A request for the nested one would raise the
// count above 1, and the result has a single key for both sources.
TEST_F(ListingAll, NestedFoldersAreListedOnce) {
    folders->page(QStringLiteral("/Clients"), videoPage(QStringLiteral("/Clients"), 1, 0, 1, false));
    const std::vector<SourceRow> sources{dropboxFolder("a", QStringLiteral("/Clients")),
                                         dropboxFolder("b", QStringLiteral("/clients/acme"))};
    // No roots are given, since no source is local, and the empty stop token never asks for a
    // stop.
    const auto result = listing::listAll(sources, {}, client, {});
    EXPECT_EQ(result, (std::map<QString, bool>{{listing::folderKey(QStringLiteral("/clients")), true}}));
    ASSERT_EQ(folders->requestCount(), 1u);
    EXPECT_EQ(folders->requests()[0].pathOrCursor, QStringLiteral("/Clients"));
}

// The local folder is the Dropbox root itself, so the pass asks for the empty path, and that is
// where the failure has to be set. The folder stays in the result as false instead of dropping
// out.
TEST_F(ListingAll, ASyncedFailureIsJournaledAsSynced) {
    const TempDir home;
    const QString root = home.file(QStringLiteral("Dropbox"));
    QDir().mkpath(root);
    folders->fail(QString(), DropboxFailure(Kind::notFound));
    const auto result =
        listing::listAll({sourceRow("l", SourceRow::Kind::videoFolder, root)}, QStringList{root}, client, {});
    EXPECT_EQ(result, (std::map<QString, bool>{{listing::folderKey(QString()), false}}));
    const auto failed = journal.named(QStringLiteral("dropbox.listFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].value("synced").toBool());
    EXPECT_EQ(failed[0].value("why").toString(), failureWhy(DropboxFailure(Kind::notFound)));
}

// A 503 is tried again later, a missing folder is not waited for. The pass gives false for the
// waiting folder and still lists the other one.
TEST_F(ListingAll, AWaitingFolderIsFalseAndThePassDoesNotWaitForItsRetry) {
    folders->fail(QStringLiteral("/A"), DropboxFailure::http(503));
    folders->page(QStringLiteral("/B"), videoPage(QStringLiteral("/B"), 1, 0, 1, false));
    // Nothing moves the fake clock on, so a pass that waited for the retry would never return from
    // this call.
    const auto result = listing::listAll(
        {dropboxFolder("a", QStringLiteral("/A")), dropboxFolder("b", QStringLiteral("/B"))}, {}, client, {});
    EXPECT_EQ(result, (std::map<QString, bool>{{listing::folderKey(QStringLiteral("/A")), false},
                                               {listing::folderKey(QStringLiteral("/B")), true}}));
    const auto failed = journal.named(QStringLiteral("dropbox.listFailed"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].value("why").toString(), failureWhy(DropboxFailure::http(503)));
    // The field is left out for a folder that no local folder reaches, not written as false.
    EXPECT_FALSE(failed[0].contains("synced"));
    EXPECT_TRUE(clock->waitForSleepers(1));  // the retry still sleeps
}

TEST_F(ListingAll, NothingToListIsAnEmptyMapAtOnce) {
    EXPECT_TRUE(listing::listAll({}, {}, client, {}).empty());
    EXPECT_EQ(folders->requestCount(), 0u);
}

// Sixteen folders listed by two passes at once, with random pages, passing and
// lasting failures, and one pass stopped midway: every folder gets an answer
// in both passes, and no gate is left held.
TEST_F(ListingAll, SixteenFoldersWithFailuresAndStopsLeaveNoGateHeld) {
    // The fixed seed repeats the prepared answers from run to run. How the threads interleave
    // still varies, so the checks below hold for any order.
    std::mt19937 random(124);
    std::vector<SourceRow> sources;
    for (int i = 0; i < 16; ++i) {
        const QString path = QStringLiteral("/F%1").arg(i);
        sources.push_back(dropboxFolder("f", path));
        sources.back().id = QStringLiteral("f%1").arg(i);
        // Two rounds of answers for each folder, as both passes may ask for it.
        for (int run = 0; run < 2; ++run) {
            // One draw in four is a passing failure, one a lasting failure, and two are pages.
            switch (random() % 4) {
            case 0: folders->fail(path, DropboxFailure::http(503)); break;
            case 1: folders->fail(path, DropboxFailure(Kind::notFound)); break;
            default: {
                const int pages = 1 + int(random() % 4);
                // Every page but the last says that more follows: with 3 pages, the first two do
                // and the third does not.
                for (int n = 1; n <= pages; ++n) folders->page(path, videoPage(path, n, n, 1, n < pages));
                // Two empty closing pages follow, with cursors numbered on from the last page;
                // after 3 pages these are 4 and 5. They answer requests that come once the videos
                // have been handed out.
                for (int n = 1; n <= 2; ++n) folders->page(path, Page{{}, cursorOf(path, pages + n), false});
            }
            }
        }
    }
    std::stop_source stop;
    // Each thread writes a map of its own, and the maps are read only after both joins, so they
    // need no lock.
    std::map<QString, bool> first, second;
    std::thread one([&] { first = listing::listAll(sources, {}, client, {}); });
    std::thread two([&] { second = listing::listAll(sources, {}, client, stop.get_token()); });
    // Between 0 and 19 ms, so the stop can come before, during or after the second pass's work.
    // The first pass has no stop token and runs to its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
    stop.request_stop();
    one.join();
    two.join();
    EXPECT_EQ(first.size(), 16u);
    // The stopped pass must answer for all 16 folders too; only the number is checked, since the
    // values depend on when the stop came.
    EXPECT_EQ(second.size(), 16u);
    // Both passes have returned, but retries after a 503 may still be asleep on a clock that
    // nobody moves. This stops them; without it their sleepers would remain.
    listing::stopAll();
    // Polled, because the gates are let go by other threads some time after stopAll. A gate left
    // held would block the next listing of its folder.
    EXPECT_TRUE(eventually([&] {
        for (const SourceRow& source : sources)
            if (listing::gate().isHeld(listing::folderKey(source.path))) return false;
        return true;
    }));
    EXPECT_TRUE(eventually([&] { return clock->sleepers() == 0; }));
}

}  // namespace
}  // namespace sonark::test
