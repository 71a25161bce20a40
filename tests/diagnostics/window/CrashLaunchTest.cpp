// How one run of the window program ends, as the next launch tells it: the
// program started offscreen in a data folder of its own, then quit, killed,
// crashed or sent SIGTERM, and started again.

#include "diagnostics/CrashLedger.h"
#include "diagnostics/RunMarker.h"
#include "support/TempDir.h"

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

}  // namespace crashlaunchtest
}  // namespace sonark
