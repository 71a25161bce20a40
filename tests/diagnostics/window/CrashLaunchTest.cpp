// How one run of the window program ends, as the next launch tells it: the
// program started offscreen in a data folder of its own, then quit, killed,
// crashed or sent SIGTERM, and started again.

#include "diagnostics/CrashLedger.h"
#include "diagnostics/RunMarker.h"
#include "diagnostics/UsageUpload.h"
#include "platform/TestHooks.h"
#include "support/FakeHttpsServer.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace sonark {
namespace crashlaunchtest {

#if defined(__SANITIZE_THREAD__)
constexpr bool threadSanitizer = true;
#else
constexpr bool threadSanitizer = false;
#endif

class CrashLaunch : public ::testing::Test {
protected:
    QString data() const { return work.file(QStringLiteral("data")); }
    QString diagnostics() const { return data() + QStringLiteral("/Diagnostics"); }

    QProcessEnvironment environment(bool holdQuit) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("SONARK_DATA_DIR"));
        env.remove(QStringLiteral("SONARK_NO_CRASH_REPORTS"));
        env.insert(QStringLiteral("HOME"), work.file(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), work.file(QStringLiteral("share")));
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The capture's handler, not the sanitizer's, takes the fatal signals;
        // the desktop libraries' leaks at exit are not ours.
        if (!threadSanitizer) env.insert(QStringLiteral("SONARK_TEST_CAPTURE_CRASHES"), QStringLiteral("1"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:handle_segv=0:handle_abort=0:"
                                                                  "handle_sigfpe=0:handle_sigbus=0:handle_sigill=0:"
                                                                  "handle_sigtrap=0:allow_user_segv_handler=1"));
        if (holdQuit) env.insert(QStringLiteral("SONARK_TEST_HOLD_QUIT"), QStringLiteral("1"));
        for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it) env.insert(it.key(), it.value());
        return env;
    }

    // Starts the program and waits for its launch check; the lastEnd it journaled.
    QString launch(bool holdQuit = false) {
        const int before = launchLines().size();
        app = std::make_unique<QProcess>();
        app->setProcessEnvironment(environment(holdQuit));
        app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app->setStandardOutputFile(QProcess::nullDevice());
        app->start(QStringLiteral(SONARK_APP), {QStringLiteral("-dataDir"), data()});
        if (!app->waitForStarted(10'000)) return QStringLiteral("not started");
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20'000) {
            const QStringList lines = launchLines();
            if (lines.size() > before) {
                const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("lastEnd=(\\w+)")).match(lines.last());
                return m.captured(1);
            }
            if (app->state() == QProcess::NotRunning) return QStringLiteral("ended");
            QThread::msleep(50);
        }
        return QStringLiteral("no launch check");
    }
    QStringList launchLines() const {
        QFile f(data() + QStringLiteral("/journal.log"));
        QStringList out;
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.contains(" diag.launch ")) out << QString::fromUtf8(line);
        return out;
    }
    // Sends a signal and waits for the end; the exit code, or -signal when
    // the signal ended it.
    int endWith(int signal, int waitMs = 20'000) {
        ::kill(pid_t(app->processId()), signal);
        if (!app->waitForFinished(waitMs)) {
            app->kill();
            app->waitForFinished();
            return 1000;
        }
        return app->exitStatus() == QProcess::NormalExit ? app->exitCode() : -1;
    }
    CrashLedger ledger() const { return CrashLedger::load(diagnostics()).ledger; }

    void TearDown() override {
        if (app && app->state() != QProcess::NotRunning) {
            app->kill();
            app->waitForFinished();
        }
    }

    test::TempDir work;
    test::TempDir runtime;
    std::unique_ptr<QProcess> app;
    QHash<QString, QString> extraEnvironment;
};


TEST_F(CrashLaunch, QuitThenClean) {
    ASSERT_EQ(launch(), "first");
    EXPECT_TRUE(RunMarker::load(diagnostics()));
    // Ctrl-C in the terminal: the quit path's way out.
    EXPECT_EQ(endWith(SIGINT), 0);
    EXPECT_FALSE(RunMarker::load(diagnostics()));
    ASSERT_EQ(launch(), "clean");
    EXPECT_EQ(endWith(SIGINT), 0);
}

TEST_F(CrashLaunch, KilledRunIsRecordedWithItsLastLines) {
    ASSERT_EQ(launch(), "first");
    // The journal's times are whole seconds: the next run starts in a later one.
    QThread::msleep(1100);
    EXPECT_EQ(endWith(SIGKILL), -1);
    ASSERT_EQ(launch(), "noReport");
    const CrashLedger l = ledger();
    ASSERT_EQ(l.reports.size(), 1);
    EXPECT_EQ(l.reports[0].kind, CrashSummary::Kind::unexpectedExit);
    EXPECT_FALSE(l.reports[0].answered);
    // The killed run's own launch lines are among its last.
    EXPECT_FALSE(l.reports[0].journal.filter(QStringLiteral("diag.launch")).isEmpty()) << l.reports[0].journal.join(u'\n').toStdString();
    EXPECT_EQ(endWith(SIGINT), 0);
}

TEST_F(CrashLaunch, CrashedRunIsReadFromItsReport) {
    if (threadSanitizer) GTEST_SKIP() << "the thread sanitizer keeps the fatal signals to itself";
    ASSERT_EQ(launch(), "first");
    EXPECT_EQ(endWith(SIGSEGV), -1);
    ASSERT_EQ(launch(), "crash");
    const CrashLedger l = ledger();
    ASSERT_EQ(l.reports.size(), 1);
    EXPECT_EQ(l.reports[0].kind, CrashSummary::Kind::crash);
    EXPECT_EQ(l.reports[0].source, CrashSummary::Source::crashReport);
    EXPECT_TRUE(l.reports[0].reason.value_or(QString()).startsWith(QStringLiteral("SIGSEGV")));
    EXPECT_EQ(endWith(SIGINT), 0);
}

TEST_F(CrashLaunch, TermQuitsAndRemovesTheMarkerAtOnce) {
    ASSERT_EQ(launch(), "first");
    EXPECT_EQ(endWith(SIGTERM), 0);
    EXPECT_FALSE(RunMarker::load(diagnostics()));

    // The quit held: the marker still goes at once, and the deadline ends the run.
    if (!testHooksBuilt()) GTEST_SKIP() << "a build without test hooks cannot hold its quit";
    ASSERT_EQ(launch(true), "clean");
    QElapsedTimer sent;
    sent.start();
    ::kill(pid_t(app->processId()), SIGTERM);
    for (int i = 0; i < 40 && RunMarker::load(diagnostics()); ++i) QThread::msleep(50);
    EXPECT_FALSE(RunMarker::load(diagnostics()));
    EXPECT_EQ(app->state(), QProcess::Running);
    ASSERT_TRUE(app->waitForFinished(15'000));
    EXPECT_GE(sent.elapsed(), 4'500);
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 143);
    ASSERT_EQ(launch(), "clean");
    EXPECT_EQ(endWith(SIGINT), 0);
}

// The window program's usage numbers against the project's fake usage site:
// the launch event leaves at once, and a quit never waits long on a site
// that does not answer.
class UsageLaunch : public CrashLaunch {
protected:
    void SetUp() override {
        if (!testHooksBuilt()) GTEST_SKIP() << "a build without test hooks keeps its usage gate closed";
        server.route("POST", usage::eventsPath, [](const test::FakeRequest&) { return test::FakeResponse{201, {}, {}}; });
        extraEnvironment.insert(QStringLiteral("SONARK_TEST_USAGE_GATE"), QStringLiteral("open"));
        extraEnvironment.insert(QStringLiteral("SONARK_TEST_SITE"),
                                QStringLiteral("{\"port\": %1, \"ca\": \"%2\"}")
                                    .arg(server.port())
                                    .arg(QString::fromStdString(server.caFile())));
        // The program reads its settings from its own data folder.
        QDir().mkpath(data());
        QFile settings(data() + QStringLiteral("/settings.json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"version": 1, "values": {
            "usage.endpoint": ["text", "https://usage.sonark.test/rest/v1/snk_events"],
            "usage.key": ["text", "sb_publishable_0123456789abcdefghijklmnopqrstu"]}})");
    }
    // The bodies of the uploads so far that carry `event`.
    QStringList uploadsOf(const QString& event) const {
        QStringList bodies;
        for (const test::FakeRequest& r : server.log()) {
            const QString body = QString::fromStdString(r.body);
            if (body.contains(QStringLiteral("\"") + event + QStringLiteral("\""))) bodies << body;
        }
        return bodies;
    }
    bool waitForUpload(const QString& event, int count) const {
        QElapsedTimer waited;
        waited.start();
        while (uploadsOf(event).size() < count && waited.elapsed() < 20'000) QThread::msleep(50);
        return uploadsOf(event).size() >= count;
    }

    test::FakeHttpsServer server;
};

TEST_F(UsageLaunch, TheLaunchIsSentAndAQuitAgainstASilentSiteEndsSoon) {
    ASSERT_EQ(launch(), "first");
    ASSERT_TRUE(waitForUpload(QStringLiteral("app.open"), 1));
    const QString open = uploadsOf(QStringLiteral("app.open")).constFirst();
    for (const char* field : {"\"prevExit\"", "\"tracks\"", "\"src_videos\"", "\"lanes\"", "\"dropbox\""})
        EXPECT_TRUE(open.contains(QLatin1String(field))) << field << " in " << open.toStdString();

    // The next request (the quit's last send) is taken and never answered.
    test::FakeFault silent;
    silent.response = {201, {}, {}};
    silent.delay = std::chrono::seconds(30);
    server.script(usage::eventsPath, silent);
    QElapsedTimer quitting;
    quitting.start();
    EXPECT_EQ(endWith(SIGINT), 0);
    EXPECT_LT(quitting.elapsed(), 3'000 + (threadSanitizer ? 5'000 : 0));

    ASSERT_EQ(launch(), "clean");
    // What the first run left queued may go first; the second run's open
    // says how the first one ended.
    QElapsedTimer waited;
    waited.start();
    const auto saysClean = [this] {
        for (const QString& body : uploadsOf(QStringLiteral("app.open")))
            if (body.contains(QStringLiteral("\"clean\""))) return true;
        return false;
    };
    while (!saysClean() && waited.elapsed() < 20'000) QThread::msleep(50);
    EXPECT_TRUE(saysClean());
    EXPECT_EQ(endWith(SIGINT), 0);
}

}  // namespace crashlaunchtest
}  // namespace sonark
