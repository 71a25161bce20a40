/*
 * Checks the figures and sentences shown around iCloud downloads: when progress last grew, when
 * low disk space pauses them, how long they may take, and the question that asks for permission.
 * makeICloudAsk brings most of this together, since its message is made from the estimated bytes,
 * the time text and the free space. The clock, the free space and the download rate are passed in
 * by the tests, so the results are fixed. Tests that compare counts or sizes in text hold the
 * locale to English.
 */
#include "footage/CloudMark.h"
#include "footage/PhotosWords.h"

#include "support/QtPrint.h"

#include "EnglishLocale.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace sonark;

TEST(CloudMark, MovesOnlyWhenTheFractionGrows) {
    double now = 10;
    CloudMark mark([&] { return now; });
    // Creating the mark counts as its first movement, so a download that reports nothing is timed
    // from here.
    EXPECT_EQ(mark.read().at, 10);
    struct Step {
        double at;
        double fraction;
        double markAt;
        double markFraction;
    };
    // A fraction that is lower or merely equal leaves both the time and the value alone. The
    // reports at 12 and 13 therefore change nothing, and 0.5 at 14 is the next growth.
    const Step steps[] = {{11, 0.3, 11, 0.3}, {12, 0.2, 11, 0.3}, {13, 0.3, 11, 0.3}, {14, 0.5, 14, 0.5}};
    for (const Step& step : steps) {
        now = step.at;
        mark.progress(step.fraction);
        EXPECT_EQ(mark.read().at, step.markAt) << step.at;
        EXPECT_EQ(mark.read().fraction, step.markFraction) << step.at;
    }
    now = 20;
    // Counted from the last growth at 14 and not from the last report: 20 - 14 = 6.
    EXPECT_EQ(mark.sinceGrowth(), 6);
}

TEST(CloudDiskGate, PausesBelowAndResumesAbove) {
    // Pauses below 15 GB and resumes from 20 GB, starting unpaused. The gap keeps the gate from
    // switching back and forth around a single limit.
    CloudDiskGate gate{15'000'000'000, 20'000'000'000, false};
    // Between the limits the gate stays as it was, which is why 18 GB appears twice with different
    // results. A missing reading changes nothing either, and exactly 20 GB is enough to resume.
    const std::pair<std::optional<qint64>, bool> readings[] = {
        {16'000'000'000, false}, {std::nullopt, false},   {14'000'000'000, true},  {18'000'000'000, true},
        {std::nullopt, true},    {20'000'000'000, false}, {18'000'000'000, false},
    };
    for (const auto& [reading, paused] : readings) {
        gate.apply(reading);
        EXPECT_EQ(gate.paused, paused) << reading.value_or(-1);
    }
}

TEST(PhotosWords, AboutTimeText) {
    // Both ends are rounded to whole units and joined when they come out equal: 170 s and 180 s
    // are both 3 minutes. 10 s is raised to 1 minute. Each end picks its own unit, so 3000 s stays
    // 50 minutes while 9000 s, two and a half hours, becomes 3 hours.
    const std::tuple<double, double, const char*> cases[] = {
        {7.4, 23.6, "a minute or two"},      {200, 400, "about 3 to 7 minutes"},          {170, 180, "about 3 minutes"},
        {10, 160, "about 1 to 3 minutes"},   {3000, 9000, "about 50 minutes to 3 hours"}, {7200, 7300, "about 2 hours"},
        {6000, 20000, "about 2 to 6 hours"},
    };
    for (const auto& [low, high, text] : cases) EXPECT_EQ(aboutTimeText(low, high), QString::fromUtf8(text)) << low;
}

TEST(PhotosWords, EstimateCountsUnknownLengthsAsThirtySeconds) {
    const PhotosWords::Estimate e = PhotosWords::estimate({0, 60}, 600'000);
    EXPECT_EQ(e.count, 2);
    // The length 0 counts as 30 s, so 30 + 60 = 90 s at 600,000 bytes a second.
    EXPECT_EQ(e.bytes, 54'000'000);
    EXPECT_DOUBLE_EQ(e.lowSeconds, 7.4);
    EXPECT_DOUBLE_EQ(e.highSeconds, 23.6);
    EXPECT_EQ(aboutTimeText(e.lowSeconds, e.highSeconds), QStringLiteral("a minute or two"));
}

TEST(PhotosWords, FitsWithRoomToSpare) {
    EXPECT_TRUE(PhotosWords::fits(50'000'000'000, 70'000'000'000));
    // The room to spare is not a fixed amount: 20 GB over is enough for 50 GB, but 39 GB over is
    // too little for 200 GB, where 40 GB is accepted. Unknown free space counts as fitting.
    EXPECT_FALSE(PhotosWords::fits(200'000'000'000, 239'000'000'000));
    EXPECT_TRUE(PhotosWords::fits(200'000'000'000, 240'000'000'000));
    EXPECT_TRUE(PhotosWords::fits(1'000'000'000'000, std::nullopt));
}

TEST(PhotosWords, TheThreeTitles) {
    const test::EnglishLocale english;
    struct Case {
        int clips;
        qint64 total;
        const char* title;
        const char* opening;
    };
    // The title's form depends on the total as well as on the clips, while "it" or "them" in the
    // message follows the clips alone. The last case shows both: one clip of two has a plural
    // title and a singular message.
    const Case cases[] = {
        {3, 10, "3 of your 10 Photos videos are only in iCloud",
         "This computer keeps them in iCloud to save space. Read them too?"},
        {1, 1, "Your Photos video is only in iCloud", "This computer keeps it in iCloud to save space. Read it too?"},
        {5, 5, "All 5 Photos videos are only in iCloud", "This computer keeps them in iCloud to save space."},
        {1, 2, "1 of your 2 Photos videos are only in iCloud", "This computer keeps it in iCloud"},
    };
    for (const Case& c : cases) {
        // The parentheses matter: they make a list of that many lengths of 60 s, where braces
        // would make a list of two numbers.
        const auto ask =
            PhotosWords::makeICloudAsk(std::vector<double>(size_t(c.clips), 60), c.total, std::nullopt, 600'000);
        EXPECT_EQ(ask.title, QString::fromUtf8(c.title));
        EXPECT_TRUE(ask.message.startsWith(QString::fromUtf8(c.opening))) << ask.message.toStdString();
        EXPECT_EQ(ask.clips, c.clips);
        EXPECT_EQ(ask.total, c.total);
    }
}

TEST(PhotosWords, MessageSaysSizeTimeAndFreeSpace) {
    const test::EnglishLocale english;
    const auto known = PhotosWords::makeICloudAsk({0, 60}, 2, 30'000'000'000, 600'000);
    EXPECT_TRUE(known.fits);
    EXPECT_EQ(
        known.message,
        QStringLiteral("This computer keeps them in iCloud to save space. Read them too? Photos downloads a small "
                       "copy of each: about 54 MB, a minute or two on your connection. This computer has 30 GB "
                       "free.\n\nTip: in Photos \u2192 Settings \u2192 iCloud, choose Optimize Mac Storage so "
                       "Photos can clear the clips it downloads.\n\nRecognition runs on this computer. Sonark "
                       "never uploads your videos or your music."));
    // One clip of 60 s needs 36 MB against 1 MB free, so the message adds the advice to free some
    // space, placed before the tip.
    const auto full = PhotosWords::makeICloudAsk({60}, 1, 1'000'000, 600'000);
    EXPECT_FALSE(full.fits);
    EXPECT_TRUE(full.message.contains(QStringLiteral(
        "This computer has 1 MB free. That is more than it can take with room to spare: free some space first, or keep "
        "to what\u2019s on this computer.\n\nTip:")))
        << full.message.toStdString();
    const auto unknown = PhotosWords::makeICloudAsk({60}, 1, std::nullopt, 600'000);
    EXPECT_TRUE(unknown.fits);
    // With no reading the sentence about free space is left out altogether, and the download still
    // counts as fitting.
    EXPECT_FALSE(unknown.message.contains(QStringLiteral(" free")));
}

TEST(PhotosWords, ICloudSoFar) {
    const test::EnglishLocale english;
    // Without a finished clip there is no text, even though bytes have already arrived.
    EXPECT_EQ(PhotosWords::iCloudSoFar(2'500'000, 0), std::nullopt);
    EXPECT_EQ(PhotosWords::iCloudSoFar(2'500'000, 1), QStringLiteral("2.5 MB from iCloud so far for 1 clip"));
    EXPECT_EQ(PhotosWords::iCloudSoFar(3'000'000'000, 1200), QStringLiteral("3 GB from iCloud so far for 1,200 clips"));
}
