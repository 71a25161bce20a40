// The link walk through the real Dropbox client against the virtual Dropbox
// behind the loopback fake server: a small link walked whole, and a link of
// 50,000 videos in 2,000 folders whose walker (a child process: this test
// program again) is killed with SIGKILL ten times. Its listing file must
// always read as one whole save, and the walks that follow must resume from
// its pending folders and end with each video once.
#include "links/LinkListing.h"

#include "../dropbox/DropboxApiCallKit.h"
#include "links/LinkLister.h"
#include "support/SelfChild.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace sonark::test::link_walk_kill {

using links::LinkListing;

constexpr char kDataVariable[] = "SONARK_LINK_WALK_CHILD_DATA";
constexpr int kFolders = 2'000;
constexpr int kPerFolder = 25;

// The client, signed in with the permission for links, on the virtual
// Dropbox; the same link with the same ids in every process.
struct LinkDropbox {
    ApiCallKit api{false};
    QString link;

    explicit LinkDropbox(int folders, int perFolder) {
        api.kit.hosts.webDomain = QStringLiteral("dropbox.test");
        api.kit.hosts.contentDomain = QStringLiteral("dropboxusercontent.test");
        api.kit.client = api.kit.make();
        api.storeSignIn(false, VirtualDropbox::linkScope);
        link = api.dropbox.addFolderLink(QStringLiteral("Shoot"));
        for (int f = 0; f < folders; ++f)
            for (int v = 0; v < perFolder; ++v)
                api.dropbox.addLinkFile(link, QStringLiteral("/f%1/v%2.mov").arg(f, 4, 10, QChar(u'0')).arg(v),
                                        QByteArray(1, 'v'));
    }
    // A lister over the client that shares it without owning it.
    links::ClientLinkLister lister() {
        return links::ClientLinkLister(std::shared_ptr<dropbox::DropboxClient>(&api.client(), [](auto*) {}));
    }
};

// Notes the folders a walk asks for.
struct NotingLister final : links::LinkLister {
    links::LinkLister& inner;
    QStringList firsts;
    explicit NotingLister(links::LinkLister& l) : inner(l) {}
    dropbox::LinkMeta metadata(const QString& link, const std::optional<QString>& password, bool patient,
                               std::stop_token stop) override {
        return inner.metadata(link, password, patient, stop);
    }
    Page firstPage(const QString& link, const std::optional<QString>& password, const QString& path,
                   std::stop_token stop) override {
        firsts << path;
        return inner.firstPage(link, password, path, stop);
    }
    Page nextPage(const QString& cursor, std::stop_token stop) override { return inner.nextPage(cursor, stop); }
};

std::unique_ptr<LinkListing> listingOn(const QString& data, double saveEvery = LinkListing::defaultSaveEvery) {
    return std::make_unique<LinkListing>(LinkListing::Parts{
        nullptr, nullptr, Clock::system(), [data] { return data; }, [](const QString&, const QVariantMap&) {}, saveEvery});
}

const QString kKey = QStringLiteral("l-kill0001");

TEST(LinkWalkClient, WalksALinkThroughTheClient) {
    TempDir dir;
    LinkDropbox box(3, 2);
    box.api.dropbox.addLinkFile(box.link, QStringLiteral("/top.MP4"), QByteArray(5, 't'));
    box.api.dropbox.addLinkFile(box.link, QStringLiteral("/f0001/notes.txt"), QByteArray(5, 'n'));
    box.api.dropbox.setPageSize(4);  // the root in two pages
    auto listing = listingOn(dir.path());
    links::ClientLinkLister client = box.lister();
    NotingLister lister(client);
    const auto [state, meta] = listing->walk(kKey, box.link, std::nullopt, 600, lister);
    EXPECT_EQ(meta.name, QStringLiteral("Shoot"));
    EXPECT_TRUE(state.walk->complete);
    EXPECT_EQ(lister.firsts, (QStringList{QString(), QStringLiteral("/f0000"), QStringLiteral("/f0001"),
                                          QStringLiteral("/f0002")}));
    EXPECT_EQ(state.videos.size(), 7);
    QStringList paths;
    for (const auto& v : state.videos) paths << v.relPath;
    paths.sort();
    EXPECT_EQ(paths.front(), QStringLiteral("/f0000/v0.mov"));
    EXPECT_TRUE(paths.contains(QStringLiteral("/top.MP4")));
    // A link Dropbox no longer has: gone, as the root's answer says.
    box.api.dropbox.goneLink(box.link);
    EXPECT_THROW(listing->walk(kKey, box.link, std::nullopt, 600, lister), DropboxFailure);
}

// The child: walks the big link on the data folder it is given, saving
// often, and says so before it starts; ends by waiting to be killed.
TEST(LinkWalkKillChild, WalksUntilKilled) {
    const QString data = qEnvironmentVariable(kDataVariable);
    if (data.isEmpty()) GTEST_SKIP() << "the child of LinkWalkKill.EveryFileIsOneWholeSave";
    LinkDropbox box(kFolders, kPerFolder);
    auto listing = listingOn(data, 0.05);
    links::ClientLinkLister lister = box.lister();
    std::printf("walking\n");
    std::fflush(stdout);
    listing->walk(kKey, box.link, std::nullopt, 600, lister);
    std::printf("walked\n");
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(LinkWalkKill, EveryFileIsOneWholeSave) {
    TempDir dir;
    const QString data = dir.path();
    const QString file = data + QStringLiteral("/Dropbox Listings/") + LinkListing::fileName(kKey);
    std::mt19937 random(20261216);
    std::optional<LinkListing::State> last;
    int resumable = 0;
    for (int round = 0; round < 10; ++round) {
        SelfChild self(QStringLiteral("LinkWalkKillChild.WalksUntilKilled"), {{QString::fromLatin1(kDataVariable), data}});
        QProcess& child = self.process;
        ASSERT_TRUE(child.waitForStarted(30'000));
        QByteArray said;
        while (!said.contains("walking\n") && child.waitForReadyRead(120'000)) said += child.readAllStandardOutput();
        ASSERT_TRUE(said.contains("walking\n")) << said.toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + random() % 1500));
        child.kill();  // SIGKILL
        ASSERT_TRUE(child.waitForFinished(30'000));
        QFile saved(file);
        if (!saved.exists()) continue;  // killed before its first save
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const std::optional<LinkListing::State> state = LinkListing::decode(saved.readAll());
        ASSERT_TRUE(state) << "round " << round;
        ASSERT_TRUE(state->walk);
        // Each save holds its walk and its videos together: every folder
        // visited holds its 25 videos, and nothing is lost between kills.
        int visitedFolders = 0;
        for (const QString& f : state->walk->visited) visitedFolders += f.isEmpty() ? 0 : 1;
        if (!state->walk->complete) {
            EXPECT_GE(state->videos.size(), visitedFolders * kPerFolder) << "round " << round;
            if (last && last->walk && !last->walk->complete) {
                EXPECT_GE(state->walk->visited.size(), last->walk->visited.size()) << "round " << round;
            }
            if (!state->walk->visited.isEmpty()) ++resumable;
        }
        last = state;
    }
    EXPECT_GT(resumable, 0);  // some kill landed in an under-way walk

    // The next walk resumes at the first pending folder and ends whole.
    LinkDropbox box(kFolders, kPerFolder);
    auto listing = listingOn(data);
    links::ClientLinkLister client = box.lister();
    NotingLister lister(client);
    const std::optional<LinkListing::State> before = listing->load(kKey);
    const auto [state, meta] = listing->walk(kKey, box.link, std::nullopt, 600, lister);
    if (before && before->walk && !before->walk->complete && !before->walk->visited.isEmpty()) {
        ASSERT_FALSE(lister.firsts.isEmpty());
        EXPECT_EQ(lister.firsts.front(), before->walk->pending.front());
        EXPECT_FALSE(lister.firsts.contains(QString()));  // the root is not listed again
    }
    EXPECT_TRUE(state.walk->complete);
    EXPECT_EQ(state.videos.size(), kFolders * kPerFolder);
    QSet<QString> paths;
    for (const auto& v : state.videos) paths.insert(v.relPath);
    EXPECT_EQ(paths.size(), kFolders * kPerFolder);  // each video once
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(LinkListing::decode(saved.readAll()), state);
}

}  // namespace sonark::test::link_walk_kill
