// sonark-tool sound-plan run as a user runs it, in a process of its own: a
// movie whose index lies after a large "mdat" is planned in three reads, the
// JSON form parses, and a file that is no movie is a problem (exit 4).
#include "dropbox/remote/FileBytes.h"
#include "dropbox/remote/RemoteAudio.h"
#include "../RemoteTestKit.h"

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

ToolRun tool(const QStringList& args) { return test::runTool(args); }

// The FFmpeg movie with 100 MB of holes before its moov, written sparse.
QString spreadMovie(const test::TempDir& dir) {
    const QByteArray movie = test::ffmpegMovie(dir.file(QStringLiteral("source.mp4")), false);
    const test::Spread spread = test::spreadMoovLast(movie, 100'000'000);
    const QString path = dir.file(QStringLiteral("moov-last.mp4"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(spread.length)) return {};
    for (const auto& [at, bytes] : spread.pieces)
        if (!file.seek(at) || file.write(bytes) != bytes.size()) return {};
    return path;
}

TEST(SoundPlanTool, PlansAMovieLastFileInThreeReads) {
    test::TempDir dir;
    const QString path = spreadMovie(dir);
    ASSERT_FALSE(path.isEmpty());
    const auto bytes = dropbox::FileBytes::open(path);
    const RemoteAudio::Prepared plan = RemoteAudio::prepare(*bytes, 1 << 29, {});

    const ToolRun text = tool({QStringLiteral("sound-plan"), path});
    EXPECT_EQ(text.code, 0) << text.err.toStdString();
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
    EXPECT_GE(object.value(QStringLiteral("ranges")).toInteger(), 1);
    EXPECT_GE(object.value(QStringLiteral("batches")).toInteger(), 1);
}

TEST(SoundPlanTool, ProblemsAndBadUse) {
    test::TempDir dir;
    const QString text = dir.file(QStringLiteral("notes.txt"));
    test::MediaFixtures::writeText(text.toStdString(), "just a note\n");
    const ToolRun notMovie = tool({QStringLiteral("sound-plan"), text});
    EXPECT_EQ(notMovie.code, 4);
    EXPECT_EQ(notMovie.err, QStringLiteral("problem: not a video file Sonark can read\n"));
    EXPECT_TRUE(notMovie.out.isEmpty());

    EXPECT_EQ(tool({QStringLiteral("sound-plan")}).code, 1);
    EXPECT_EQ(tool({QStringLiteral("sound-plan"), dir.file(QStringLiteral("missing.mp4"))}).code, 1);
    EXPECT_EQ(tool({QStringLiteral("sound-plan"), text, QStringLiteral("--nope")}).code, 1);
}

}  // namespace
}  // namespace sonark
