// `sonark-tool dropbox play-check` run as a user runs it: separate processes
// whose test build reaches the virtual Dropbox through SONARK_TEST_DROPBOX,
// signed in, playing a movie the test writes from its temporary link.
#include "VirtualDropboxTool.h"

#include "ToolRun.h"
#include "dropbox/StreamTestKit.h"
#include "support/TempDir.h"
#include "support/VirtualDropbox.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>

namespace sonark::test {
namespace playchecktool {

// Each test starts play-check as a child process, while the fake HTTPS server runs in the test
// itself, so a test can script answers beforehand and read the server's request log afterwards.
// SetUp signs an account in, adds the movie and derives the path of its temporary link, on which
// both the faults and the log checks depend. Faults have to be scripted before the process starts.
// Results come back as an exit code, `key value` lines on standard output and the message on
// standard error.
const QString moviePath = QStringLiteral("/Clips/night.mp4");
const QString videoSentence =
    QStringLiteral("Dropbox can't send this clip's video right now. Its sound plays on; play it again to try the video.");

class DropboxPlayCheckTool : public ::testing::Test {
protected:
    void SetUp() override {
        dropbox.addAccount({labelAccount, QStringLiteral("Morva Records"), std::nullopt});
        tokens = signInRecord(dropbox.signIn(labelAccount), labelAccount, double(std::time(nullptr)) + 14'000);
        dropbox.addFolder(QStringLiteral("/Clips"));
        dropbox.addFile(moviePath, movie);
        // The link's path is built from the file's id without its first three characters: an id of
        // id:abc gives /tl/abc.
        for (const VirtualDropbox::FileItem& item : dropbox.tree(QStringLiteral("/Clips")))
            if (item.path == moviePath) linkPath = "/tl/" + item.id.mid(3).toStdString();
        // An empty path would be a prefix of all request paths, so the range count below would
        // take in unrelated requests. A fatal failure here keeps the test body from running.
        ASSERT_FALSE(linkPath.empty());
    }

    // The caller owns the process, so a test can signal it and read its output while it still
    // runs.
    void start(QProcess& process, const QStringList& args) const {
        process.setProcessEnvironment(virtualDropboxEnvironment(home.path(), server, {{"signIn", tokens}}));
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{QStringLiteral("dropbox"), QStringLiteral("play-check")} + args);
    }
    ToolRun tool(const QStringList& args) const {
        QProcess process;
        start(process, args);
        return finishedRun(process, 180'000);
    }
    // The open's one read of the head goes through; what follows is `fault`.
    void afterTheOpen(const FakeFault& fault) {
        FakeFault through;
        through.routed = true;
        server.script(linkPath, through);
        // Scripted many times over, so that retries and later blocks meet the fault as well as the
        // first one.
        for (int i = 0; i < 300; ++i) server.script(linkPath, fault);
    }
    // Takes the value from a line that holds just the key and one word: "lanes 3" gives "3". The
    // anchors keep "bytes" from matching "open-bytes 65536". A missing key gives an empty string,
    // which converts to 0 as a number.
    static QString value(const QString& out, const QString& key) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^") + key + QStringLiteral(" (\\S+)$"), QRegularExpression::MultilineOption)
                .match(out);
        return m.hasMatch() ? m.captured(1) : QString();
    }

    const QByteArray movie = stream_test::realMovie(true);
    FakeHttpsServer server;
    // Built on the server above, which therefore has to be declared first.
    VirtualDropbox dropbox{server};
    QJsonObject tokens;
    TempDir home;
    std::string linkPath;
};

TEST_F(DropboxPlayCheckTool, PlaysFromTheAskedTimeOverTheLinkAndSaysWhatItFetched) {
    const ToolRun run = tool({moviePath, QStringLiteral("--at"), QStringLiteral("4"), QStringLiteral("--seconds"),
                              QStringLiteral("2")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The test opens the same bytes itself, so the expected block size follows blockSizeFor and
    // the movie's length and not a fixed number.
    const DropboxStream::Opened opened = stream_test::openedOf(movie, 0);
    EXPECT_EQ(value(run.out, QStringLiteral("open-reads")), QStringLiteral("1")) << run.out.toStdString();
    EXPECT_EQ(value(run.out, QStringLiteral("open-bytes")), QStringLiteral("65536"));
    EXPECT_EQ(value(run.out, QStringLiteral("block-size")),
              QString::number(DropboxStream::blockSizeFor(movie.size(), opened.seconds)));
    EXPECT_EQ(value(run.out, QStringLiteral("lanes")), QStringLiteral("3"));
    // The frame has to be the one at the asked time; an earlier one, such as a key frame that
    // decoding starts from, would fail.
    EXPECT_EQ(value(run.out, QStringLiteral("first-frame")), QStringLiteral("4.000"));
    // More than the 65536 bytes of the open, so blocks were fetched too.
    EXPECT_GT(value(run.out, QStringLiteral("bytes")).toLongLong(), 65536);
    // The requests the stream counts (those that landed) were ranges of the
    // link: the open's and at least one block's.
    std::size_t ranged = 0;
    for (const FakeRequest& r : server.log())
        if (r.path.rfind(linkPath, 0) == 0 && !r.header("range").empty()) ++ranged;
    const qulonglong requests = value(run.out, QStringLiteral("requests")).toULongLong();
    // A missing line reads as 0 and fails here, where the upper bound alone would let it pass.
    EXPECT_GE(requests, 2u);
    EXPECT_LE(requests, ranged);
}

TEST_F(DropboxPlayCheckTool, EveryBlockRefusedEndsWithThePlayersSentence) {
    FakeFault busy;
    busy.response.status = 503;
    afterTheOpen(busy);
    const ToolRun run = tool({moviePath, QStringLiteral("--at"), QStringLiteral("4")});
    EXPECT_EQ(run.code, 4) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(videoSentence)) << run.err.toStdString();
    // The lanes line shows that the open succeeded, so the exit code comes from the refused
    // blocks.
    EXPECT_EQ(value(run.out, QStringLiteral("lanes")), QStringLiteral("3"));
    EXPECT_FALSE(run.out.contains(QStringLiteral("first-frame")));
}

// A stop signal while the play waits for blocks that do not come: 143, and
// the sanitizers find no block or thread left behind.
TEST_F(DropboxPlayCheckTool, StoppedMidPlayEndsWith143AndLeavesNothing) {
    FakeFault silent;
    silent.routed = true;
    silent.stallAfter = 0;
    afterTheOpen(silent);
    QProcess process;
    start(process, {moviePath, QStringLiteral("--at"), QStringLiteral("4"), QStringLiteral("--seconds"),
                    QStringLiteral("5")});
    ASSERT_TRUE(process.waitForStarted());
    QString out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Both signs are needed: the lanes line says the open is over, and a counted stall says a
    // block is being waited for. A signal sent before that would test a stop during the open.
    while ((!out.contains(QStringLiteral("\nlanes ")) || server.stalls() == 0) &&
           std::chrono::steady_clock::now() < until && process.state() == QProcess::Running) {
        // The short wait lets the loop look at the stall count again even when the tool prints
        // nothing.
        process.waitForReadyRead(50);
        out += QString::fromUtf8(process.readAllStandardOutput());
    }
    ASSERT_TRUE(out.contains(QStringLiteral("\nlanes "))) << out.toStdString();
    ASSERT_GT(server.stalls(), 0u);
    // A process that has ended has the id 0, and kill with 0 would signal the test's own process
    // group.
    ASSERT_EQ(process.state(), QProcess::Running);
    ::kill(pid_t(process.processId()), SIGTERM);
    const ToolRun stopped = finishedRun(process, 60'000);
    // 143 is 128 plus 15, the number of SIGTERM.
    EXPECT_EQ(stopped.code, 143) << stopped.err.toStdString();
    EXPECT_FALSE(stopped.err.contains(QStringLiteral("Sanitizer"))) << stopped.err.toStdString();
}

}  // namespace playchecktool
}  // namespace sonark::test
