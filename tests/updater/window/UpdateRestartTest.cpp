// The whole update, end to end: the window program runs from an install of
// its own, finds a newer build on the fake site, downloads and checks it,
// quits to install, and the install helper swaps the folders and starts the
// new program, which clears the pending record as a real one does.

#include "foundation/BuildIdentity.h"
#include "platform/ReleaseManifest.h"
#include "platform/TestHooks.h"
#include "updater/PackageFixture.h"
#include "updater/UpdateLocation.h"

#include "support/FakeHttpsServer.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

namespace sonark {
namespace {

// A file that cannot be opened reads as empty, the same as one with no content. The polling below
// relies on this, since the helper's log may not exist yet when it first looks.
QByteArray restartFileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// SetUp lays out an install with an older build number, packs a newer build and offers it on a
// local HTTPS server; start() then launches the installed program against that server. The test
// follows the rest from outside, through the exit status and the files left under data() and
// installs.
class UpdateRestart : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves SetUp at once and the test body does not run, but TearDown still
        // does, with installs empty.
        if (!testHooksBuilt()) GTEST_SKIP() << "a build without test hooks has no test site";
        // Not in a temporary folder: a program there counts as moved aside
        // and never replaces itself.
        installs = QStringLiteral(SONARK_TEST_INSTALLS) + u'/' + QUuid::createUuid().toString(QUuid::Id128);
        program = installs + QStringLiteral("/Sonark");
        ASSERT_TRUE(QDir().mkpath(program + QStringLiteral("/bin")));
        // Asked only once the folder exists. Skipping at this point still lets TearDown remove
        // what mkpath made.
        if (UpdateLocation::facts(program).translocated)
            GTEST_SKIP() << "the build folder lies in a temporary folder (" << installs.toStdString()
                         << "), from which a program never replaces itself";
        // The running program: this build's window program, linked in (no copy of it).
        const QString exe = program + QStringLiteral("/bin/sonark");
        // A hard link cannot cross file systems, so a failed link falls back to a real copy. While
        // linked, both names share one file, and writing to exe in place would change the built
        // program too.
        if (::link(SONARK_APP, QFile::encodeName(exe).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(SONARK_APP), exe));
        }
        ReleaseManifest installed;
        installed.id = BuildIdentity::bundleID();
        installed.version = BuildIdentity::version();
        installed.build = BuildIdentity::buildNumber().toLongLong();
        installed.glibc = QStringLiteral("2.36");
        test::writeBytes(program + QStringLiteral("/manifest.json"), installed.toJson());

        // The newer build: its program only clears the pending record, as
        // the real one does at its launch ("-dataDir DATA" are its arguments).
        newer.id = BuildIdentity::bundleID();
        // The offset keeps the offered build ahead of the installed one: build 42 is offered 1042.
        newer.build = BuildIdentity::buildNumber().toLongLong() + 1000;
        newer.version = QStringLiteral("9.9.0");
        newer.files = {{QStringLiteral("bin/sonark"), {newProgram, 0755}}};
        const QString package = work.file(QStringLiteral("Sonark-linux-x86_64.tar.xz"));
        test::writePackage(package, maker.members(newer));
        // The feed is made from the finished package, so the package must be written first. Its
        // url is then pointed at the port this server got, under a host name the server was set up
        // with.
        Latest latest = maker.feed(package, newer.build, newer.version);
        latest.url = QStringLiteral("https://localhost:%1/linux/Sonark-linux-x86_64.tar.xz").arg(server.port());
        const std::string feed = test::PackageMaker::feedJson(latest).toStdString();
        // The handler answers long after SetUp has returned, so it holds its own copy of the feed
        // text.
        server.route("GET", "/linux/version.json", [feed](const test::FakeRequest&) {
            return test::FakeResponse{200, {{"Content-Type", "application/json"}}, feed};
        });
        server.serveFile("/linux/Sonark-linux-x86_64.tar.xz", package.toStdString(),
                         test::FakeRangeServing{test::FakeRangeServing::Mode::whole});
    }
    void TearDown() override {
        // The program has to be gone before its install folder is deleted under it.
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
        // QDir with an empty path means the working directory, so without this check a skipped
        // test would delete that instead.
        if (!installs.isEmpty()) QDir(installs).removeRecursively();
    }

    QString data() const { return work.file(QStringLiteral("data")); }
    QString cache() const { return data() + QStringLiteral("/Update Cache"); }

    void start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A value inherited from the shell that runs the tests must not reach the program.
        env.remove(QStringLiteral("SONARK_DATA_DIR"));
        env.insert(QStringLiteral("HOME"), work.file(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), work.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), work.file(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), work.file(QStringLiteral("cache")));
        // The XDG rules want the runtime folder open to its owner alone, mode 0700.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A leak report at exit would turn the exit code nonzero and fail the test's check for 0.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.insert(QStringLiteral("SONARK_TEST_UPDATE_NOW"), QStringLiteral("1"));
        // The port, certificate and key exist only at run time, so they are handed over as JSON.
        // The key comes from the same maker that built the package and feed.
        env.insert(QStringLiteral("SONARK_TEST_SITE"),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("port"), server.port()},
                                                               {QStringLiteral("ca"), QString::fromStdString(server.caFile())},
                                                               {QStringLiteral("publicKey"), maker.publicKey()},
                                                               {QStringLiteral("installFolder"), installs}})
                                         .toJson(QJsonDocument::Compact)));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.setStandardOutputFile(QProcess::nullDevice());
        app.start(program + QStringLiteral("/bin/sonark"), {QStringLiteral("-dataDir"), data()});
    }

    QString helperLog() const { return QString::fromUtf8(restartFileBytes(cache() + QStringLiteral("/helper.log"))); }

    // Started with "-dataDir DATA", the script sees -dataDir as $1 and DATA as $2. The same bytes
    // are later compared with the installed file to prove the swap.
    const QByteArray newProgram = "#!/bin/sh\n# the newer build: clears the pending record, as its launch does\n"
                                  "rm -f \"$2/Update Cache/pending.json\"\n";
    // Members are built in this order and destroyed in reverse: work must precede maker, which
    // takes its path, and both folders outlive the server and the process.
    test::TempDir work;
    test::TempDir runtime;
    test::FakeHttpsServer server{{"localhost", "127.0.0.1"}};
    test::PackageMaker maker{work.path()};
    test::Program newer;
    QString installs, program;
    QProcess app;
};

TEST_F(UpdateRestart, UpdateAndRestartSwapsTheProgramAndStartsTheNewOne) {
    start();
    ASSERT_TRUE(app.waitForStarted(10'000));
    // Download, check, quit 0.4 s later, then the helper's swap and relaunch.
    ASSERT_TRUE(app.waitForFinished(120'000))
        << "the program did not quit to install; its journal:\n"
        << restartFileBytes(data() + QStringLiteral("/journal.log")).toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    // app tracks only the first process, so the helper's progress is read from its log, every 100
    // ms for up to 60 s. Running out of time does not fail here; the checks below do, printing the
    // log.
    QElapsedTimer waited;
    waited.start();
    while (!helperLog().contains(QStringLiteral("relaunch ")) && waited.elapsed() < 60'000) QThread::msleep(100);
    const QString log = helperLog();
    // The relaunch must be the last thing logged; trimming drops the final newline before the
    // comparison.
    EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("relaunch result=ok"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("install result=ok"))) << log.toStdString();
    EXPECT_EQ(restartFileBytes(program + QStringLiteral("/bin/sonark")), newProgram) << "the new program in place";
    EXPECT_TRUE(QFileInfo(cache() + QStringLiteral("/Previous/Sonark/bin/sonark")).isExecutable())
        << "the old program kept";
    EXPECT_FALSE(QFileInfo::exists(cache() + QStringLiteral("/pending.json")));
}

}  // namespace
}  // namespace sonark
