// Ctrl-C during the reading of footage, as a user presses it: the tool leaves
// through the quit path with 130, says how many videos are left, and the next
// scan picks up the rest and ends with every carried track found once.
#include "foundation/SettingsStore.h"
#include "media/testing/FootageFixture.h"
#include "tool/ToolProcess.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <ctime>

#include <sys/time.h>

namespace sonark {
namespace {

// Six videos of a minute or more, two of them carrying the track T after
// other music; one lane, so the scan is still reading when the stop comes (a
// scan's progress is polled four times a second, and an idle machine read six
// clips of 15 to 45 s before the first poll). The videos are dated
// a minute back, as videos no longer being copied: the listing reads them at
// once rather than waiting for them to settle.
class StoppedReading : public test::Tool {
protected:
    void SetUp() override {
        QDir().mkpath(tracks());
        QDir().mkpath(footage());
        QDir().mkpath(data());
        test::MediaFixtures::writeAudio((tracks() + "/T.wav").toStdString(), test::analysisSound(test::fixtureTrack()),
                                        test::MediaFixtures::Kind::wav);
        const time_t minuteAgo = ::time(nullptr) - 60;
        const timeval aMinuteAgo[2] = {{minuteAgo, 0}, {minuteAgo, 0}};
        for (int i = 1; i <= 6; ++i) {
            std::vector<float> sound = test::render(test::makeSong(std::uint64_t(100 + i), 60));
            if (i == 2 || i == 5) {
                const std::vector<float> t = test::excerpt(test::fixtureTrack(), 5, 30);
                sound.insert(sound.end(), t.begin(), t.end());
            }
            const std::string movie = footage().toStdString() + "/v" + std::to_string(i) + ".mp4";
            test::MediaFixtures::writeMovie(movie, double(sound.size()) / test::kRate, {test::analysisSound(sound)});
            ASSERT_EQ(::utimes(movie.c_str(), aMinuteAgo), 0);
        }
        // A library named with -dataDir keeps its settings in its data folder.
        FileSettingsStore(data() + QStringLiteral("/settings.json")).set(QStringLiteral("scanLanes"), qint64(1));
    }

    QString tracks() const { return dir.file(QStringLiteral("tracks")); }
    QString footage() const { return dir.file(QStringLiteral("footage")); }
};

TEST_F(StoppedReading, CtrlCLeavesWith130AndTheNextScanReadsTheRest) {
    const test::Outcome imported = tool({QStringLiteral("add-tracks"), tracks()});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();

    // add-footage as a user runs it; standard error is a pipe, so the
    // progress comes as plain lines, the first once reading begins.
    QProcess adding;
    adding.setProcessEnvironment(environment());
    adding.setStandardInputFile(QProcess::nullDevice());
    // Waits are for standard error, where the progress comes.
    adding.setReadChannel(QProcess::StandardError);
    adding.start(QStringLiteral(SONARK_TOOL), {QStringLiteral("-dataDir"), data(), QStringLiteral("add-footage"), footage()});
    static const QRegularExpression reading(QStringLiteral("^progress: scan: \\d+ of 6 videos"),
                                            QRegularExpression::MultilineOption);
    QString said;
    while (!reading.match(said).hasMatch() && adding.waitForReadyRead(120'000))
        said += QString::fromUtf8(adding.readAllStandardError());
    ASSERT_TRUE(reading.match(said).hasMatch()) << said.toStdString();
    ::kill(pid_t(adding.processId()), SIGINT);
    ASSERT_TRUE(adding.waitForFinished(120'000));
    said += QString::fromUtf8(adding.readAllStandardError());
    const QString out = QString::fromUtf8(adding.readAllStandardOutput());
    EXPECT_EQ(adding.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(adding.exitCode(), 130) << out.toStdString() << said.toStdString();

    static const QRegularExpression leftLine(QStringLiteral("^Stopped\\. (\\d+) videos? left for next time\\.$"),
                                             QRegularExpression::MultilineOption);
    const QRegularExpressionMatch left = leftLine.match(out);
    ASSERT_TRUE(left.hasMatch()) << out.toStdString();
    const int leftCount = left.captured(1).toInt();
    EXPECT_GE(leftCount, 1);
    EXPECT_LE(leftCount, 6);

    const test::Outcome rest = tool({QStringLiteral("scan")});
    EXPECT_EQ(rest.code, 0) << rest.err.toStdString();
    EXPECT_TRUE(rest.err.contains(QStringLiteral("notice: Picking up the last scan: %1 video").arg(leftCount)))
        << rest.err.toStdString();
    static const QRegularExpression endLine(QStringLiteral("^Read \\d+ videos? in .+\\.$"));
    EXPECT_TRUE(endLine.match(rest.out.trimmed().section(u'\n', -1)).hasMatch()) << rest.out.toStdString();

    const test::Outcome status = tool({QStringLiteral("status")});
    EXPECT_TRUE(status.out.contains(QStringLiteral("\nwaiting: 0\n"))) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains(QStringLiteral("\nread: 6\n"))) << status.out.toStdString();

    const test::Outcome finds = tool({QStringLiteral("finds"), QStringLiteral("--json")});
    ASSERT_EQ(finds.code, 0) << finds.err.toStdString();
    QStringList videos;
    for (const QString& line : finds.out.split(u'\n', Qt::SkipEmptyParts))
        videos << QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("video")).toString().section(u'/', -1);
    videos.sort();
    EXPECT_EQ(videos, (QStringList{QStringLiteral("v2.mp4"), QStringLiteral("v5.mp4")})) << finds.out.toStdString();
}

}  // namespace
}  // namespace sonark
