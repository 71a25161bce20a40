// sonark-tool facts, run as a user runs it: one JSON line a file, null facts
// and exit 4 for a file that is no movie, and exit 1 without a file.
#include "media/testing/MediaFixtures.h"
#include "support/TempDir.h"
#include "tool/ToolProcess.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::MediaFixtures;

test::Outcome runFacts(const QStringList& files, const test::TempDir& home) {
    return test::runTool(home.path(), home.file(QStringLiteral("data")), QStringList{QStringLiteral("facts")} + files);
}

TEST(FactsTool, PrintsOneLineAFileAndFailsOnANonMovie) {
    test::TempDir dir;
    test::TempDir home;
    MediaFixtures::MovieLayout m;
    m.rateNum = 30000;
    m.rateDen = 1001;
    m.seconds = 0.3;
    m.timecode = "01:00:00;00";
    const QString movie = dir.file(QStringLiteral("df.mov"));
    MediaFixtures::writeVideo(movie.toStdString(), m);
    const QString text = dir.file(QStringLiteral("notes.txt"));
    MediaFixtures::writeText(text.toStdString(), "not a movie\n");

    const test::Outcome good = runFacts({movie}, home);
    EXPECT_EQ(good.code, 0) << good.err.toStdString();
    const QStringList lines = good.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << good.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("{\"path\":\"") + movie + u'"')) << lines[0].toStdString();
    for (const char* part : {"\"tcStart\":107892", "\"dropFrame\":true", "\"rate\":\"1001/30000\"", "\"codec\":\"avc1\"",
                             "\"hasVideo\":true", "\"hasAudio\":false"})
        EXPECT_TRUE(lines[0].contains(QLatin1String(part))) << part << " in " << lines[0].toStdString();

    // The bad file comes first: every file is still read, and the exit says one failed.
    const test::Outcome bad = runFacts({text, movie}, home);
    EXPECT_EQ(bad.code, 4);
    const QStringList both = bad.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(both.size(), 2) << bad.out.toStdString();
    EXPECT_EQ(both[0], QStringLiteral("{\"path\":\"") + text + QStringLiteral("\",\"facts\":null}"));
    EXPECT_TRUE(both[1].contains(QLatin1String("\"tcStart\":107892")));

    EXPECT_EQ(runFacts({}, home).code, 1);
    // No library was made.
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("data/index.sqlite"))));
}

}  // namespace
}  // namespace sonark
