/*
 * Claims folders on disk and checks which ones OwnFolder takes as its own. A claim looks at what
 * stands at the path, then either marks the folder and makes it private or leaves it as it was and
 * journals the refusal. Listing and removal go through the claimed object, so a refused claim
 * lists nothing and removes nothing. Most set-ups put a user's files within reach of the claim and
 * check afterwards that they are still there.
 */
#include "foundation/OwnFolder.h"

#include "core/FileNames.h"
#include "foundation/Files.h"
#include "support/JournalRecorder.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sonark;

namespace {

bool jpegName(const QByteArray& name) { return name.endsWith(".jpg"); }

// A failed ASSERT returns from this helper only, and the calling test runs on. The bytes are on
// disk on return, because the QFile closes as it goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Uses lstat, so a link would report its own mode and not its target's. The mask keeps the setuid,
// setgid and sticky bits, so a result of 0700 also shows that none of them is set.
mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(fileSystemName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// A path that does not exist gives false, the same as a plain file or folder.
bool isLink(const QString& path) {
    struct stat st {};
    return ::lstat(fileSystemName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString markerOf(const QString& folder) { return folder + u'/' + QString::fromLatin1(OwnFolder::markerName); }

TEST(OwnFolder, AMissingFolderIsMadePrivateAndMarked) {
    test::TempDir dir;
    // Neither a nor b exists yet, so the claim has to make the parents too.
    const QString folder = dir.file(QStringLiteral("a/b/Thumbnails"));
    const OwnFolder own = OwnFolder::claim(folder, jpegName);
    EXPECT_TRUE(own.isOurs());
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(QFile::exists(markerOf(folder)));
    EXPECT_TRUE(own.entries().empty());  // the marker is not listed
}

// What stands at the folder's place decides whether it may be cleaned.
TEST(OwnFolder, StandingTable) {
    const struct Case {
        const char* what;
        std::function<void(const QString& folder, const QString& user)> arrange;
        OwnFolder::Standing standing;
        bool journaled;
    } cases[] = {
        {"an empty folder of ours", [](const QString& f, const QString&) { QDir().mkpath(f); },
         OwnFolder::Standing::ours, false},
        {"a marked folder with any names",
         [](const QString& f, const QString&) {
             QDir().mkpath(f);
             writeFile(markerOf(f));
             writeFile(f + QStringLiteral("/notes.txt"));
         },
         OwnFolder::Standing::ours, false},
        {"an earlier build's folder: only our names",
         [](const QString& f, const QString&) {
             QDir().mkpath(f);
             writeFile(f + QStringLiteral("/0123.jpg"));
         },
         OwnFolder::Standing::ours, false},
        {"a folder of the user's",
         [](const QString& f, const QString&) {
             QDir().mkpath(f);
             writeFile(f + QStringLiteral("/cover.jpg"));
             writeFile(f + QStringLiteral("/poster-final.png"));
         },
         OwnFolder::Standing::notOurs, true},
        {"a file of the user's in its place", [](const QString& f, const QString&) { writeFile(f); },
         OwnFolder::Standing::notOurs, true},
        {"a link to a folder of the user's",
         [](const QString& f, const QString& user) { ASSERT_TRUE(QFile::link(user, f)); },
         OwnFolder::Standing::ours, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const QString folder = dir.file(QStringLiteral("Thumbnails"));
        const QString user = dir.file(QStringLiteral("user"));
        QDir().mkpath(user);
        writeFile(user + QStringLiteral("/thesis.odt"), "thesis");
        c.arrange(folder, user);
        // Starts after the folder is arranged, so only what the claim itself journals is counted.
        test::JournalRecorder journal;
        const OwnFolder own = OwnFolder::claim(folder, jpegName);
        EXPECT_EQ(own.standing(), c.standing);
        EXPECT_EQ(journal.named(QStringLiteral("folder.notOurs")).size(), c.journaled ? 1u : 0u);
        if (c.journaled) {
            EXPECT_TRUE(refusedFolders().contains(folder));
        }
        // Nothing of the user's went or moved.
        EXPECT_EQ(QDir(user).entryList(QDir::Files), QStringList{QStringLiteral("thesis.odt")});
        EXPECT_FALSE(QFile::exists(markerOf(user)));
        // In the link case the claim must have put a real folder where the link stood. Had it gone
        // through the link, the marker and the 0700 mode would have landed in the user's folder.
        EXPECT_FALSE(isLink(folder));
        if (own.isOurs()) {
            EXPECT_EQ(modeOf(folder), 0700u);
        }
    }
}

TEST(OwnFolder, AFolderLeftAloneIsJournaledOnceAndNamedInTheNotice) {
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("Dropbox Sound"));
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/holiday.mov"));
    ::chmod(fileSystemName(folder).constData(), 0755);
    test::JournalRecorder journal;
    // Three claims of one path give a single journal entry, so repeated claims do not fill the
    // journal.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(OwnFolder::claim(folder, jpegName).isOurs());
    EXPECT_EQ(journal.named(QStringLiteral("folder.notOurs")).size(), 1u);
    EXPECT_EQ(modeOf(folder), 0755u);  // the user's modes stay
    EXPECT_TRUE(refusedFolderNotice(folder).contains(folder));
    EXPECT_TRUE(OwnFolder::claim(folder, jpegName).entries().empty());
    EXPECT_FALSE(OwnFolder::claim(folder, jpegName).remove("holiday.mov"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/holiday.mov")));
}

TEST(OwnFolder, RemovalNeverFollowsALinkInside) {
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("Export Temp"));
    const QString user = dir.file(QStringLiteral("user"));
    QDir().mkpath(user);
    writeFile(user + QStringLiteral("/taxes-2025.pdf"), "taxes");
    const OwnFolder own = OwnFolder::claim(folder, jpegName);
    ASSERT_TRUE(own.isOurs());
    QDir().mkpath(folder + QStringLiteral("/sub/deeper"));
    // The link lies two levels down, so removing "sub" has to recurse and still delete the link
    // itself instead of entering the folder it points to.
    ASSERT_TRUE(QFile::link(user, folder + QStringLiteral("/sub/deeper/link")));
    ASSERT_TRUE(QFile::link(user + QStringLiteral("/taxes-2025.pdf"), folder + QStringLiteral("/file-link")));
    writeFile(folder + QStringLiteral("/sub/a.mov"));

    EXPECT_TRUE(own.remove("sub"));
    EXPECT_TRUE(own.remove("file-link"));
    // A name must be a single entry directly inside the folder: the parent, a path with a slash
    // and the marker are refused. Without its marker, a folder with other names in it would no
    // longer be recognized as ours.
    EXPECT_FALSE(own.remove(".."));
    EXPECT_FALSE(own.remove("a/b"));
    EXPECT_FALSE(own.remove(OwnFolder::markerName));
    EXPECT_TRUE(own.entries().empty());
    EXPECT_EQ(QDir(user).entryList(QDir::Files), QStringList{QStringLiteral("taxes-2025.pdf")});
}

TEST(OwnFolder, AFolderInsideIsReachedThroughItsParentOnly) {
    test::TempDir dir;
    const QString exports = dir.file(QStringLiteral("Exports"));
    const QString user = dir.file(QStringLiteral("user"));
    QDir().mkpath(user + QStringLiteral("/Handouts/Holiday"));
    writeFile(user + QStringLiteral("/Handouts/Holiday/wedding.mov"), "wedding");
    // The user's folder also has a "Handouts", so a claim that followed this link would find
    // Holiday inside. The parent's claim replaces the link first, which is why the inner folder is
    // new and empty.
    ASSERT_TRUE(QFile::link(user, exports));
    const OwnFolder parent = OwnFolder::claim(exports, [](const QByteArray& n) { return n == "Handouts"; });
    ASSERT_TRUE(parent.isOurs());
    const OwnFolder inside = OwnFolder::claimInside(parent, QStringLiteral("Handouts"), jpegName);
    EXPECT_TRUE(inside.isOurs());
    EXPECT_EQ(inside.path(), exports + QStringLiteral("/Handouts"));
    EXPECT_TRUE(inside.entries().empty());
    EXPECT_TRUE(QFile::exists(user + QStringLiteral("/Handouts/Holiday/wedding.mov")));
    EXPECT_FALSE(OwnFolder::claimInside(parent, QStringLiteral("../x"), jpegName).isOurs());
}

// This is stricter than a claim: the first folder is empty, which claim would accept as ours, yet
// without a marker its mode stays 0755.
TEST(OwnFolder, MakePrivateFolderTightensOnlyAMarkedFolder) {
    test::TempDir dir;
    const QString users = dir.file(QStringLiteral("Thumbnails"));
    QDir().mkpath(users);
    ::chmod(fileSystemName(users).constData(), 0755);
    files::makePrivateFolder(users);
    EXPECT_EQ(modeOf(users), 0755u);
    const QString ours = dir.file(QStringLiteral("Tracks"));
    QDir().mkpath(ours);
    writeFile(markerOf(ours));
    ::chmod(fileSystemName(ours).constData(), 0755);
    files::makePrivateFolder(ours);
    EXPECT_EQ(modeOf(ours), 0700u);
}

// Scan lanes claim the same fresh folder at once: each must find it ours,
// also the one that looks for the marker before another writes it and lists
// the folder after.
TEST(OwnFolder, ClaimsOfAFreshFolderAtOnceAllFindItOurs) {
    test::TempDir dir;
    constexpr int rounds = 150;
    constexpr int claimers = 6;
    std::atomic<int> refused = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round needs a new name, since a folder claimed once carries its marker and the race
        // would not happen again.
        const QString folder = dir.file(QStringLiteral("Audio %1").arg(round));
        // Holds every thread until all six have arrived, so that their claims overlap.
        std::latch start(claimers);
        // Declared after the folder name and the latch, which the threads use by reference: the
        // jthreads join at the end of the round before either is destroyed.
        std::vector<std::jthread> threads;
        for (int i = 0; i < claimers; ++i)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                if (!OwnFolder::claim(folder, jpegName).isOurs()) ++refused;
            });
    }
    EXPECT_EQ(refused.load(), 0);
}

}  // namespace
