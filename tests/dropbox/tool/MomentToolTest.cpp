// sonark-tool moment run as a user runs it, in a process of its own: a cut
// of a local movie receives far fewer bytes than the movie holds and leaves a
// file of the movie's length with few blocks; --frame names the picture's
// time; Ctrl-C in a slow cut exits 130 and leaves no file; bad use exits 1
// and a failed cut 4 with its text.
#include "../RemoteTestKit.h"
#include "ToolRun.h"

#include "core/FileNames.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <signal.h>
#include <sys/stat.h>

namespace sonark::moment_tool_test {
namespace {

using test::ToolRun;

// Gives a test its own temporary folder holding a data folder path, a 30 second movie and an empty
// output folder, then runs the tool on them in another process and judges it by exit code, printed
// lines and the files left behind. The folder member comes first because the paths after it are
// built from it, and members are initialised in the order they are declared.
struct Scene {
    test::TempDir dir;
    QString data = dir.file(QStringLiteral("data"));
    QString movie = dir.file(QStringLiteral("movie.mp4"));
    QString out = dir.file(QStringLiteral("out/moment.mov"));

    Scene() {
        test::MediaFixtures::MovieLayout m;
        m.seconds = 30;
        m.gop = 30;
        m.noise = true;
        m.container = "mp4";
        m.sound = test::MediaFixtures::tone(440, 30, 44100, 2);
        test::MediaFixtures::writeVideo(movie.toStdString(), m);
        // The output folder must exist and start empty: the tests list it afterwards to see what a
        // run left there.
        QDir().mkpath(dir.file(QStringLiteral("out")));
    }
    // Puts -dataDir before the subcommand, so the run keeps its data under the scene's folder and
    // not in the user's own.
    QStringList args(const QStringList& rest) const {
        return QStringList{QStringLiteral("-dataDir"), data, QStringLiteral("moment")} + rest;
    }
    ToolRun run(const QStringList& rest) const { return test::runTool(args(rest)); }
};

// Finds the key only at the start of a line, so "length" can't match inside a longer key, and
// returns -1 when no line has it. Use it for whole numbers: "requests: 5" gives 5, but a value
// with a point matches the pattern and then fails toLongLong, which gives 0. The frame time has
// its own pattern for that reason.
qint64 valueOf(const QString& out, const QString& key) {
    const QRegularExpression line(QStringLiteral("(?:^|\\n)") + QRegularExpression::escape(key) +
                                  QStringLiteral(": ([0-9.]+)\\n"));
    const QRegularExpressionMatch m = line.match(out);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

TEST(MomentTool, CutsAMomentReadingLittle) {
    Scene scene;
    const qint64 length = QFileInfo(scene.movie).size();
    const ToolRun run = scene.run({scene.movie, QStringLiteral("21.3"), QStringLiteral("24"), QStringLiteral("-o"),
                                   scene.out});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("requests: "))) << run.out.toStdString();
    EXPECT_GE(valueOf(run.out, QStringLiteral("requests")), 2);
    const qint64 received = valueOf(run.out, QStringLiteral("bytes received"));
    EXPECT_GT(received, 65'536);
    // The cut takes 24 - 21.3 = 2.7 of 30 seconds, about a tenth, so a third of the file leaves
    // room for the index and for reading from an earlier keyframe.
    EXPECT_LT(received, length / 3) << "well below the file's length";
    EXPECT_EQ(valueOf(run.out, QStringLiteral("length")), length);
    struct stat st {};
    ASSERT_EQ(::stat(fileSystemName(scene.out).constData(), &st), 0);
    EXPECT_EQ(st.st_size, length);
    EXPECT_EQ(valueOf(run.out, QStringLiteral("blocks")), qint64(st.st_blocks));
    // st_blocks counts units of 512 bytes on Linux, whatever the file system's own block size. The
    // full st_size with less than half of it allocated shows that the file has holes.
    EXPECT_LT(qint64(st.st_blocks) * 512, length / 2);
    EXPECT_FALSE(run.out.contains(QStringLiteral("frame time")));
    EXPECT_EQ(QDir(scene.dir.file(QStringLiteral("out"))).entryList(QDir::Files), QStringList{"moment.mov"});

    // Runs onto the same output path while the first file is still there, so an existing output
    // must not be refused.
    const ToolRun frame = scene.run({scene.movie, QStringLiteral("--frame"), QStringLiteral("21.3"),
                                     QStringLiteral("-o"), scene.out});
    ASSERT_EQ(frame.code, 0) << frame.err.toStdString();
    const QRegularExpressionMatch time =
        QRegularExpression(QStringLiteral("\\nframe time: ([0-9]+\\.[0-9]{6})\\n$")).match(frame.out);
    ASSERT_TRUE(time.hasMatch()) << frame.out.toStdString();
    EXPECT_GT(time.captured(1).toDouble(), 20);
    // The picture on screen at 21.3 s began at that time or before it, so a later time would name
    // the wrong picture.
    EXPECT_LE(time.captured(1).toDouble(), 21.3);
    EXPECT_LT(valueOf(frame.out, QStringLiteral("bytes received")), received);
}

TEST(MomentTool, CtrlCLeavesNoFile) {
    Scene scene;
    QProcess process;
    // Started directly and not through runTool, because the signal needs the process id while the
    // tool is still running.
    process.start(QStringLiteral(SONARK_TOOL),
                  scene.args({scene.movie, QStringLiteral("21.3"), QStringLiteral("24"), QStringLiteral("-o"),
                              scene.out, QStringLiteral("--kbps"), QStringLiteral("100")}));
    ASSERT_TRUE(process.waitForStarted());
    // At 100 kbit/s the head alone takes five seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Must stop the test here if the tool has ended: processId would then be 0, and kill with 0
    // signals the test's own process group.
    ASSERT_EQ(process.state(), QProcess::Running);
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20'000));
    // A process that SIGINT kills outright counts as CrashExit. NormalExit shows that the tool
    // handled the signal and chose its own code, 130 = 128 + 2, the shell's number for SIGINT.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(QDir(scene.dir.file(QStringLiteral("out"))).isEmpty());
    EXPECT_TRUE(QDir(scene.data + QStringLiteral("/Dropbox Moments")).isEmpty());
}

TEST(MomentTool, BadUseAndFailures) {
    Scene scene;
    const QString o = QStringLiteral("-o");
    // Rows that name scene.out still have one thing wrong, such as an end before the start (3 to
    // 2), a rate of 0, a range together with --frame, or a missing source. The row with
    // scene.movie after -o would write over its source.
    const QStringList bad[] = {
        {},
        {scene.movie},
        {scene.movie, "1", "2"},
        {scene.movie, "3", "2", o, scene.out},
        {scene.movie, "1", o, scene.out},
        {scene.movie, "1", "2", o, scene.out, "--kbps", "0"},
        {scene.movie, "1", "2", o, scene.out, "--frame", "1"},
        {scene.movie, "x", "2", o, scene.out},
        {scene.movie, "1", "2", o, scene.movie},
        {scene.dir.file(QStringLiteral("missing.mp4")), "1", "2", o, scene.out},
        {scene.movie, "1", "2", o, scene.out, "--lanes", "3"},
    };
    for (const QStringList& args : bad) {
        const ToolRun run = scene.run(args);
        EXPECT_EQ(run.code, 1) << args.join(u' ').toStdString();
    }
    EXPECT_TRUE(QDir(scene.dir.file(QStringLiteral("out"))).isEmpty());

    const QString text = scene.dir.file(QStringLiteral("notes.txt"));
    test::MediaFixtures::writeText(text.toStdString(), "short text");
    // The file exists and the arguments are well formed, so this gets past the usage checks and
    // fails in the cut itself: 4, not 1.
    const ToolRun failed = scene.run({text, "1", "2", o, scene.out});
    EXPECT_EQ(failed.code, 4);
    EXPECT_EQ(failed.err, QStringLiteral("problem: This isn't a video Sonark can cut from Dropbox.\n"));
    EXPECT_FALSE(QFileInfo::exists(scene.out));

    const ToolRun help = scene.run({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("usage: sonark-tool moment FILE START END -o OUT.mov")));
}

}  // namespace
}  // namespace sonark::moment_tool_test
