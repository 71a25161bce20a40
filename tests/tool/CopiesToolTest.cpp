// Near copies run as a user runs them, each command a process of its own: an
// original, its messenger copy and a stranger that plays the same song, read
// by a scan; `copies --find` folds the copy under the original and leaves the
// stranger alone.
#include "media/testing/DrawnMovies.h"
#include "media/testing/FootageFixture.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QRegularExpression>

namespace sonark {
namespace {

using test::MediaFixtures;

// The journal's last line of the event, or empty.
QString lastLine(const QString& journal, const QString& event) {
    QString found;
    for (const QString& line : journal.split(u'\n'))
        if (line.contains(u' ' + event + u' ')) found = line;
    return found;
}

class CopiesTool : public test::Tool {
protected:
    QString tracks() const { return dir.file(QStringLiteral("tracks")); }
    QString footage() const { return dir.file(QStringLiteral("footage")); }

    // A movie of `lead` seconds of other music, then the track T, less `cut`
    // seconds at its end; the bars drawn show each frame's number, so two
    // movies show the same picture only at the same time.
    // With `ownFootage`, the picture is footage of its own (a checkerboard
    // that turns every 5 s) in place of the numbered bars: numbers a
    // few seconds apart differ in a few bars only, too alike to tell a
    // stranger from a copy once the sound lines up.
    void movie(const QString& name, int width, int height, std::uint64_t leadSong, double lead, double cut,
               bool camera, bool ownFootage = false) {
        std::vector<float> sound = test::render(test::makeSong(leadSong, lead));
        const std::vector<float> played = test::fixtureTrack();
        sound.insert(sound.end(), played.begin(), played.end());
        sound.resize(sound.size() - std::size_t(cut * test::kRate));
        MediaFixtures::MovieLayout m;
        m.width = width;
        m.height = height;
        m.rateNum = 10;
        m.gop = 10;
        m.container = "mp4";
        m.seconds = double(sound.size()) / test::kRate;
        m.sound = test::analysisSound(std::move(sound));
        if (camera) m.tags = {{"make", "Apple"}, {"model", "iPhone 13"}};
        const std::string path = (footage() + u'/' + name).toStdString();
        if (!ownFootage) {
            MediaFixtures::writeVideo(path, m);
            return;
        }
        test::writeDrawnVideo(path, m, [](int n, std::uint8_t* luma, int stride, int w, int h) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    luma[y * stride + x] = (x * 9 / w + y * 5 / h + n / 50) % 2 ? 220 : 30;
        });
    }
};

TEST_F(CopiesTool, FindFoldsAMessengerCopyUnderItsOriginal) {
    QDir().mkpath(tracks());
    QDir().mkpath(footage());
    MediaFixtures::writeAudio((tracks() + "/T.wav").toStdString(), test::analysisSound(test::fixtureTrack()),
                              MediaFixtures::Kind::wav);
    movie(QStringLiteral("IMG_1234.mp4"), 960, 540, 11, 6, 0, true);
    movie(QStringLiteral("VID-20240305-WA0001.mp4"), 848, 480, 11, 6, 2.4, false);
    movie(QStringLiteral("stranger.mp4"), 960, 540, 23, 14, 0, true, true);

    const test::Outcome imported = tool({QStringLiteral("add-tracks"), tracks()});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    const test::Outcome added = tool({QStringLiteral("add-footage"), footage()});
    ASSERT_EQ(added.code, 0) << added.out.toStdString() << added.err.toStdString();

    const test::Outcome found = tool({QStringLiteral("copies"), QStringLiteral("--find")});
    ASSERT_EQ(found.code, 0) << found.out.toStdString() << found.err.toStdString();
    const QString facts = lastLine(journal(), QStringLiteral("copies.facts"));
    EXPECT_TRUE(facts.contains(QStringLiteral(" videos=3"))) << journal().toStdString();

    const QString suggested = lastLine(journal(), QStringLiteral("copies.suggested"));
    for (const char* field : {" copies=1", " groups=1", " clips=2"})
        EXPECT_TRUE(suggested.contains(QLatin1String(field))) << field << " in " << suggested.toStdString();

    const QStringList lines = found.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << found.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("group "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("  open  2 clips, one piece of footage"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("  keeper  "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("  Original  "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(footage() + QStringLiteral("/IMG_1234.mp4"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("  WhatsApp copy  "))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("848×480"))) << lines[2].toStdString();

    // Listing again reads what the pass stored and runs no second pass.
    const qsizetype passes = journal().count(QStringLiteral(" copies.suggested "));
    const test::Outcome listed = tool({QStringLiteral("copies")});
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, found.out);
    EXPECT_EQ(journal().count(QStringLiteral(" copies.suggested ")), passes);
}

TEST_F(CopiesTool, HelpBadUseAndAnEmptyLibrary) {
    struct Case {
        QStringList args;
        int code;
        const char* out;  // a line standard output starts with, or holds
        const char* err;
    };
    const Case cases[] = {
        {{"copies", "--help"}, 0, "usage: sonark-tool copies [--find]", ""},
        {{"copies", "--finds"}, 1, "", "unknown argument --finds"},
        {{"copies", "--find", "--find"}, 1, "", "unknown argument --find"},
        {{"copies"}, 0, "No copies to look at.", ""},
        {{"copies", "--find"}, 0, "No copies to look at.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const test::Outcome run = tool(c.args);
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QLatin1String(c.out))) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.err))) << run.err.toStdString();
    }
    // Nothing read, nothing compared: no line for either step.
    EXPECT_TRUE(lastLine(journal(), QStringLiteral("copies.facts")).isEmpty());
    EXPECT_TRUE(lastLine(journal(), QStringLiteral("copies.suggested")).isEmpty());
}

}  // namespace
}  // namespace sonark
