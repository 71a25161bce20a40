// A Dropbox folder as a footage source: which videos of the saved listing are
// its rows, with which paths and skip reasons, and what the listing does when
// Dropbox is not connected, the listing is not there yet or its run fails.

#include "core/DropboxFailure.h"
#include "core/ReasonTexts.h"
#include "dropbox/footage/DropboxFootage.h"
#include "dropbox/listing/ListingLive.h"
#include "support/FakeDropbox.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"

#include "ListingTestKit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace sonark::test {
namespace {

using dropbox::DropboxFootage;

// The path doubles as the name, and `enabled` keeps its default. "/" stands for the whole Dropbox.
SourceRow footageDropboxRow(const QString& id, const QString& path) {
    SourceRow row;
    row.id = id;
    row.kind = SourceRow::Kind::dropbox;
    row.name = path;
    row.path = path;
    return row;
}

// A footage folder on this computer: its path is a disk path, not a Dropbox path like the one
// above.
SourceRow footageFolderRow(const QString& id, const QString& path, const QString& name) {
    SourceRow row;
    row.id = id;
    row.kind = SourceRow::Kind::videoFolder;
    row.name = name;
    row.path = path;
    return row;
}

// Keeps the listing's order, so a comparison with a list of ids checks the order as well.
QStringList footageListIds(const FootageListing& listing) {
    QStringList ids;
    for (const auto& found : listing.found) ids.append(found.id);
    return ids;
}

class FootageListTest : public ListingTest {
protected:
    // A source over the fake client; the listing run is the test's (`runs`
    // counts it), the saved listing the real files.
    DropboxFootage source(const SourceRow& row, const std::vector<SourceRow>& others, bool wait,
                          QStringList roots = {}) {
        // `roots` are the local Dropbox folders on disk. Left empty, no footage folder can be
        // matched to a Dropbox path, and the videos stay with the Dropbox source.
        FootageServices services;
        services.dropbox = client;
        services.dropboxRoots = roots;
        DropboxFootage::Listings listings;
        // Captures the fixture, not copies, so `ran` and `runFails` are read when the run happens.
        // The count and the key are noted before the throw, so a failing run is counted too.
        listings.list = [this](const QString& key, const QString& folder, std::stop_token) {
            ++runs;
            listedKeys.append(key + u'=' + folder);
            if (runFails) std::rethrow_exception(runFails);
            return ran;
        };
        // The nested folders come from the same `others` that the source gets, so a video below
        // another added Dropbox folder is left to that source.
        return DropboxFootage(row, DropboxFootage::nestedFolders(row, others), others, services, wait, listings);
    }

    // Shared with every source made here, so setting `connected` on it changes what the next
    // source sees.
    std::shared_ptr<FakeDropbox> client = std::make_shared<FakeDropbox>();
    listing::State ran;
    // Null lets the run return `ran`; when set, it is thrown instead.
    std::exception_ptr runFails;
    int runs = 0;
    QStringList listedKeys;
};

TEST_F(FootageListTest, VideosOfOneSavedListingGoToTheSourceThatHoldsThem) {
    // The whole Dropbox with /Clients/Acme added beside it: one listing of
    // the whole Dropbox serves both, each video to exactly one source.
    listing::save(stateWith(QString(), {"/Clients/Acme/a.mov", "/Clients/Acme/sub/b.mp4", "/Other/c.mov"}, 1.7e9),
                  listing::folderKey(QString()));
    // Each source is given the other one in `others`. That is how the whole Dropbox knows to leave
    // out /Clients/Acme, and how Acme finds the listing that covers it.
    const SourceRow whole = footageDropboxRow("S-all", "/");
    const SourceRow acme = footageDropboxRow("S-acme", "/Clients/Acme");

    const FootageListing all = source(whole, {acme}, false).list({});
    // A row's id is "d:", the source's id, ":" and the video's id, so the same video would get
    // different ids under different sources. The two Acme videos drop out here because
    // /Clients/Acme is nested in "/".
    EXPECT_EQ(footageListIds(all), QStringList{"d:S-all:id:/Other/c.mov"});

    // Nothing is saved under Acme's own key; its rows come from the whole Dropbox's listing,
    // narrowed to its folder.
    const FootageListing inAcme = source(acme, {whole}, false).list({});
    EXPECT_EQ(footageListIds(inAcme), (QStringList{"d:S-acme:id:/Clients/Acme/a.mov", "d:S-acme:id:/Clients/Acme/sub/b.mp4"}));
    ASSERT_EQ(inAcme.found.size(), 2u);
    // The source's folder and the slash after it are cut: "/Clients/Acme/sub/b.mp4" becomes
    // "sub/b.mp4", while the name is the last part alone.
    EXPECT_EQ(inAcme.found[1].relPath, "sub/b.mp4");
    EXPECT_EQ(inAcme.found[1].name, "b.mp4");
    EXPECT_FALSE(inAcme.found[1].skipReason);
    EXPECT_EQ(runs, 0);  // not waiting: the saved listing as saved
}

TEST_F(FootageListTest, MarkerFilesRemoveTheirFolderAndEverythingBelow) {
    // "/Footageother" begins with the same letters as "/Footage" but is not inside it, so a bare
    // prefix comparison would drop c.mov by mistake.
    const QStringList paths{"/Footage/a.mov", "/Footage/deep/b.mov", "/Footageother/c.mov", "/d.mov"};
    struct Case {
        const char* what;
        QSet<QString> markers;
        QStringList left;
    };
    // The marker's path is lower case while the videos are under "/Footage", so folders must match
    // without regard to case. The skip marker takes a.mov and deep/b.mov, leaving two of four; the
    // export marker at the top takes all four.
    const std::vector<Case> cases{
        {"no markers", {}, {"/d.mov", "/Footage/a.mov", "/Footage/deep/b.mov", "/Footageother/c.mov"}},
        {"a skip marker in a folder", {"/footage/.sonark-skip"}, {"/d.mov", "/Footageother/c.mov"}},
        {"an export marker at the top", {"/.sonark-export"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listing::State state = stateWith(QString(), paths, 1.7e9);
        state.markers = c.markers;
        listing::save(state, listing::folderKey(QString()));
        QStringList left;
        for (const auto& found : source(footageDropboxRow("S", "/"), {}, false).list({}).found)
            left.append(found.id.mid(QStringLiteral("d:S:id:").size()));
        // Both sides are sorted because this test is about which videos remain, not their order.
        left.sort();
        QStringList expected = c.left;
        expected.sort();
        EXPECT_EQ(left, expected);
    }
}

TEST_F(FootageListTest, RelativePathsStartBelowTheSourcesFolder) {
    listing::save(stateWith(QString(), {"/Footage/2024/day1/a.mov"}, 1.7e9), listing::folderKey(QString()));
    // A footage folder's Dropbox folder is not added here: the whole Dropbox's
    // listing covers /Footage/2024 only when the whole Dropbox is a source.
    const SourceRow whole = footageDropboxRow("S-all", "/");
    const SourceRow year = footageDropboxRow("S-2024", "/Footage/2024");
    // "/Footage/2024/day1/a.mov" loses "/Footage/2024/" and leaves "day1/a.mov".
    auto yearRows = source(year, {whole}, false).list({}).found;
    ASSERT_EQ(yearRows.size(), 1u);
    EXPECT_EQ(yearRows[0].relPath, "day1/a.mov");

    listing::save(stateWith(QString(), {"/Footage/2024/day1/a.mov"}, 1.7e9), listing::folderKey(QString()));
    // For the whole Dropbox only the leading slash goes, so the same video's relative path is now
    // "Footage/2024/day1/a.mov".
    auto wholeRows = source(whole, {}, false).list({}).found;
    ASSERT_EQ(wholeRows.size(), 1u);
    EXPECT_EQ(wholeRows[0].relPath, "Footage/2024/day1/a.mov");
    EXPECT_EQ(wholeRows[0].mtime, 0);  // listed without a modification time
    EXPECT_EQ(wholeRows[0].rev, "");
    EXPECT_EQ(wholeRows[0].hasLocation, -1);
}

TEST_F(FootageListTest, SkipReasonsConnectedAndNot) {
    // The extension is in upper case on purpose: the type must be recognised anyway, and the
    // reason spells it ".mkv".
    listing::State state = stateWith(QString(), {"/clip.MKV", "/ok.mov"}, 1.7e9);
    // Gives both videos a revision, a hash and a time, so the checks below can follow each value
    // from the saved listing into its row.
    for (auto& video : state.videos) {
        video.rev = QStringLiteral("r1");
        video.contentHash = QStringLiteral("h1");
        video.modified = 1000.5;
    }
    listing::save(state, listing::folderKey(QString()));
    // Written out in full so that a change to the wording shows up here; the same text is then
    // expected on the row.
    const QString cantRead = "Sonark reads .mkv videos only from this computer, not from Dropbox. Download it to scan it.";
    EXPECT_EQ(ReasonText::dropboxCantRead("MKV"), cantRead);
    EXPECT_TRUE(cantRead.endsWith(ReasonText::downloadToScanEnd));

    struct Case {
        const char* what;
        bool connected;
        // No value means that the readable video must carry no skip reason at all.
        std::optional<QString> okReason;
    };
    for (const Case& c : {Case{"connected", true, std::nullopt},
                          Case{"not connected", false, ReasonText::dropboxNotConnected.toString()}}) {
        SCOPED_TRACE(c.what);
        client->connected = c.connected;
        const FootageListing listed = source(footageDropboxRow("S", "/"), {}, false).list({});
        ASSERT_EQ(listed.found.size(), 2u);
        EXPECT_EQ(listed.found[0].name, "clip.MKV");
        // Expected in both cases: a format that cannot be read from Dropbox keeps its own reason
        // even when Dropbox is not connected, since connecting would not help.
        EXPECT_EQ(listed.found[0].skipReason, cantRead);
        EXPECT_EQ(listed.found[1].name, "ok.mov");
        // The readable video is still listed while not connected, only with a reason, so losing
        // the connection does not empty the source.
        EXPECT_EQ(listed.found[1].skipReason, c.okReason);
        EXPECT_EQ(listed.found[1].rev, "r1");
        // The content key is the Dropbox hash behind "dbx:", so "h1" becomes "dbx:h1".
        EXPECT_EQ(listed.found[1].contentKey, "dbx:h1");
        EXPECT_EQ(listed.found[1].mtime, 1000.5);
        // The listing has one time per video, and 1000.5 fills both `mtime` and `created`,
        // fraction included.
        EXPECT_EQ(listed.found[1].created, 1000.5);
        // A video read from Dropbox has no path on this computer.
        EXPECT_EQ(listed.found[1].path, "");
    }
    EXPECT_EQ(runs, 0);  // not connected: nothing is listed, even when waiting
}

TEST_F(FootageListTest, WithoutAUsableListing) {
    // Connected, not waiting: not yet. Not connected: the not-connected failure.
    client->connected = true;
    // Nothing is saved for /Footage and the source may not wait, so it reports that the listing is
    // still to come instead of returning an empty one, which would look like a folder without
    // videos.
    EXPECT_THROW(source(footageDropboxRow("S", "/Footage"), {}, false).list({}), listing::NotYet);

    // A first pass that never ended is not usable either.
    listing::State unfinished = stateWith("/Footage", {"/Footage/a.mov"}, std::nullopt);
    // The state does hold a video, yet with `complete` false it must not be shown: a part of the
    // folder would pass for the whole.
    unfinished.complete = false;
    listing::save(unfinished, listing::folderKey("/Footage"));
    EXPECT_THROW(source(footageDropboxRow("S", "/Footage"), {}, false).list({}), listing::NotYet);

    client->connected = false;
    try {
        // Waiting is allowed here, but the missing connection is found before a run is started, so
        // `runs` stays 0 below. The unfinished listing is still saved and does not serve as a
        // fallback either.
        source(footageDropboxRow("S", "/Footage"), {}, true).list({});
        ADD_FAILURE() << "listed without Dropbox and without a saved listing";
    } catch (const DropboxFailure& failure) {
        EXPECT_EQ(failure.kind(), DropboxFailure::Kind::notConnected);
    }
    EXPECT_EQ(runs, 0);
}

TEST_F(FootageListTest, WaitingRunsTheCoveringFoldersListing) {
    // The run's result covers all of /Clients. x.mov lies outside /Clients/Acme and must not
    // become a row of that source.
    ran = stateWith("/Clients", {"/Clients/Acme/new.mov", "/Clients/Other/x.mov"}, 1.7e9);
    const SourceRow clients = footageDropboxRow("S-c", "/Clients");
    const SourceRow acme = footageDropboxRow("S-acme", "/Clients/Acme");
    const FootageListing listed = source(acme, {clients}, true).list({});
    EXPECT_EQ(footageListIds(listed), QStringList{"d:S-acme:id:/Clients/Acme/new.mov"});
    // One entry, and it names /Clients: the source runs the listing of the outer folder that
    // covers it, under that folder's key, and starts none for /Clients/Acme itself.
    EXPECT_EQ(listedKeys, QStringList{listing::folderKey("/Clients") + "=/Clients"});
}

TEST_F(FootageListTest, AFailingRunFallsBackToTheSavedListing) {
    // The failing run and the saved listing are both in place before the source is asked, so the
    // saved rows can only be a fallback.
    runFails = std::make_exception_ptr(DropboxFailure::http(503, "busy"));
    listing::save(stateWith("/Footage", {"/Footage/a.mov"}, 1.7e9), listing::folderKey("/Footage"));
    {
        JournalRecorder journal;
        const FootageListing listed = source(footageDropboxRow("S", "/Footage"), {}, true).list({});
        ASSERT_EQ(listed.found.size(), 1u);
        EXPECT_FALSE(listed.found[0].skipReason);  // connected: no not-connected reason
        // The failure does not reach the caller, so the journal entry is what tells of it. Status
        // 503 is journaled as the class "http5xx".
        const auto failed = journal.named("dropbox.listFailed");
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].value("why").toString(), "http5xx");
    }

    // Nothing saved: the run's failure comes out as it came.
    listing::removeSaved(listing::folderKey("/Footage"));
    // Caught by hand because the kind and the status both matter: a caller must still be able to
    // tell a 503 from a missing connection.
    try {
        source(footageDropboxRow("S", "/Footage"), {}, true).list({});
        ADD_FAILURE() << "listed without a listing";
    } catch (const DropboxFailure& failure) {
        EXPECT_EQ(failure.kind(), DropboxFailure::Kind::http);
        EXPECT_EQ(failure.status(), 503);
    }
    // A listing that waits for its retry comes out as that wait.
    runFails = std::make_exception_ptr(listing::Waiting("Dropbox is busy.", 1.7e9, nullptr));
    // Waiting keeps its own type and is not turned into a DropboxFailure or NotYet.
    EXPECT_THROW(source(footageDropboxRow("S", "/Footage"), {}, true).list({}), listing::Waiting);
}

TEST_F(FootageListTest, AFootageFolderHereThatHoldsNoneIsStillJournaled) {
    TempDir home;
    const QString root = home.file("Dropbox");
    // The folder exists but is empty, so it covers /Footage while holding neither of the two
    // videos.
    ASSERT_TRUE(QDir().mkpath(root + "/Footage"));
    listing::save(stateWith("/Footage", {"/Footage/a.mov", "/Footage/b.mov"}, 1.7e9), listing::folderKey("/Footage"));
    const SourceRow local = footageFolderRow("F", root + "/Footage", "Footage");
    JournalRecorder journal;
    // Both the local row in `others` and the root are needed: the root turns the disk path
    // root/Footage into the Dropbox path /Footage.
    const FootageListing listed = source(footageDropboxRow("S", "/Footage"), {local}, false, {root}).list({});
    EXPECT_EQ(listed.found.size(), 2u);
    EXPECT_FALSE(listed.throughThisMac);
    // The entry is written even though nothing is held. Both videos are the source's own, hence
    // here 0, onlineOnly 0 and own 2.
    const auto held = journal.named("dropbox.heldHere");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].value("here").toLongLong(), 0);
    EXPECT_EQ(held[0].value("onlineOnly").toLongLong(), 0);
    EXPECT_EQ(held[0].value("own").toLongLong(), 2);

    // With one of them on disk the listing says so and that video is not
    // this source's.
    QFile file(root + "/Footage/a.mov");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("movie");
    file.close();
    // The saved listing is unchanged; the file on disk alone moves a.mov from the Dropbox source
    // to the footage folder.
    const FootageListing again = source(footageDropboxRow("S", "/Footage"), {local}, false, {root}).list({});
    EXPECT_EQ(footageListIds(again), QStringList{"d:S:id:/Footage/b.mov"});
    EXPECT_EQ(again.throughThisMac,
              QString("Read through \u201CFootage\u201D in your Dropbox folder on this computer: 1 video, all on "
                      "this computer."));
}

// Nested folders are what a source must leave to others, so a wrong entry here would lose videos
// and a missing one would list them twice.
TEST(FootageNestedTest, NestedFoldersAreTheOtherEnabledDropboxFoldersInside) {
    const SourceRow whole = footageDropboxRow("A", "/");
    SourceRow disabled = footageDropboxRow("B", "/Off");
    disabled.enabled = false;
    const SourceRow same = footageDropboxRow("C", "/");
    const SourceRow inside = footageDropboxRow("D", "/Clients/Ä");
    const SourceRow beside = footageDropboxRow("E", "/Clientsx");
    const SourceRow folder = footageFolderRow("F", "/home/x/Clients", "Clients");
    const std::vector<SourceRow> all{whole, disabled, same, inside, beside, folder};
    // Of the six rows two remain. /Off is disabled, A and C are the same folder as the source and
    // not inside it, and F is a folder on this computer. The results are in lower case, "Ä"
    // included.
    EXPECT_EQ(DropboxFootage::nestedFolders(whole, all), (QSet<QString>{"/clients/ä", "/clientsx"}));
    // /Clientsx starts with "/Clients" but lies beside it, so it is not nested.
    EXPECT_EQ(DropboxFootage::nestedFolders(footageDropboxRow("G", "/Clients"), all), QSet<QString>{"/clients/ä"});
    EXPECT_EQ(DropboxFootage::nestedFolders(inside, all), QSet<QString>{});
    // The whole Dropbox is the empty string, whether its row says "/" or nothing. Other folders
    // keep their spelling here, unlike in nestedFolders.
    EXPECT_EQ(dropbox::dropboxFolder(whole), "");
    EXPECT_EQ(dropbox::dropboxFolder(footageDropboxRow("H", "")), "");
    EXPECT_EQ(dropbox::dropboxFolder(inside), "/Clients/Ä");
}

}  // namespace
}  // namespace sonark::test
