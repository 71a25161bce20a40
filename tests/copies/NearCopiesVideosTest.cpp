/*
 * Checks how finds become videos and how videos turn into text. The build tests pass finds and
 * rows through buildVideos and read the resulting map by video id. The others fill a Video by hand
 * and compare its key or its line of text, with a fixed US English locale so that the machine's
 * settings cannot change the wording.
 */
#include "copies/NearCopiesVideos.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace sonark::NearCopies {
namespace {

Clip find(QString video, QString track, double clipStart, double trackOffset, double rate) {
    Clip c;
    c.videoID = std::move(video);
    c.trackID = std::move(track);
    c.fileName = c.videoID + QStringLiteral(".mov");
    c.clipStart = clipStart;
    c.trackOffset = trackOffset;
    c.playedRate = rate;
    return c;
}

TEST(NearCopiesBuildVideos, ZeroIsWhereTheTrackStartsInTheVideo) {
    struct Case {
        double rate;
        double zero;
    };
    // At rate 1.25, 30 s of track take 30 / 1.25 = 24 s of video, so zero is 100 − 24 = 76. Rates
    // of 0 and −1 count as 1: 100 − 30 = 70.
    for (const Case& c : {Case{0, 70}, Case{1.25, 76}, Case{-1, 70}}) {
        SCOPED_TRACE(c.rate);
        const auto videos = buildVideos({find("v", "t", 100, 30, c.rate)}, {{"v", {}}});
        ASSERT_EQ(videos.size(), 1u);
        EXPECT_DOUBLE_EQ(videos.at("v").zero.value("t"), c.zero);
    }
}

TEST(NearCopiesBuildVideos, OneVideoPerRowedVideoFromItsFirstFind) {
    IndexCopies::CopyRow row;
    row.quickKey = "q1";
    row.recording = "r-1";
    row.facts.width = 1920;
    Clip first = find("v", "t1", 10, 0, 1);
    first.duration = 60;
    Clip second = find("v", "t2", 20, 5, 1);
    second.duration = 99;
    // "hidden" has a find but no row, so it must yield no video.
    const auto videos = buildVideos({first, second, find("hidden", "t1", 1, 0, 1)}, {{"v", row}});
    ASSERT_EQ(videos.size(), 1u);
    const Video& v = videos.at("v");
    EXPECT_EQ(v.clip, first);
    EXPECT_EQ(v.duration, 60);
    EXPECT_EQ(v.contentKey, "q1");
    EXPECT_EQ(v.recording, "r-1");
    EXPECT_EQ(v.facts.width, 1920);
    // The second find adds its own zero, 20 − 5 = 15, though clip and duration stay those of the
    // first.
    EXPECT_EQ(v.zero, (QHash<QString, double>{{"t1", 10}, {"t2", 15}}));
}

// The fields are filled from the weakest to the strongest on one video, so each key must override
// the one before.
TEST(NearCopiesVideo, PairKeyPrefersContentKeyThenCloudThenId) {
    Video v;
    v.id = "abc";
    EXPECT_EQ(v.pairKey(), "id:abc");
    v.cloudID = "A1";
    EXPECT_EQ(v.pairKey(), "cloud:A1");
    v.contentKey = "k";
    EXPECT_EQ(v.pairKey(), "key:k");
}

TEST(NearCopiesTexts, FoldedLineAndSummary) {
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // The kinds go in with the screen recording first, yet the original is named first: the line
    // has its own order, not the caller's.
    EXPECT_EQ(foldedLine({Kind::screen, Kind::original}, en), "2 copies folded: Original · screen recording");
    EXPECT_EQ(foldedLine({Kind::copy}, en), "1 copy folded: Copy");
    EXPECT_EQ(foldedLine({Kind::whatsApp, Kind::copy}, en), "2 copies folded: Copy · WhatsApp copy");
    EXPECT_EQ(foldedLine({}, en), "");
    EXPECT_EQ(summary(1, 1, en), "1 clip looks like a copy of 1 other");
    EXPECT_EQ(summary(3, 5, en), "3 clips look like copies of 5 others");
    EXPECT_EQ(summary(1200, 1, en), "1,200 clips look like copies of 1 other");
}

TEST(NearCopiesTexts, FactsLineNamesSizeDateAndPlace) {
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    Video v;
    v.facts.width = 1920;
    v.facts.height = 1080;
    v.size = 48'200'000;
    v.created = double(QDateTime(QDate(2024, 3, 5), QTime(12, 0)).toSecsSinceEpoch());
    EXPECT_EQ(factsLine(v, en), "1920×1080 · 48.2 MB · 5 Mar 2024 · Folder");

    // A width of 0 drops the dimensions even though the height is still 1080.
    v.facts.width = 0;
    v.size = 3'000'000;
    v.sourceKind = SourceRow::Kind::dropboxLink;
    EXPECT_EQ(factsLine(v, en), "3 MB · 5 Mar 2024 · Dropbox");
    v.size = 0;
    v.sourceKind = SourceRow::Kind::photos;
    EXPECT_EQ(factsLine(v, en), "5 Mar 2024 · Photos");
}

}  // namespace
}  // namespace sonark::NearCopies
