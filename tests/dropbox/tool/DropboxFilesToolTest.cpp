// `sonark-tool dropbox list` and `dropbox link` run as a user runs them:
// separate processes whose test build reaches the virtual Dropbox through
// SONARK_TEST_DROPBOX with the sign-in it carries.
#include "dropbox/client/DropboxTokens.h"
#include "support/TempDir.h"
#include "support/VirtualDropbox.h"
#include "VirtualDropboxTool.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>

namespace sonark::test {
namespace filestool {

using Outcome = ToolRun;

// Seeds a small virtual Dropbox, runs the real tool against it and checks exit codes, printed text
// and the requests that reached the server. SetUp builds the tree and the sign-in record, start()
// hands that record to a child process through its environment, and tool() waits for the child to
// end. Tests that need paging set the page size before launching, since the child talks to the
// same in-process server.
class DropboxFilesTool : public ::testing::Test {
protected:
    void SetUp() override {
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), std::nullopt});
        dropbox.addFolder(QStringLiteral("/Clips"));
        dropbox.addFile(QStringLiteral("/Clips/A.mov"), QByteArray(1'000, 'a'));
        dropbox.addFolder(QStringLiteral("/Clips/Sub"));
        dropbox.addFile(QStringLiteral("/Clips/Sub/B.mp4"), QByteArray(20, 'b'));
        dropbox.addFile(QStringLiteral("/clip.mov"), QByteArray("0123456789"));
        const VirtualDropbox::Issued issued = dropbox.signIn(labelAccount);
        // The expiry lies 14,000 seconds ahead of the current clock, so the sign-in stays valid
        // for the whole test.
        tokens = signInRecord(issued, labelAccount, double(std::time(nullptr)) + 14'000);
    }

    // Returns without waiting, which lets the Ctrl-C test act while the tool is still running.
    // Standard input is the null device, so a read there ends at once instead of blocking.
    void start(QProcess& process, const QStringList& args) const {
        process.setProcessEnvironment(virtualDropboxEnvironment(home.path(), server, {{"signIn", tokens}}));
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{QStringLiteral("dropbox")} + args);
    }

    Outcome tool(const QStringList& args) const {
        QProcess process;
        start(process, args);
        return finishedRun(process);
    }

    std::size_t sent(const std::string& path) const { return requestsTo(server, path); }

    // Declared before dropbox, which is constructed on it and must be destroyed first.
    FakeHttpsServer server;
    VirtualDropbox dropbox{server};
    QJsonObject tokens;
    TempDir home;
};

TEST_F(DropboxFilesTool, ListFollowsEveryPageAndMatchesTheTree) {
    dropbox.setPageSize(2);
    const Outcome o = tool({"list", "/", "--recursive", "--json"});
    ASSERT_EQ(o.code, 0) << o.err.toStdString();
    // The tree has five entries, so pages of two come as 2, 2 and 1: one opening request and two
    // continuations.
    EXPECT_EQ(sent(VirtualDropbox::listContinuePath), 2u);
    const QStringList lines = o.out.split(u'\n', Qt::SkipEmptyParts);
    const auto tree = dropbox.tree();
    ASSERT_EQ(std::size_t(lines.size()), tree.size()) << o.out.toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject line = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        const auto& item = tree[std::size_t(i)];
        EXPECT_EQ(line.value("path").toString(), item.path);
        EXPECT_EQ(line.value("kind").toString(), item.isFolder ? "folder" : "file");
        // An absent size also reads as 0, so a folder line passes with or without that field.
        EXPECT_EQ(line.value("size").toInteger(), item.isFolder ? 0 : item.bytes.size());
        EXPECT_EQ(line.value("modified").toString(), item.isFolder ? QString() : QStringLiteral("2024-05-01T10:00:00Z"));
    }

    const Outcome plain = tool({"list", "/Clips"});
    ASSERT_EQ(plain.code, 0) << plain.err.toStdString();
    // Without --recursive, B.mp4 inside Sub stays out. Plain lines are tab-separated, and a folder
    // shows size 0 and a dash for its date.
    EXPECT_EQ(plain.out, "file\t/Clips/A.mov\t1000\t2024-05-01T10:00:00Z\nfolder\t/Clips/Sub\t0\t-\n");
}

TEST_F(DropboxFilesTool, AMissingFolderPrintsTheNotFoundText) {
    const Outcome o = tool({"list", "/gone"});
    EXPECT_EQ(o.code, 4);
    EXPECT_TRUE(o.out.isEmpty());
    EXPECT_TRUE(o.err.startsWith(QStringLiteral("sonark-tool dropbox list: "))) << o.err.toStdString();
    // The trimmed text must be longer than the bare prefix, so some reason has to follow it.
    EXPECT_GT(o.err.trimmed().size(), QStringLiteral("sonark-tool dropbox list:").size());
    EXPECT_EQ(tool({"list"}).code, 1);
}

TEST_F(DropboxFilesTool, LinkPrintsTheSizeAndTheLinkOnlyWhenAsked) {
    Outcome o = tool({"link", "/clip.mov", "--fresh"});
    ASSERT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_EQ(o.out, "size 10\ncached no\n");
    o = tool({"link", "/clip.mov", "--url"});
    ASSERT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.contains(QStringLiteral("\nurl https://content.dropboxapi.test/tl/"))) << o.out.toStdString();
    // Counted before the missing file is tried: the two successful runs asked for one link each.
    EXPECT_EQ(dropbox.linksAsked(), 2);
    o = tool({"link", "/nothing.mov"});
    EXPECT_EQ(o.code, 4);
    EXPECT_FALSE(o.err.trimmed().isEmpty());
}

TEST_F(DropboxFilesTool, CtrlCDuringASlowedPageExits130) {
    dropbox.setPageSize(1);
    // Set before the launch, so the hold is in place when the child starts asking for pages.
    holdNextPage(server);
    QProcess process;
    start(process, {"list", "/", "--recursive"});
    ASSERT_TRUE(process.waitForStarted());
    // The signal must land while a page request is pending; sent earlier, it could hit a tool that
    // has printed nothing yet.
    ASSERT_TRUE(waitForHeldPage(server));
    const auto began = std::chrono::steady_clock::now();
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20'000));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
    // 130 is 128 plus 2, the number of SIGINT, returned here as an ordinary exit code.
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), "file\t/clip.mov\t10\t2024-05-01T10:00:00Z\n");  // the first page only
}

}  // namespace filestool
}  // namespace sonark::test
