// `dropbox disconnect` and `dropbox check` in separate runs of sonark-tool,
// the sign-in kept in the keyring between them: the disconnect's notice and a
// signed-out status after it (also when Ctrl-C cuts a stalled revoke short),
// and the daily health check made once.
#include "KeyringToolRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace sonark::test::rechecktool {

// Each command runs in its own process on one library, so whatever a later run reports must have
// been kept outside the earlier process. Tests first connect, which needs the keyring session,
// then run disconnect or check and ask for the status in a further run. The fake server counts the
// revoke requests and can hold one back, which lets a test interrupt a disconnect halfway.
const QString disconnectedNotice = QStringLiteral(
    "notice: Dropbox is disconnected. What was read in your Dropbox folders stays found; the rest waits until you "
    "connect again.\n");

class DropboxRecheckTool : public ::testing::Test {
protected:
    DropboxRecheckTool() {
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), QStringLiteral("label@morva.test")});
        // Chooses the account that the sign-in page will grant when connect is run.
        dropbox.signInAs(labelAccount);
    }
    QString data() const { return library.file(QStringLiteral("data")); }
    // Cuts the seven characters of "state: " off the line, so "state: signedOut" gives
    // "signedOut". Without such a line the result is empty and matches no expected state.
    QString state() const {
        const ToolRun o = tool.run({"dropbox", "status"});
        EXPECT_EQ(o.code, 0) << o.err.toStdString();
        for (const QString& line : o.out.split(u'\n'))
            if (line.startsWith(u"state: ")) return line.mid(7);
        return {};
    }
    void connect() {
        const ToolRun o = tool.connect();
        ASSERT_EQ(o.code, 0) << o.err.toStdString();
        ASSERT_EQ(state(), QStringLiteral("connected"));
    }

    FakeHttpsServer server;
    VirtualDropbox dropbox{server, toolAppKey};
    TempDir library;
    keyringtool::KeyringTool tool{server, data(), {{"appKey", toolAppKey}}};
};

TEST_F(DropboxRecheckTool, DisconnectSaysWhatStaysAndSignsOut) {
    NEEDS_KEYRING_SESSION();
    connect();
    const ToolRun o = tool.run({"dropbox", "disconnect"});
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(disconnectedNotice)) << o.err.toStdString();
    EXPECT_EQ(requestsTo(server, VirtualDropbox::revokePath), 1u);
    EXPECT_EQ(state(), QStringLiteral("signedOut"));
}

TEST_F(DropboxRecheckTool, CheckMakesTheDailyHealthCheckOnce) {
    NEEDS_KEYRING_SESSION();
    connect();
    const ToolRun first = tool.run({"dropbox", "check"});
    EXPECT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, QStringLiteral("ok\n"));
    // Nothing in memory carries over between the two runs, so "not due" has to come from a stored
    // record of the first check.
    const ToolRun second = tool.run({"dropbox", "check"});
    EXPECT_EQ(second.code, 0) << second.err.toStdString();
    EXPECT_EQ(second.out, QStringLiteral("not due\n"));
}

TEST_F(DropboxRecheckTool, CtrlCDuringAStalledRevokeStillSignsOut) {
    NEEDS_KEYRING_SESSION();
    connect();
    FakeFault stalled;
    stalled.routed = true;
    // Longer than the 30 s allowed for the process to end, so an exit in time can't be owed to the
    // revoke's answer.
    stalled.delay = std::chrono::milliseconds(60'000);
    server.script(VirtualDropbox::revokePath, stalled);
    QProcess process;
    tool.start(process, {QStringLiteral("dropbox"), QStringLiteral("disconnect")});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (requestsTo(server, VirtualDropbox::revokePath) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The signal may go out only once the revoke is under way; sent sooner, it would interrupt
    // some other step.
    ASSERT_EQ(requestsTo(server, VirtualDropbox::revokePath), 1u);
    ::kill(pid_t(process.processId()), SIGINT);
    const ToolRun o = keyringtool::KeyringTool::ended(process, 30'000);
    EXPECT_EQ(o.code, 130) << o.err.toStdString();
    EXPECT_EQ(state(), QStringLiteral("signedOut"));
}

}  // namespace sonark::test::rechecktool
