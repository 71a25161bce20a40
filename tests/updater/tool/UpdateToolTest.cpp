// `sonark-tool update verify`, run as a separate process: this build's policy
// with the test site's key, packages and feeds made and signed at test time.

#include "foundation/BuildIdentity.h"
#include "updater/PackageFixture.h"

#include "support/FakeHttpsServer.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::PackageMaker;
using test::TempDir;

struct ToolRun {
    // Stays -1 when the tool ended by a crash or a signal. Process exit codes on Linux run from 0
    // to 255, so it can't be mistaken for one.
    int code = -1;
    QString out;
    QString err;
};

// Each test gets its own temporary folder, with a signed package and a matching feed entry made in
// the constructor. A test then changes the package, the entry or the site settings, runs the tool
// as a child process, and compares the exit code and the words on standard output.
class UpdateToolTest : public ::testing::Test {
protected:
    UpdateToolTest() {
        program.id = BuildIdentity::bundleID();
        // A thousand builds ahead of the build under test, so the package counts as an update.
        program.build = BuildIdentity::buildNumber().toLongLong() + 1000;
        package = dir.file(QStringLiteral("Sonark-linux-x86_64.tar.xz"));
        // The archive has to be on disk before the feed entry is made, because the entry describes
        // the file at this path.
        test::writePackage(package, maker.members(program));
        good = maker.feed(package, program.build, program.version);
    }

    // Runs the check on the package file with a feed made from the given entry. Just the address
    // is replaced; a changed size, digest or signature reaches the tool as the caller set it.
    ToolRun verify(const Latest& latest, const QString& publicKey = {}) {
        const QString feed = dir.file(QStringLiteral("feed.json"));
        // The tool reads the feed with the test site's package address.
        Latest named = latest;
        // Port 1 matches the default of sitePort, so the address agrees with the site that start()
        // describes. The package itself is handed over as a local path.
        named.url = QStringLiteral("https://localhost:1/linux/Sonark-linux-x86_64.tar.xz");
        test::writeBytes(feed, PackageMaker::feedJson(named));
        return run({QStringLiteral("update"), QStringLiteral("verify"), package, feed}, publicKey);
    }

    // Runs the tool to its end and collects both output streams. The wait uses EXPECT because the
    // fatal ASSERT macros can't be used in a function that returns a value.
    ToolRun run(const QStringList& args, const QString& publicKey = {}) {
        QProcess process;
        start(process, args, publicKey);
        EXPECT_TRUE(process.waitForFinished(120'000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // Kept apart from run() so that a test can hold on to the live process, as the Ctrl-C test
    // does to signal it. The caller owns the process and must wait for it.
    void start(QProcess& process, const QStringList& args, const QString& publicKey = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A data folder set in the surrounding shell must not reach the tool; the tests name
        // theirs on the command line.
        env.remove(QStringLiteral("SONARK_DATA_DIR"));
        // Home, data and cache all point into the temporary folder, which keeps the user's own
        // files out of the test.
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.file(QStringLiteral("share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.file(QStringLiteral("cache")));
        // The site travels as one compact JSON object in a single variable. It is built afresh at
        // each start, so a new sitePort or siteCA takes effect with the next run. An empty key
        // argument means the key the package was signed with.
        env.insert(QStringLiteral("SONARK_TEST_SITE"),
                   QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("port"), sitePort},
                                                               {QStringLiteral("ca"), siteCA},
                                                               {QStringLiteral("publicKey"),
                                                                publicKey.isEmpty() ? maker.publicKey() : publicKey}})
                                         .toJson(QJsonDocument::Compact)));
        process.setProcessEnvironment(env);
        // Reading standard input gives end of file at once, so the tool can't hang waiting for a
        // terminal.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral(SONARK_TOOL), QStringList{QStringLiteral("-dataDir"), data()} + args);
    }

    QString data() const { return dir.file(QStringLiteral("data")); }
    // Where a checked release ends up; `verify` prints this path after "ok " and `fetch` after
    // "staged ".
    QString staged() const { return data() + QStringLiteral("/Update Cache/Checked/Sonark"); }

    // The tests count on nothing listening at port 1. Those with a server put its port here before
    // they start the tool.
    int sitePort = 1;
    QString siteCA;
    // Must stay declared before maker, whose initialiser uses its path. Members are built in this
    // order and destroyed in reverse, so the folder also outlives maker.
    TempDir dir;
    PackageMaker maker{dir.path()};
    test::Program program;
    QString package;
    // Describes the package as the constructor wrote it. A test that rewrites the package has to
    // make this entry again, or size, digest and signature no longer fit.
    Latest good;
};

TEST_F(UpdateToolTest, StagesAGoodPackage) {
    const ToolRun r = verify(good);
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("ok ") + staged() + u'\n');
    // Unpacking has to keep the executable bit, not just the contents.
    EXPECT_TRUE(QFileInfo(staged() + QStringLiteral("/bin/sonark")).isExecutable());
}

TEST_F(UpdateToolTest, FailuresByTheirWords) {
    // A genuine signature of the same package by the right key, but its comment names the next
    // build. The mismatch with the feed's build is the sole reason to refuse it.
    const QString otherBuild = QString::fromUtf8(maker.keys().sign(
        package, test::commentFor(program.build + 1, program.version), false, dir.file(QStringLiteral("b.sig"))));
    // A minisign signature has four lines: untrusted comment, signature, trusted comment, global
    // signature. Index 3 is the last, which covers the signature and the trusted comment.
    QList<QByteArray> lines = good.signature.toUtf8().split('\n');
    QByteArray global = QByteArray::fromBase64(lines[3]);
    // Flips a single bit. The length and the base64 form stay valid, so the refusal comes from
    // checking the signature and not from parsing it.
    global[7] = static_cast<char>(global[7] ^ 4);
    lines[3] = global.toBase64();
    const test::MinisignKeys other(dir.path(), QStringLiteral("other"));
    const Latest legacy = maker.feed(package, program.build, program.version, true);

    const struct {
        const char* what;
        std::function<void(Latest&)> change;
        QString key;
        QString expected;  // the failure's word; empty: staged
    } cases[] = {
        {"one byte more", [](Latest& l) { l.size += 1; }, {}, QStringLiteral("size")},
        {"one byte less", [](Latest& l) { l.size -= 1; }, {}, QStringLiteral("size")},
        {"upper-case digest", [](Latest& l) { l.sha256 = l.sha256.toUpper(); }, {}, {}},
        {"another key", [](Latest&) {}, QString::fromLatin1(other.publicLine()), QStringLiteral("signature")},
        {"another build in the comment", [&](Latest& l) { l.signature = otherBuild; }, {}, QStringLiteral("signature")},
        {"broken global signature", [&](Latest& l) { l.signature = QString::fromUtf8(lines.join('\n')); }, {},
         QStringLiteral("signature")},
        {"the bytes-signing form", [&](Latest& l) { l = legacy; }, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so one case's change doesn't leak into the next.
        Latest latest = good;
        c.change(latest);
        const ToolRun r = verify(latest, c.key);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(r.code, 0) << r.out.toStdString();
            EXPECT_TRUE(r.out.startsWith(QStringLiteral("ok "))) << r.out.toStdString();
        } else {
            // The cases share one data folder, and an accepted case may have staged a release
            // before this one. A refusal is therefore judged by its code and word, not by a
            // missing staged folder.
            EXPECT_EQ(r.code, 4);
            // The colon closes the word, so "size" would not match a longer word that starts the
            // same way. The sentence after it is left open.
            EXPECT_TRUE(r.out.startsWith(QStringLiteral("fail ") + c.expected + QStringLiteral(": ")))
                << r.out.toStdString();
        }
    }

    // One changed byte of the package.
    QFile file(package);
    // Comes after the table because those cases need the package intact. ReadWrite opens the file
    // without truncating it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(100);
    // Peeking leaves the position at 100, so the write replaces this same byte. XOR with 1 is sure
    // to change it while the file size stays the same, which lets the size check pass and the
    // digest fail.
    const char byte = file.peek(1)[0];
    file.write(QByteArray(1, static_cast<char>(byte ^ 1)));
    file.close();
    const ToolRun r = verify(good);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.out, QStringLiteral("fail sha: The download doesn't match what localhost lists for it, so it was "
                                    "changed or cut short on the way.\n"));
}

TEST_F(UpdateToolTest, AMemberOutsideIsRefused) {
    test::writePackage(package, maker.members(program, [](std::vector<test::Member>& ms) {
        ms.push_back(test::Member::file("../escape", "x"));
    }));
    // The entry is made from the rewritten package, so size, digest and signature all fit. What
    // remains to refuse is the member's path.
    const ToolRun r = verify(maker.feed(package, program.build, program.version));
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.out, QStringLiteral("fail mount: The download couldn't be opened.\n"));
    // "../escape" would land here if unpacked from the data folder, or in Update Cache if unpacked
    // from a folder directly inside it.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("escape"))));
    EXPECT_FALSE(QFileInfo::exists(data() + QStringLiteral("/Update Cache/escape")));
}

// The facts and the problem word of a program folder, as the tool prints them.
QString locationLines(const QString& bundle, const QString& parent, bool translocated, bool writable,
                      const QString& problem) {
    const auto yesNo = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
    // The text is compared whole, so names and order must match the tool's output exactly. One
    // flag fills both writable lines, and readOnlyVolume is fixed at no.
    return QStringLiteral("bundlePath: ") + bundle + QStringLiteral("\nparentPath: ") + parent +
           QStringLiteral("\ntranslocated: ") + yesNo(translocated) + QStringLiteral("\nreadOnlyVolume: no") +
           QStringLiteral("\nparentWritable: ") + yesNo(writable) + QStringLiteral("\nbundleWritable: ") +
           yesNo(writable) + QStringLiteral("\nproblem: ") + problem + u'\n';
}

// A test build has no install folders: outside a temporary folder every
// place is notApplications.
TEST_F(UpdateToolTest, LocationOfProgramFolders) {
    const QString installed = dir.file(QStringLiteral("home/.local/opt/Sonark"));
    ASSERT_TRUE(QDir().mkpath(installed + QStringLiteral("/bin")));
    test::writeBytes(installed + QStringLiteral("/manifest.json"), "{}");
    // The link stands for the parent folder, so link/Sonark and home/.local/opt/Sonark are the
    // same place and must give the same answer.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("home/.local/opt")), dir.file(QStringLiteral("link"))));
    // Taken after the folder exists, since canonicalPath() is empty for a missing path. It also
    // resolves any link in the temporary folder's own path.
    const QString resolved = QDir(installed).canonicalPath();
    const QString parent = QFileInfo(resolved).path();

    // The missing place can't be resolved through the file system, yet its path is still expected
    // cleaned: /nonexistent-sonark/./opt/Sonark becomes /nonexistent-sonark/opt/Sonark. With no
    // path given, the tool reports on its own location.
    const struct {
        const char* what;
        QStringList args;
        QString expected;
    } cases[] = {
        {"a folder in the test's temporary folder", {installed},
         locationLines(resolved, parent, true, true, QStringLiteral("translocated"))},
        {"reached through a link", {dir.file(QStringLiteral("link/Sonark"))},
         locationLines(resolved, parent, true, true, QStringLiteral("translocated"))},
        {"a place that does not exist", {QStringLiteral("/nonexistent-sonark/./opt/Sonark")},
         locationLines(QStringLiteral("/nonexistent-sonark/opt/Sonark"), QStringLiteral("/nonexistent-sonark/opt"),
                       false, false, QStringLiteral("notApplications"))},
        {"the tool of the build tree has no program folder", {},
         QStringLiteral("bundle: none\nproblem: notApplications\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = run(QStringList{QStringLiteral("update"), QStringLiteral("location")} + c.args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.expected);
    }
    // Two paths are a usage error, which gives exit code 1 and no facts.
    const ToolRun r = run({QStringLiteral("update"), QStringLiteral("location"), installed, installed});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.isEmpty());
}

// Exit code 1 means the command could not be carried out as given, as opposed to 4 for a package
// that was looked at and refused. A missing or incomplete feed file falls under 1 as well.
TEST_F(UpdateToolTest, BadUse) {
    const QString garbage = dir.file(QStringLiteral("garbage.json"));
    // Well-formed JSON that has a build but none of the other feed fields.
    test::writeBytes(garbage, "{\"build\": 3}");
    for (const QStringList& args :
         {QStringList{QStringLiteral("update"), QStringLiteral("verify"), package, dir.file(QStringLiteral("none.json"))},
          QStringList{QStringLiteral("update"), QStringLiteral("verify"), package, garbage},
          QStringList{QStringLiteral("update"), QStringLiteral("verify"), package},
          QStringList{QStringLiteral("update")}}) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.code, 1) << args.join(u' ').toStdString();
        // Standard output stays empty so that a caller reading result words finds none; the
        // explanation goes to standard error.
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_FALSE(r.err.isEmpty());
    }
}

// `update check` against the loopback fake site: each outcome's word and exit
// code.
TEST_F(UpdateToolTest, ChecksTheFeed) {
    test::FakeHttpsServer server({"localhost", "127.0.0.1"});
    // Both must be set before the first run, because start() copies them into the tool's
    // environment.
    sitePort = server.port();
    siteCA = QString::fromStdString(server.caFile());
    const qint64 current = BuildIdentity::buildNumber().toLongLong();
    // The "older" case offers current - 1, which has to stay a positive build number.
    ASSERT_GT(current, 1);
    // Hides the fixture's member of the same name: here it is an address, not a file. No package
    // is served there, as `check` reaches its outcome from the feed.
    const QString package = QStringLiteral("https://localhost:%1/linux/Sonark-linux-x86_64.tar.xz").arg(sitePort);
    const auto feed = [&](qint64 build, const QString& minimum = {}) {
        QJsonObject o{{QStringLiteral("version"), QStringLiteral("9.1")},
                      {QStringLiteral("build"), build},
                      {QStringLiteral("url"), package},
                      {QStringLiteral("size"), 5000},
                      {QStringLiteral("sha256"), QString(64, u'b')},
                      {QStringLiteral("signature"), QStringLiteral("untrusted comment: x\nRWQ\n")}};
        if (!minimum.isEmpty()) o.insert(QStringLiteral("minimumSystemVersion"), minimum);
        return QJsonDocument(o).toJson().toStdString();
    };
    struct Case {
        const char* name;
        int status;
        std::string body;
        QString word;
        int code;
    };
    // The order matters. The fourth case is the last valid feed and the one with minimum 99; the
    // two failures after it must not displace it, which is checked below the loop.
    const std::vector<Case> cases{
        {"newer", 200, feed(current + 1), QStringLiteral("newer"), 0},
        {"same", 200, feed(current), QStringLiteral("same"), 0},
        {"older", 200, feed(current - 1), QStringLiteral("older"), 0},
        {"needs a newer C library", 200, feed(current + 1, QStringLiteral("99")), QStringLiteral("needsNewerSystem"), 0},
        {"malformed", 200, "{\"build\": 1}", QStringLiteral("malformed"), 4},
        {"unavailable", 503, "busy", QStringLiteral("unavailable"), 4},
    };
    // The route reads status and body by reference at each request, so the loop changes the answer
    // by assigning to them.
    std::string body;
    int status = 200;
    server.route("GET", "/linux/version.json",
                 [&](const test::FakeRequest&) { return test::FakeResponse{status, {}, body}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status = c.status;
        body = c.body;
        const ToolRun r = run({QStringLiteral("update"), QStringLiteral("check")});
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        // The outcome word is the first line; details may follow it.
        EXPECT_EQ(r.out.section(u'\n', 0, 0), c.word) << r.out.toStdString();
    }
    // The last valid document is remembered and printed after a failure.
    const ToolRun remembered = run({QStringLiteral("update"), QStringLiteral("check")});
    // The server still answers 503 "busy" from the last case, so the address and the minimum can't
    // come from this response.
    EXPECT_TRUE(remembered.out.contains(QStringLiteral("url: ") + package)) << remembered.out.toStdString();
    EXPECT_TRUE(remembered.out.contains(QStringLiteral("minimum: 99"))) << remembered.out.toStdString();

    status = 200;
    // No minimum this time, so the same build number gives "newer" instead of "needsNewerSystem".
    body = feed(current + 1);
    const ToolRun json = run({QStringLiteral("update"), QStringLiteral("check"), QStringLiteral("--json")});
    EXPECT_EQ(json.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(o.value(QLatin1String("outcome")).toString(), QStringLiteral("newer"));
    EXPECT_EQ(o.value(QLatin1String("build")).toInteger(), current + 1);
    EXPECT_EQ(o.value(QLatin1String("sha256")).toString(), QString(64, u'b'));
    EXPECT_EQ(o.value(QLatin1String("size")).toInteger(), 5000);
    // Covers the requests of all the runs so far: the agent name is fixed and carries no version
    // or build.
    for (const auto& r : server.log()) EXPECT_EQ(r.header("user-agent"), "Sonark-Linux");

    // Nothing listens: offline.
    sitePort = 1;
    const ToolRun offline = run({QStringLiteral("update"), QStringLiteral("check")});
    EXPECT_EQ(offline.code, 4);
    // A refused connection has its own word, distinct from "unavailable" for a server that answers
    // 503.
    EXPECT_EQ(offline.out.section(u'\n', 0, 0), QStringLiteral("offline"));
}

// `update fetch` and `update status` against the loopback fake site: a
// package one build higher, signed at test time.
class UpdateFetchToolTest : public UpdateToolTest {
protected:
    // The base constructor has already made the package and its entry, and the server member is up
    // before this body runs. The port must be stored before serveFeed(), which writes it into the
    // address.
    UpdateFetchToolTest() {
        sitePort = server.port();
        siteCA = QString::fromStdString(server.caFile());
        serveFeed();
    }
    // Publishes the current entry, and has to be called again after a change to it. The package is
    // not served here; a test that wants it downloaded adds it itself.
    void serveFeed() {
        const QString url = QStringLiteral("https://localhost:%1/linux/Sonark-linux-x86_64.tar.xz").arg(sitePort);
        Latest named = good;
        named.url = url;
        // The handler holds its own copy of this text, since it runs long after this function has
        // returned.
        const std::string feed = PackageMaker::feedJson(named).toStdString();
        server.route("GET", "/linux/version.json",
                     [feed](const test::FakeRequest&) { return test::FakeResponse{200, {}, feed}; });
    }
    // Hidden entries are left out, so a folder's .sonark-folder file doesn't count. A folder that
    // doesn't exist gives an empty list too.
    QStringList visibleIn(const char* folder) const {
        return QDir(data() + QStringLiteral("/Update Cache/") + QLatin1String(folder))
            .entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    }
    static QStringList updateArgs(const char* verb) { return {QStringLiteral("update"), QLatin1String(verb)}; }

    test::FakeHttpsServer server{{"localhost", "127.0.0.1"}};
};

TEST_F(UpdateFetchToolTest, FetchStagesTheReleaseAndStatusShowsIt) {
    server.serveFile("/linux/Sonark-linux-x86_64.tar.xz", package.toStdString());
    const ToolRun fetched = run(updateArgs("fetch"));
    EXPECT_EQ(fetched.code, 0) << fetched.out.toStdString() << fetched.err.toStdString();
    EXPECT_EQ(fetched.out, QStringLiteral("staged ") + staged() + u'\n');
    EXPECT_TRUE(QFileInfo(staged() + QStringLiteral("/bin/sonark")).isExecutable());
    // The downloaded archive is gone from the download folder once the release is staged.
    EXPECT_EQ(visibleIn("Download"), QStringList{});

    // A new process on the same data folder, so the staged release is found from what `fetch` left
    // on disk.
    const ToolRun status = run(updateArgs("status"));
    EXPECT_EQ(status.code, 0) << status.err.toStdString();
    EXPECT_EQ(status.out, QStringLiteral("pending: none\nhelper: none\nstaged: ") + staged() +
                              QStringLiteral("\nproblem: notApplications\n"));
}

TEST_F(UpdateFetchToolTest, AMissingPackageFailsWithItsWord) {
    // The feed is served but its package is not, so the feed is read and the download then fails
    // on the server's answer.
    const ToolRun r = run(updateArgs("fetch"));
    EXPECT_EQ(r.code, 4) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("fail status: localhost didn't send the update.\n"));
    EXPECT_EQ(visibleIn("Download"), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(staged()));
}

// Ctrl-C mid-download: exit 130, and nothing of the package is left.
TEST_F(UpdateFetchToolTest, CtrlCStopsTheDownloadAndLeavesNothing) {
    // A package of 256 KB that does not compress, sent at 32 KB a second.
    QByteArray noise(256 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, and random bytes keep xz from shrinking the
    // package to something sent in an instant.
    QRandomGenerator noiseMaker(126);
    for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char(noiseMaker.generate() & 0xff);
    program.files[QStringLiteral("lib/noise.bin")] = {noise, 0644};
    test::writePackage(package, maker.members(program), 0);
    // The package has changed, so its entry is made again and then published again, in that order.
    good = maker.feed(package, program.build, program.version);
    serveFeed();
    server.serveFile("/linux/Sonark-linux-x86_64.tar.xz", package.toStdString());
    test::FakeFault slow;
    slow.routed = true;
    // 256 KB at 32 KB a second takes about eight seconds, which leaves ample time for the signal
    // to arrive mid-download.
    slow.dripPerSecond = 32 * 1024;
    server.script("/linux/Sonark-linux-x86_64.tar.xz", slow);
    QProcess process;
    start(process, updateArgs("fetch"));
    ASSERT_TRUE(process.waitForStarted(10'000));
    // Tells when the package itself has been requested. A signal sent earlier could stop the tool
    // while it still reads the feed.
    const auto asked = [&] {
        for (const auto& r : server.log())
            if (r.path == "/linux/Sonark-linux-x86_64.tar.xz") return true;
        return false;
    };
    // Polls for at most 500 times 20 ms, ten seconds in all.
    for (int i = 0; i < 500 && !asked(); ++i) QThread::msleep(20);
    ASSERT_TRUE(asked());
    // Some bytes on their way: the partial file exists by now.
    QThread::msleep(300);
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(30'000));
    // 130 is 128 plus 2, the number of SIGINT, as shells report an interrupted command.
    EXPECT_EQ(process.exitCode(), 130) << process.readAllStandardError().toStdString();
    EXPECT_EQ(visibleIn("Download"), QStringList{});
    EXPECT_EQ(visibleIn("Checked"), QStringList{});
    // Lists hidden files as well, unlike visibleIn(), so a partial download under a dotted name
    // would show up. The folder and its marker file stay.
    EXPECT_EQ(QDir(data() + QStringLiteral("/Update Cache/Download")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral(".sonark-folder")});
}

}  // namespace
}  // namespace sonark
