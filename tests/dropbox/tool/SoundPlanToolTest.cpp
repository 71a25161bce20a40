// sonark-tool sound-plan run as a user runs it, in a process of its own: a
// movie whose index lies after a large "mdat" is planned in three reads, the
// JSON form parses, and a file that is no movie is a problem (exit 4).
#include "dropbox/remote/FileBytes.h"
#include "dropbox/remote/RemoteAudio.h"
#include "../RemoteTestKit.h"
#include "../WovenMovie.h"
#include "ToolRun.h"

#include "support/TempDir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::ToolRun;
// Names the shared runner for the tests below, which spell out the command line from the
// subcommand on. Sound-plan tests check a plan against one made in this process or against fixed
// numbers of a woven movie; the whole-reads test checks settings that outlive a run.
const auto tool = test::runTool;

// The FFmpeg movie with 100 MB of holes before its moov, written sparse.
QString spreadMovie(const test::TempDir& dir) {
    // Builds a small real movie first, then moves its parts apart, so the result is still a valid
    // file with its index at the end.
    const QByteArray movie = test::ffmpegMovie(dir.file(QStringLiteral("source.mp4")), false);
    const test::Spread spread = test::spreadMoovLast(movie, 100'000'000);
    const QString path = dir.file(QStringLiteral("moov-last.mp4"));
    QFile file(path);
    // Setting the full length before any write leaves the gaps as holes that read as zeros. On a
    // file system with sparse files the 100 MB take almost no space. An empty path tells the
    // caller that the file couldn't be made.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(spread.length)) return {};
    // Each piece goes to its own offset. The byte count is compared as well, because a short
    // write, as on a full disk, would leave a damaged movie.
    for (const auto& [at, bytes] : spread.pieces)
        if (!file.seek(at) || file.write(bytes) != bytes.size()) return {};
    // The file closes as the function returns, so all its bytes are written before the tool opens
    // it.
    return path;
}

TEST(SoundPlanTool, PlansAMovieLastFileInThreeReads) {
    test::TempDir dir;
    const QString path = spreadMovie(dir);
    ASSERT_FALSE(path.isEmpty());
    const auto bytes = dropbox::FileBytes::open(path);
    // Plans the same file in this process, so the expected counts come from the library and
    // needn't be changed when the test movie does.
    const RemoteAudio::Prepared plan = RemoteAudio::prepare(*bytes, 1 << 29, {});

    const ToolRun text = tool({QStringLiteral("sound-plan"), path});
    EXPECT_EQ(text.code, 0) << text.err.toStdString();
    // The line end belongs to the match: without it "reads: 3" would also be found in "reads: 30".
    EXPECT_TRUE(text.out.contains(QStringLiteral("reads: 3\n"))) << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("chunks: %1\n").arg(plan.chunks.size()))) << text.out.toStdString();

    const ToolRun json = tool({QStringLiteral("sound-plan"), path, QStringLiteral("--json")});
    EXPECT_EQ(json.code, 0);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    EXPECT_EQ(object.value(QStringLiteral("reads")).toInteger(), 3);
    EXPECT_EQ(object.value(QStringLiteral("chunks")).toInteger(), qint64(plan.chunks.size()));
    EXPECT_EQ(object.value(QStringLiteral("soundBytes")).toInteger(), plan.audioBytes);
    EXPECT_EQ(object.value(QStringLiteral("bytes")).toInteger(), plan.fetched);
    // The plan made above isn't used for ranges and batches, so these only have to show that there
    // is something to read.
    EXPECT_GE(object.value(QStringLiteral("ranges")).toInteger(), 1);
    EXPECT_GE(object.value(QStringLiteral("batches")).toInteger(), 1);
}

TEST(SoundPlanTool, ProblemsAndBadUse) {
    test::TempDir dir;
    const QString text = dir.file(QStringLiteral("notes.txt"));
    test::MediaFixtures::writeText(text.toStdString(), "just a note\n");
    const ToolRun notMovie = tool({QStringLiteral("sound-plan"), text});
    EXPECT_EQ(notMovie.code, 4);
    // This wording belongs to sound-plan. The moment and movie-index commands refuse a text file
    // with another sentence, so the expected texts can't be shared.
    EXPECT_EQ(notMovie.err, QStringLiteral("problem: not a video file Sonark can read\n"));
    // Nothing may reach standard output before the failure, or a script could take it for part of
    // a plan.
    EXPECT_TRUE(notMovie.out.isEmpty());

    EXPECT_EQ(tool({QStringLiteral("sound-plan")}).code, 1);
    // A missing file counts as bad use and exits 1, while a file that exists but is no movie exits
    // 4.
    EXPECT_EQ(tool({QStringLiteral("sound-plan"), dir.file(QStringLiteral("missing.mp4"))}).code, 1);
    // The text file alone would exit 4, so the 1 shows that the unknown option is reported first.
    EXPECT_EQ(tool({QStringLiteral("sound-plan"), text, QStringLiteral("--nope")}).code, 1);
}

TEST(SoundPlanTool, TheRangeChoiceOfAWovenMovie) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("woven.mov"));
    test::writeWovenMovie(path);
    const ToolRun multi = tool({QStringLiteral("sound-plan"), path, QStringLiteral("--choice")});
    EXPECT_EQ(multi.code, 0) << multi.err.toStdString();
    // 501 ranges in 16 requests is a little over 31 a request, so several ranges share one request
    // here. The "single" in the strategy line is the tool's word for its choice and has nothing to
    // do with the --single-range option used next.
    for (const char* line : {"strategy single\n", "sliver no\n", "choice ranges: 501\n", "choice requests: 16\n"})
        EXPECT_TRUE(multi.out.contains(QString::fromLatin1(line))) << line << multi.out.toStdString();

    // One range a request: slivers, read whole in one piece by default.
    const ToolRun single = tool({QStringLiteral("sound-plan"), path, QStringLiteral("--choice"),
                                 QStringLiteral("--single-range"), QStringLiteral("--json")});
    EXPECT_EQ(single.code, 0) << single.err.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(single.out.toUtf8()).object();
    EXPECT_EQ(object.value(QStringLiteral("strategy")).toString(), QStringLiteral("wholeSpan"));
    EXPECT_TRUE(object.value(QStringLiteral("sliver")).toBool());
    // The 501 ranges become one that spans them all. It reads more bytes than the sound has, as
    // the next check shows, in exchange for a single request.
    EXPECT_EQ(object.value(QStringLiteral("choiceRanges")).toInteger(), 1);
    EXPECT_GT(object.value(QStringLiteral("wholeBytes")).toInteger(), object.value(QStringLiteral("soundBytes")).toInteger());

    // Without an allowance and not approved, it can't be read on its own.
    const ToolRun none = tool({QStringLiteral("sound-plan"), path, QStringLiteral("--choice"),
                               QStringLiteral("--single-range"), QStringLiteral("--gb"), QStringLiteral("0")});
    // The movie is the same, but --gb 0 leaves no allowance for the whole read chosen above, so
    // the command fails with a problem and not as bad use.
    EXPECT_EQ(none.code, 4);
    EXPECT_EQ(none.err, QStringLiteral("problem: sound can't be read on its own\n"));
    const ToolRun approved =
        tool({QStringLiteral("sound-plan"), path, QStringLiteral("--choice"), QStringLiteral("--single-range"),
              QStringLiteral("--gb"), QStringLiteral("0"), QStringLiteral("--approved")});
    // Only --approved was added to the failing command, so approval alone lets the whole read
    // through with an allowance of 0.
    EXPECT_EQ(approved.code, 0) << approved.err.toStdString();
    EXPECT_TRUE(approved.out.contains(QStringLiteral("strategy wholeSpan\n"))) << approved.out.toStdString();

    // The choice's options need --choice; --gb needs a number.
    EXPECT_EQ(tool({QStringLiteral("sound-plan"), path, QStringLiteral("--single-range")}).code, 1);
    EXPECT_EQ(tool({QStringLiteral("sound-plan"), path, QStringLiteral("--choice"), QStringLiteral("--gb"),
                    QStringLiteral("lots")}).code,
              1);
}

TEST(WholeReadsTool, StoresAndPrintsTheAllowanceAndApprovals) {
    test::TempDir dir;
    const QString data = dir.file(QStringLiteral("data"));
    // Each call is a new process on the same data folder, so what one run stores the next one must
    // find on disk, and the order of the calls matters. The words are prepended last to first and
    // end up as: -dataDir, the folder, dropbox, whole-reads, then the arguments.
    auto run = [&](QStringList args) {
        args.prepend(QStringLiteral("whole-reads"));
        args.prepend(QStringLiteral("dropbox"));
        args.prepend(data);
        args.prepend(QStringLiteral("-dataDir"));
        return tool(args);
    };
    EXPECT_EQ(run({QStringLiteral("--allow"), QStringLiteral("b"), QStringLiteral("a")}).code, 0);
    const ToolRun text = run({QStringLiteral("--allow"), QStringLiteral("c")});
    EXPECT_EQ(text.code, 0) << text.err.toStdString();
    // The first run approved b and a, the second only c. The line "a b c" shows that approvals add
    // up across runs and are printed sorted. The other lines are what a fresh folder gives: 50 GB
    // a day and nothing read.
    EXPECT_EQ(text.out, QStringLiteral("allowance: 50 GB a day\ntoday: 0 bytes\ntotal: 0 bytes in 0 reads\n"
                                       "approved: a b c\n"));
    const ToolRun json = run({QStringLiteral("--json")});
    EXPECT_EQ(json.code, 0);
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(object.value(QStringLiteral("approved")).toVariant().toStringList(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(object.value(QStringLiteral("gigabytesPerDay")).toInteger(), 50);
    EXPECT_EQ(object.value(QStringLiteral("totalFiles")).toInteger(), 0);

    // Zero is a real setting and not a sign for unset: the next run must print 0 and not go back
    // to 50.
    EXPECT_EQ(run({QStringLiteral("--gb"), QStringLiteral("0")}).code, 0);
    EXPECT_EQ(QJsonDocument::fromJson(run({QStringLiteral("--json")}).out.toUtf8())
                  .object()
                  .value(QStringLiteral("gigabytesPerDay"))
                  .toInteger(),
              0);
    EXPECT_EQ(run({QStringLiteral("--gb")}).code, 1);
    EXPECT_EQ(run({QStringLiteral("--bogus")}).code, 1);
}

}  // namespace
}  // namespace sonark
