// `sonark-tool dropbox estimate` run as a user runs it: a separate process
// that counts a folder on the loopback fake Dropbox server, prints the folder
// browser's sentence or the numbers, and says when Dropbox is not connected,
// when Dropbox fails and when it was stopped.
#include "../DropboxApiKit.h"

#include "foundation/SettingsStore.h"
#include "support/TempDir.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <thread>

namespace sonark::test {
namespace {

namespace api = dropboxapi;

using Outcome = ToolRun;

// Runs the estimate in a child process against two fixed pages of a folder listing, then compares
// the printed text or numbers and the requests the server logged. SetUp installs the normal
// answers, and a test that needs a failure or a delay scripts it over one of them. tool waits for
// the child to end, while start leaves it running for the interrupt test. Runs within one test
// share the server's log and the data folder, so settings written there reach the next run.
class DropboxEstimateTool : public ::testing::Test {
protected:
    void SetUp() override {
        // /Clips holds three videos (one on the second page), a text file and a folder.
        server.route("POST", api::listPath, [](const FakeRequest&) {
            // Only a.mov and B.MTS count on this page, 300 MB together; the text file and the
            // folder must not. The last argument says more follows, so the tool has to come back
            // with cursor c1.
            return api::page({api::fileJson(QStringLiteral("/Clips/a.mov"), QStringLiteral("id:a"), 100'000'000),
                              api::fileJson(QStringLiteral("/Clips/notes.txt"), QStringLiteral("id:n"), 5'000),
                              api::folderJson(QStringLiteral("/Clips/Cam")),
                              api::fileJson(QStringLiteral("/Clips/Cam/B.MTS"), QStringLiteral("id:b"), 200'000'000)},
                             QStringLiteral("c1"), true);
        });
        server.route("POST", api::continuePath, [](const FakeRequest&) {
            // Brings the third video and ends the listing, for 100 + 200 + 300 = 600 MB in all.
            return api::page({api::fileJson(QStringLiteral("/Clips/c.mp4"), QStringLiteral("id:c"), 300'000'000)},
                             QStringLiteral("c2"), false);
        });
    }

    QProcessEnvironment environment(bool withToken = true) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A data folder set in the developer's shell must not leak into the child; the home and
        // XDG folders point at scratch space for the same reason.
        env.remove(QStringLiteral("SONARK_DATA_DIR"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        // Fixes the language and number format, since the tests compare whole sentences.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("SONARK_TEST_DROPBOX_SERVER"), QStringLiteral("127.0.0.1:%1").arg(server.port()));
        env.insert(QStringLiteral("SONARK_TEST_DROPBOX_CA"), QString::fromStdString(server.caFile()));
        // Leaving the token out is how a test plays a user who is not connected.
        if (withToken) env.insert(QStringLiteral("SONARK_TEST_DROPBOX_TOKEN"), QStringLiteral("tool-token"));
        return env;
    }

    void start(QProcess& process, const QStringList& args, bool withToken = true) const {
        process.setProcessEnvironment(environment(withToken));
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{QStringLiteral("-dataDir"), data()} + args);
    }

    Outcome tool(const QStringList& args, bool withToken = true) const {
        QProcess process;
        start(process, args, withToken);
        return finishedRun(process);
    }

    // Only a path: nothing here creates the folder, so a test that writes settings first has to
    // make it.
    QString data() const { return dir.file(QStringLiteral("data")); }

    FakeHttpsServer server;
    TempDir dir;
    TempDir home;
};

TEST_F(DropboxEstimateTool, PrintsTheBrowsersSentenceForAFolder) {
    // The sound is reckoned at about 2 MB per GB of video, so 600 MB gives the 1.2 MB in the
    // sentence.
    const Outcome o = tool({QStringLiteral("dropbox"), QStringLiteral("estimate"), QStringLiteral("/Clips")});
    ASSERT_EQ(o.code, 0) << o.err.toStdString();
    // The allowance is the setting's default, 50 GB a day.
    EXPECT_EQ(o.out.toStdString(),
              "About 3 videos, 600 MB in Dropbox. Sonark reads only their sound: about 1.2 MB, a minute or two "
              "depending on Dropbox and your connection. Some videos, often camera files, keep their sound mixed into "
              "the picture: those are downloaded once to hear them, up to 50 GB a day, so a folder of camera files "
              "can take days.\n");
    const std::vector<FakeRequest> log = server.log();
    // Must stop the test on a mismatch, as both entries are indexed below.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(api::bodyOf(log[0]).value("path").toString(), QStringLiteral("/Clips"));
    EXPECT_EQ(api::bodyOf(log[0]).value("recursive").toBool(), true);
    EXPECT_EQ(log[0].header("authorization"), "Bearer tool-token");
    // The second request has to carry the cursor the first page handed out.
    EXPECT_EQ(api::bodyOf(log[1]).value("cursor").toString(), QStringLiteral("c1"));
}

TEST_F(DropboxEstimateTool, JsonGivesTheNumbersAndTheLimitMakesThemLowerBounds) {
    // The limit counts entries, not videos. With 4, the first page's two videos, text file and
    // folder use it up, so the result is 2 videos and 300 MB, marked as a lower bound, after a
    // single request. The rows also place the options before and after the path.
    const struct {
        QStringList args;
        QJsonObject expected;
        std::size_t requests;
    } cases[] = {
        {{QStringLiteral("/Clips"), QStringLiteral("--json")},
         {{"videos", 3}, {"bytes", 600'000'000}, {"atLeast", false}}, 2},
        // The first page's four entries reach the limit of 4 while Dropbox has more.
        {{QStringLiteral("--json"), QStringLiteral("--limit"), QStringLiteral("4"), QStringLiteral("/Clips")},
         {{"videos", 2}, {"bytes", 300'000'000}, {"atLeast", true}}, 1},
    };
    for (const auto& c : cases) {
        // The log keeps growing across the rows, so each is judged by the difference.
        const std::size_t before = server.log().size();
        const Outcome o = tool(QStringList{QStringLiteral("dropbox"), QStringLiteral("estimate")} + c.args);
        ASSERT_EQ(o.code, 0) << o.err.toStdString();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(o.out.trimmed().toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << o.out.toStdString();
        // Comparing the whole object also catches an extra or missing key.
        EXPECT_EQ(doc.object(), c.expected) << o.out.toStdString();
        EXPECT_EQ(server.log().size() - before, c.requests);
    }
}

TEST_F(DropboxEstimateTool, TheSentenceFollowsTheAllowanceSetting) {
    // The setting decides how the sentence ends: 0 drops the part about downloading whole videos,
    // -1 words it without a daily figure, and a positive number is quoted as the daily allowance.
    const struct {
        qint64 gigabytes;
        const char* tail;
    } cases[] = {
        {0, "depending on Dropbox and your connection.\n"},
        {-1, "which for a folder of camera files can be most of it.\n"},
        {20, "up to 20 GB a day, so a folder of camera files can take days.\n"},
    };
    for (const auto& c : cases) {
        // The tool keeps its settings in its data folder.
        QDir().mkpath(data());
        // The store is a temporary that is gone when this statement ends, so the child does not
        // share the file with an open store.
        FileSettingsStore(data() + QStringLiteral("/settings.json")).set(QStringLiteral("dropbox.wholeSpanGBPerDay"), c.gigabytes);
        const Outcome o = tool({QStringLiteral("dropbox"), QStringLiteral("estimate"), QStringLiteral("/Clips")});
        ASSERT_EQ(o.code, 0) << o.err.toStdString();
        EXPECT_TRUE(o.out.endsWith(QString::fromUtf8(c.tail))) << c.gigabytes << ": " << o.out.toStdString();
    }
}

// The exit code tells two kinds of trouble apart: 1 for a missing sign-in or bad arguments, 4 for
// a request that Dropbox could not fulfil.
TEST_F(DropboxEstimateTool, SaysWhenDropboxIsNotConnectedOrFails) {
    const QStringList args{QStringLiteral("dropbox"), QStringLiteral("estimate"), QStringLiteral("/Clips")};

    Outcome o = tool(args, false);
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral("Dropbox isn't connected."))) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty());
    EXPECT_TRUE(server.log().empty());  // nothing is sent without a sign-in

    // A token that Dropbox rejects must read the same to the user as having none, although a
    // request was sent this time.
    server.script(api::listPath, api::answering(api::error(401, QStringLiteral("expired_access_token/"))));
    o = tool(args);
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral("Dropbox isn't connected."))) << o.err.toStdString();

    // A 409 is about the path, not the sign-in, so the message and the exit code both change.
    server.script(api::listPath, api::answering(api::error(409, QStringLiteral("path/not_found/."))));
    o = tool(args);
    EXPECT_EQ(o.code, 4);
    EXPECT_TRUE(o.err.contains(QStringLiteral("That isn't in your Dropbox any more."))) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty());

    // The first page still succeeds and two videos are already counted when this error comes.
    server.script(api::continuePath, api::answering(api::error(503, QStringLiteral("busy"))));
    o = tool(args);
    EXPECT_EQ(o.code, 4);  // a failing later page: nothing partial is printed
    EXPECT_TRUE(o.err.contains(QStringLiteral("Dropbox's servers had a problem."))) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty());

    // The path is required, and a limit must be more than 0.
    o = tool({QStringLiteral("dropbox"), QStringLiteral("estimate")});
    EXPECT_EQ(o.code, 1);
    o = tool({QStringLiteral("dropbox"), QStringLiteral("estimate"), QStringLiteral("/Clips"), QStringLiteral("--limit"),
              QStringLiteral("0")});
    EXPECT_EQ(o.code, 1);
}

TEST_F(DropboxEstimateTool, CtrlCStopsTheCount) {
    FakeFault late;
    late.response = api::page({}, QStringLiteral("c2"), false);
    // The delay is twice the 15 seconds allowed after the signal, so a tool that waited for the
    // answer could not pass.
    late.delay = std::chrono::milliseconds(30'000);
    server.script(api::continuePath, late);
    QProcess process;
    start(process, {QStringLiteral("dropbox"), QStringLiteral("estimate"), QStringLiteral("/Clips")});
    ASSERT_TRUE(process.waitForStarted());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits until the child is held up in the second request; an earlier signal would test its
    // startup or the first page instead.
    while (server.log().size() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(server.log().size(), 2u);  // the second page is asked for and late
    const auto began = std::chrono::steady_clock::now();
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20'000));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
    // A normal exit means the tool handled the signal and left by itself; a process killed by the
    // signal would be reported as crashed.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    // The two videos from the first page are known by now, but a stopped count prints nothing.
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

TEST_F(DropboxEstimateTool, HelpNamesTheVerb) {
    Outcome o = tool({QStringLiteral("dropbox"), QStringLiteral("estimate"), QStringLiteral("--help")});
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(o.out.startsWith(QStringLiteral("usage: sonark-tool dropbox estimate PATH [--limit N] [--json]")));
    // The help of the whole dropbox group has to list the verb with the same arguments.
    o = tool({QStringLiteral("dropbox"), QStringLiteral("--help")});
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(o.out.contains(QStringLiteral("estimate PATH [--limit N] [--json]"))) << o.out.toStdString();
}

}  // namespace
}  // namespace sonark::test
