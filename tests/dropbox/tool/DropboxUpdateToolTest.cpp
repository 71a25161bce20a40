// `sonark-tool dropbox update` run as a user runs it: separate processes on a
// library of their own, listing a folder of the virtual Dropbox behind the
// loopback fake server; stopped with Ctrl-C, and killed outright. The
// sign-in is made once by `dropbox connect` and kept in the keyring.
#include "index/Index.h"
#include "index/SQLiteDB.h"
#include "KeyringToolRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace sonark::test::updatetool {

// The update command is run on a library that holds one Dropbox folder of 5000 small files, and
// its output, journal, partial listing files and requests to the fake server are checked. SetUp
// connects first, because that run creates the library, and then writes the folder's row straight
// into the index. The tests that interrupt a listing make its pages slow or hold one back before
// they start the process, so that the signal arrives while the listing is still going on.
class DropboxUpdateTool : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests needn't repeat it.
        NEEDS_KEYRING_SESSION();
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), std::nullopt});
        dropbox.addFolder(QStringLiteral("/Clients"));
        for (int i = 0; i < 5000; ++i) dropbox.addFile(QStringLiteral("/Clients/v%1.mov").arg(i), QByteArray("x"));
        // The library is made by the tool's connect; the Dropbox folder is added to it here.
        const ToolRun connected = tools.connect();
        ASSERT_EQ(connected.code, 0) << connected.err.toStdString() << "|" << connected.out.toStdString();
        // The handle is local, so the test lets go of the index before any update runs on it.
        std::shared_ptr<Index> index = Index::open(data() + QStringLiteral("/index.sqlite"));
        index->db().run("INSERT INTO sources(id, kind, name, path, added_at, enabled) VALUES(?,?,?,?,?,?)",
                        {QStringLiteral("d1"), QStringLiteral("dropbox"), QStringLiteral("Clients"),
                         QStringLiteral("/Clients"), 1.0, 1});
    }

    QString data() const { return home.file(QStringLiteral("data")); }
    // The names joined by commas, empty when there is no partial listing or no folder for it yet.
    QString partialFiles() const {
        return QDir(data() + QStringLiteral("/Dropbox Listings")).entryList({QStringLiteral("*-partial.json")}).join(u',');
    }
    QString journal() const {
        QFile file(data() + QStringLiteral("/journal.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    void start(QProcess& process, const QStringList& args) const { tools.start(process, args); }
    ToolRun tool(const QStringList& args) const { return tools.run(args); }
    std::size_t sent(const std::string& path) const { return requestsTo(server, path); }
    // Every later page comes this late.
    void slowPages(int count, std::chrono::milliseconds delay) {
        // One entry for each page to be delayed, so count has to match the number of later pages.
        for (int i = 0; i < count; ++i) {
            FakeFault late;
            late.routed = true;
            late.delay = delay;
            server.script(VirtualDropbox::listContinuePath, late);
        }
    }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server, toolAppKey};
    TempDir home;
    keyringtool::KeyringTool tools{server, data(), {{"appKey", toolAppKey}}};
};

TEST_F(DropboxUpdateTool, ListsAFolderOfFiveThousandVideos) {
    const ToolRun o = tool({"dropbox", "update", "d1"});
    ASSERT_EQ(o.code, 0) << o.err.toStdString() << "|" << o.out.toStdString();
    EXPECT_EQ(o.out, QStringLiteral("/Clients: listed 5000 videos\n"));
    EXPECT_TRUE(partialFiles().isEmpty());
    // A second run catches up with the saved cursor.
    const std::size_t firstPages = sent(VirtualDropbox::listFolderPath);
    const ToolRun again = tool({"dropbox", "update"});
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, QStringLiteral("/Clients: listed 5000 videos\n"));
    // An unchanged count means the second run made no new listing from the start.
    EXPECT_EQ(sent(VirtualDropbox::listFolderPath), firstPages);

    // An id that no source has is refused with exit 1.
    EXPECT_EQ(tool({"dropbox", "update", "nobody"}).code, 1);
}

TEST_F(DropboxUpdateTool, KilledAfterAPartialSaveTheNextRunResumes) {
    // 5000 files at 100 a page make 50 pages: the first from the list call and 49 continued ones,
    // all of them delayed. At 400 ms each that is about 19.6 s, which leaves time to see a partial
    // save before the listing is complete.
    dropbox.setPageSize(100);
    slowPages(49, std::chrono::milliseconds(400));
    QProcess process;
    start(process, {"dropbox", "update", "d1"});
    ASSERT_TRUE(process.waitForStarted());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (partialFiles().isEmpty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(partialFiles().isEmpty());
    ::kill(pid_t(process.processId()), SIGKILL);
    // SIGKILL gives the tool no chance to tidy up, so the next run has only what was already on
    // disk. The old process has to be gone before another one uses the library.
    ASSERT_TRUE(process.waitForFinished(20'000));

    const ToolRun o = tool({"dropbox", "update", "d1"});
    ASSERT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_EQ(o.out, QStringLiteral("/Clients: listed 5000 videos\n"));
    EXPECT_TRUE(journal().contains(QStringLiteral("dropbox.listing resumed=yes"))) << journal().toStdString();
    // Counted over both runs: the killed one asked for the first page, and the resumed one went on
    // from the saved place.
    EXPECT_EQ(sent(VirtualDropbox::listFolderPath), 1u);
}

TEST_F(DropboxUpdateTool, CtrlCStopsWith130) {
    dropbox.setPageSize(100);
    // Set before the start, so the listing can't finish before the signal is sent.
    holdNextPage(server);
    QProcess process;
    start(process, {"dropbox", "update", "d1"});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(waitForHeldPage(server));
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20'000));
    EXPECT_EQ(process.exitCode(), 130);
    // The whole output is compared, so a stopped run must not print a count of listed videos as
    // well.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), QStringLiteral("/Clients: stopped\n"));
}

}  // namespace sonark::test::updatetool
