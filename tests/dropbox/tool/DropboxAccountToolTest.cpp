// `sonark-tool dropbox ping` and `dropbox account` run as a user runs them:
// separate processes whose test build reaches the virtual Dropbox through
// SONARK_TEST_DROPBOX, starting from the sign-in it carries (the tool on its
// scratch folder keeps the sign-in in memory).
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
#include <thread>

namespace sonark::test {
namespace accounttool {

using Outcome = ToolRun;

// Drives the tool as a child process and judges it by its exit code, its two output streams and
// the number of requests the fake server logged. A test takes a record from signIn, or none for a
// signed-out user, and tool hands it to the child through its environment. The server and the
// account live in the test process, so a count taken after one run still includes the runs before
// it. The interrupt test calls start itself, because it has to act while the child is still
// running.
class DropboxAccountTool : public ::testing::Test {
protected:
    void SetUp() override {
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), QStringLiteral("label@morva.test")});
    }

    // A sign-in the virtual Dropbox issued, in the keyring's format.
    QJsonObject signIn(bool expired) {
        // The expiry is set from the clock: 60 seconds in the past makes the access token stale at
        // once, 14'000 seconds ahead outlasts the test.
        issued = dropbox.signIn(labelAccount);
        return signInRecord(issued, labelAccount, double(std::time(nullptr)) + (expired ? -60 : 14'000));
    }

    QProcessEnvironment environment(std::optional<QJsonObject> tokens, int port) const {
        // A signed-out run leaves the signIn key out altogether.
        QJsonObject test{{"appKey", toolAppKey}};
        if (tokens) test.insert("signIn", *tokens);
        return virtualDropboxEnvironment(home.path(), server, test, port);
    }

    void start(QProcess& process, const QStringList& args, std::optional<QJsonObject> tokens, int port = 0) const {
        // Port 0 stands for the fake server's own port; another value sends the child there
        // instead.
        process.setProcessEnvironment(environment(std::move(tokens), port ? port : server.port()));
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{QStringLiteral("dropbox")} + args);
    }

    Outcome tool(const QStringList& args, std::optional<QJsonObject> tokens, int port = 0) const {
        QProcess process;
        start(process, args, std::move(tokens), port);
        return finishedRun(process);
    }

    std::size_t sent(const std::string& path) const { return requestsTo(server, path); }

    FakeHttpsServer server;
    // Built from server, so it has to stay declared after it.
    VirtualDropbox dropbox{server, toolAppKey};
    VirtualDropbox::Issued issued;
    TempDir home;
};

TEST_F(DropboxAccountTool, PingAnswersOrNot) {
    Outcome o = tool({"ping"}, signIn(false));
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_EQ(o.out, "answers\n");
    EXPECT_EQ(sent(VirtualDropbox::accountPath), 1u);

    o = tool({"ping", "--seconds", "2"}, signIn(false), 1);  // nothing listens on port 1
    EXPECT_EQ(o.code, 4);
    EXPECT_EQ(o.out, "no answer\n");

    // The count below stays at 1 because neither the run on port 1 nor this signed-out one reached
    // the server.
    o = tool({"ping"}, std::nullopt);
    EXPECT_EQ(o.code, 4) << "signed out";
    EXPECT_EQ(sent(VirtualDropbox::accountPath), 1u);

    // A malformed number exits with 1, apart from the 4 that means no answer.
    EXPECT_EQ(tool({"ping", "--seconds", "x"}, std::nullopt).code, 1);
}

TEST_F(DropboxAccountTool, AccountRefreshesAndPrintsTheName) {
    // The stale token has to be renewed first, which shows as exactly one request to the token
    // path.
    Outcome o = tool({"account"}, signIn(true));
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_EQ(o.out, "Morva Records\n");
    EXPECT_EQ(sent(VirtualDropbox::tokenPath), 1u);

    o = tool({"account"}, std::nullopt);
    EXPECT_EQ(o.code, 4);
    EXPECT_FALSE(o.err.trimmed().isEmpty());
    EXPECT_TRUE(o.out.isEmpty());
}

TEST_F(DropboxAccountTool, CtrlCInARateLimitWaitExits130) {
    FakeFault busy;
    // The 50 seconds asked for here exceed the 20 allowed for finishing below, so a tool that
    // slept through the wait would fail the test.
    busy.response = {429, {{"Retry-After", "50"}}, ""};
    server.script(VirtualDropbox::accountPath, busy);
    QProcess process;
    start(process, {"account"}, signIn(false));
    ASSERT_TRUE(process.waitForStarted());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sent(VirtualDropbox::accountPath) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(sent(VirtualDropbox::accountPath), 1u);
    // Gives the child time to read the 429 and settle into its wait; a signal sent at once could
    // land while the request is still in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20'000));
    EXPECT_EQ(process.exitCode(), 130);
    // Still one request: the interrupted wait did not end in a retry.
    EXPECT_EQ(sent(VirtualDropbox::accountPath), 1u);
}

}  // namespace accounttool
}  // namespace sonark::test
