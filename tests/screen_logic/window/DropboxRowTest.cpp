/*
 * Checks the sidebar's Dropbox row and the short iCloud text of a scan. The row is computed from
 * the connection, the source folders and the scan's progress, and yields a word, a help text and a
 * tone. Several of its rules can hold at once and the first one decides: held comes before a
 * problem, then reading, listing and plain connected. Many cases therefore meet two rules and
 * check which one wins.
 */
#include "screens/window/logic/DropboxSidebarRow.h"

#include "scan/ScanFailures.h"
#include "screens/scan/logic/ICloudSuffix.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace sonark {
namespace dropbox_row_test {

// The expected "1,200" and "1,500" need a fixed locale, as no call here passes one.
class DropboxRowTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

SourceRow folderOf(const QString& id, SourceRow::Kind kind, const QString& problem = {}, bool enabled = true) {
    SourceRow source;
    source.id = id;
    source.kind = kind;
    source.problem = problem;
    source.enabled = enabled;
    return source;
}

TEST_F(DropboxRowTest, FirstRuleThatHoldsDecides) {
    using C = DropboxSidebarRow::Connection;
    using P = ScanProgress::Phase;
    const SourceRow box = folderOf("d1", SourceRow::Kind::dropbox);
    const SourceRow boxInTrouble = folderOf("d2", SourceRow::Kind::dropbox, "Can't list it.");
    const SourceRow offInTrouble = folderOf("d3", SourceRow::Kind::dropbox, "Off and broken.", false);
    const SourceRow localSynced = folderOf("f1", SourceRow::Kind::videoFolder);
    QList<SourceRow> many;
    for (int i = 0; i < 1200; ++i) many.append(folderOf(QString::number(i), SourceRow::Kind::dropbox));

    // The fields are filled by position: connected, then the two flags that the "waiting" and
    // "stuck" cases turn on, then the account name.
    C connected{true, false, false, QStringLiteral("Ann"), {}, {}, {}};
    C noName = connected;
    noName.accountName.reset();
    C syncedProblem = connected;
    // The problem is found through the folder's id: "f1" is a local folder with no problem of its
    // own, and it counts because it is listed as synced. The folder "f9" isn't, so its problem is
    // ignored.
    syncedProblem.synced = {{"f1", true}};
    syncedProblem.problems = {{"f1", "The listing stopped."}};
    C listing = connected;
    // Two lines are supplied, but the help shows only the first.
    listing.lines = {{"Listing “Footage”: 12 videos", true}, {"second", false}};

    ScanProgress idle;
    ScanProgress reading;
    // The phase is paused, yet the row says "reading", because 0 of 1 remote videos are done. At 1
    // of 1 that rule no longer holds and listing gets its turn.
    reading.phase = P::paused;
    reading.remote.total = 1;
    reading.remote.done = 0;
    ScanProgress remoteDone = reading;
    remoteDone.remote.done = 1;
    ScanProgress held = reading;
    // Copied from the reading state, so a video is still left here too, and held has to win over
    // both reading and the folder's problem.
    held.held = ScanProgress::Held{100, 160, 2};

    struct Case {
        const char* what;
        C dropbox;
        QList<SourceRow> sources;
        ScanProgress progress;
        QString word;
        QString help;
        int tone;
    };
    const QString prefix = "Connected as Ann. ";
    // Tone 2 goes with not being connected, 1 with waiting, held, a problem or listing, and 0 with
    // reading or plain connected. Without a connection, having a Dropbox folder turns "off" into
    // "signed out", and the folder count picks singular or plural.
    const Case cases[] = {
        {"off", C{}, {}, idle, "off",
         "Dropbox isn't connected. Connect it to read the videos you keep there, the sound only.", 2},
        {"signed out, one folder", C{}, {box}, idle, "signed out",
         "Dropbox signed out. Your Dropbox folder and what was found in it are kept: reconnect and the scan carries on "
         "where it stopped.",
         2},
        {"signed out, 1,200 folders", C{}, many, idle, "signed out",
         "Dropbox signed out. Your 1,200 Dropbox folders and what was found in them are kept: reconnect and the scan "
         "carries on where it stopped.",
         2},
        {"waiting", C{true, true, false, {}, {}, {}, {}}, {}, idle, "waiting",
         "Connected. The keyring is locked, so Sonark waits to read Dropbox until it is unlocked.", 1},
        {"stuck", C{true, true, true, {}, {}, {}, {}}, {}, idle, "waiting",
         "Connected, but Sonark can't read its Dropbox sign-in from the keyring. Sign in again to save a new one: your "
         "Dropbox folders and what was found in them stay.",
         1},
        {"held wins over a problem", connected, {boxInTrouble}, held, "held",
         prefix + ScanWording::dropboxQuietLine(100, 160), 1},
        {"a problem wins over reading", connected, {boxInTrouble}, reading, "a problem", prefix + "Can't list it.", 1},
        {"reading wins over listing", listing, {box}, reading, "reading", prefix + "Reading 0 of 1 video.", 0},
        {"listing once the remote lane is done", listing, {box}, remoteDone, "listing",
         prefix + "Listing “Footage”: 12 videos", 1},
        {"connected", connected, {box}, idle, "connected", "Connected as Ann.", 0},
        {"no account name", noName, {}, idle, "connected", "Connected as your Dropbox.", 0},
        {"a disabled folder's problem is ignored", connected, {offInTrouble}, idle, "connected", "Connected as Ann.", 0},
        {"a synced local folder's problem counts", syncedProblem, {localSynced}, idle, "a problem",
         prefix + "The listing stopped.", 1},
        {"an unsynced local folder's problem does not", connected, {folderOf("f9", SourceRow::Kind::videoFolder, "x")},
         idle, "connected", "Connected as Ann.", 0},
    };
    for (const Case& c : cases) {
        const auto s = DropboxSidebarRow::state(c.dropbox, c.sources, c.progress);
        EXPECT_EQ(s.word, c.word) << c.what;
        EXPECT_EQ(s.help, c.help) << c.what;
        EXPECT_EQ(s.tone, c.tone) << c.what;
        EXPECT_EQ(s.connected, c.dropbox.connected) << c.what;
    }
}

// The number is what is left, so 3 in total with 1 done gives 2. Low disk space replaces the
// number, but only while something is left: with 3 of 3 done the suffix stays empty.
TEST_F(DropboxRowTest, ICloudSuffixOfTheScan) {
    struct Case {
        qint64 total, done;
        std::optional<qint64> lowDisk;
        QString suffix;
    };
    const Case cases[] = {
        {0, 0, std::nullopt, ""},
        {3, 3, 100, ""},
        {3, 1, std::nullopt, " · 2 from iCloud"},
        {1500, 0, std::nullopt, " · 1,500 from iCloud"},
        {3, 1, 100, " · iCloud paused: low on space"},
    };
    for (const Case& c : cases) {
        ScanProgress p;
        p.cloud.total = c.total;
        p.cloud.done = c.done;
        p.cloudLowDiskFree = c.lowDisk;
        EXPECT_EQ(iCloudSuffix(p), c.suffix) << c.total << " " << c.done;
    }
}

}  // namespace dropbox_row_test
}  // namespace sonark
