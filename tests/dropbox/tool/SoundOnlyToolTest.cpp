// sonark-tool sound-only run as a user runs it, in a process of its own: the
// movie it writes of a movie whose index lies after its "mdat" decodes as the
// source's sound, a movie without sound is a problem (exit 4), and bad use
// (no arguments, the movie over its source) exits 1.
#include "media/Audio.h"
#include "media/AudioReader.h"
#include "../RemoteTestKit.h"
#include "ToolRun.h"

#include "support/TempDir.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace sonark::sound_only_tool_test {

using test::ToolRun;
const auto tool = test::runTool;

std::vector<float> decoded(const QString& path) {
    AudioReader reader(path.toStdString(), 0, Audio::outputSettings());
    std::vector<float> out;
    for (std::span<const float> block = reader.next(); !block.empty(); block = reader.next())
        out.insert(out.end(), block.begin(), block.end());
    EXPECT_EQ(reader.status(), AudioReader::Status::completed);
    return out;
}

TEST(SoundOnlyTool, WritesAMovieThatDecodesAsTheSource) {
    test::TempDir dir;
    const QString source = dir.file(QStringLiteral("moov-last.mp4"));
    test::ffmpegMovie(source, false);
    const QString movie = dir.file(QStringLiteral("sound.mov"));
    const ToolRun run = tool({QStringLiteral("sound-only"), source, movie});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nmovie bytes: %1\n").arg(QFileInfo(movie).size())))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("chunks: "))) << run.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(movie + QStringLiteral(".part")));
    const std::vector<float> expected = decoded(source);
    ASSERT_GT(expected.size(), 16'000u);
    EXPECT_TRUE(decoded(movie) == expected);
}

TEST(SoundOnlyTool, ProblemsAndBadUse) {
    test::TempDir dir;
    test::MediaFixtures::MovieLayout silent;
    silent.seconds = 1;
    silent.container = "mp4";
    const QString picture = dir.file(QStringLiteral("picture.mp4"));
    test::MediaFixtures::writeVideo(picture.toStdString(), silent);
    const QString movie = dir.file(QStringLiteral("sound.mov"));
    const ToolRun noSound = tool({QStringLiteral("sound-only"), picture, movie});
    EXPECT_EQ(noSound.code, 4);
    EXPECT_EQ(noSound.err, QStringLiteral("problem: no sound\n"));
    EXPECT_FALSE(QFileInfo::exists(movie));

    const QString source = dir.file(QStringLiteral("source.mp4"));
    const QByteArray bytes = test::ffmpegMovie(source, true);
    EXPECT_EQ(tool({QStringLiteral("sound-only")}).code, 1);
    EXPECT_EQ(tool({QStringLiteral("sound-only"), source}).code, 1);
    EXPECT_EQ(tool({QStringLiteral("sound-only"), dir.file(QStringLiteral("missing.mp4")), movie}).code, 1);
    for (const QString& over : {source, dir.path() + QStringLiteral("/./source.mp4"),
                                dir.file(QStringLiteral("source"))}) {
        if (over.endsWith(u"/source")) {
            ASSERT_TRUE(QFile::link(source, over + QStringLiteral(".part")));  // the part file would write over it
        }
        EXPECT_EQ(tool({QStringLiteral("sound-only"), source, over}).code, 1) << over.toStdString();
    }
    EXPECT_EQ(test::fileBytes(source), bytes) << "the source is untouched";
}

}  // namespace sonark::sound_only_tool_test
