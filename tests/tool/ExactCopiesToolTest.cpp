// Exact copies run as a user runs them, each command a process of its own: a
// movie that carries a catalog track and a byte-identical copy of it in a
// subfolder are one recording, so the finds list the find once, at the
// shorter path.
#include "media/testing/FootageFixture.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace sonark {
namespace {

class ExactCopiesTool : public test::Tool {
protected:
    void SetUp() override {
        QDir().mkpath(tracks());
        QDir().mkpath(footage() + QStringLiteral("/copies"));
        test::MediaFixtures::writeAudio((tracks() + "/T.wav").toStdString(), test::analysisSound(test::fixtureTrack()),
                                        test::MediaFixtures::Kind::wav);
        std::vector<float> heard = test::render(test::makeSong(11, 6));
        const std::vector<float> played = test::fixtureTrack();
        heard.insert(heard.end(), played.begin(), played.end());
        test::MediaFixtures::writeMovie((footage() + "/gig.mp4").toStdString(), 51, {test::analysisSound(heard)});
        ASSERT_TRUE(QFile::copy(footage() + "/gig.mp4", footage() + "/copies/gig.mp4"));
    }

    QString tracks() const { return dir.file(QStringLiteral("tracks")); }
    QString footage() const { return dir.file(QStringLiteral("footage")); }
};

TEST_F(ExactCopiesTool, AByteIdenticalCopyIsListedOnceAtTheShorterPath) {
    const test::Outcome imported = tool({QStringLiteral("add-tracks"), tracks()});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    const test::Outcome added = tool({QStringLiteral("add-footage"), footage()});
    ASSERT_EQ(added.code, 0) << added.out.toStdString() << added.err.toStdString();

    const test::Outcome finds = tool({QStringLiteral("finds"), QStringLiteral("--json")});
    ASSERT_EQ(finds.code, 0) << finds.err.toStdString();
    const QStringList lines = finds.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << finds.out.toStdString();
    const QJsonObject find = QJsonDocument::fromJson(lines.front().toUtf8()).object();
    EXPECT_EQ(find.value(QStringLiteral("video")).toString(), footage() + QStringLiteral("/gig.mp4"));
    EXPECT_EQ(find.value(QStringLiteral("track")).toString(), QStringLiteral("T"));
}

}  // namespace
}  // namespace sonark
