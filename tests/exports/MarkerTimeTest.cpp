/*
 * Checks the frame arithmetic under the marker exports: seconds to frames, frames to FCPXML times,
 * and frames to timecode with and without drop frame. Tables pin the edges, such as negative,
 * endless and huge input, and a long sweep compares the timecodes with FFmpeg's. Exports round and
 * count with these functions, so an error of one frame here would move markers there.
 */
#include "exports/MarkerExport.h"
#include "exports/MarkerTestValues.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <limits>

namespace sonark {
namespace {

using MarkerExport::FrameRate;
using namespace markertest;

// A rate is given as the length of one frame: 1001/24000 s here, which is 23.976 frames a second.
constexpr FrameRate r23976{1001, 24000};
constexpr FrameRate r30{100, 3000};
constexpr FrameRate r5994{1001, 60000};

TEST(MarkerTime, RateTextsAndFrames) {
    EXPECT_EQ(r23976.description(), "23.976");
    EXPECT_EQ(r5994.description(), "59.94");
    EXPECT_EQ(r25.description(), "25");
    EXPECT_EQ((FrameRate{1001, 120000}).description(), "119.88");
    EXPECT_EQ(r2997.description(), "29.97");
    EXPECT_EQ(r30.description(), "30");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        FrameRate rate;
        double seconds;
        qint64 frames;
    };
    // A huge finite time is cut to maxFrames, but infinity and NaN give 0, as negative times do.
    const Case cases[] = {
        {r2997, 10, 300},  // 299.7 rounded
        {r2997, -1, 0},
        {r2997, nan, 0},
        {r25, 0.02, 1},    // half a frame rounds up, away from zero
        {r25, 1e300, MarkerExport::maxFrames},
        {r25, std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rate.frames(c.seconds), c.frames) << c.seconds;
}

TEST(MarkerTime, FcpTimeTexts) {
    EXPECT_EQ(MarkerExport::fcpTime(0, r25), "0s");
    // The time is frames × 100 over 2500, left as it is rather than shortened to 1/25s.
    EXPECT_EQ(MarkerExport::fcpTime(1, r25), "100/2500s");
    EXPECT_EQ(MarkerExport::fcpTime(1, r2997), "1001/30000s");
    EXPECT_EQ(MarkerExport::fcpTime(30, r30), "3000/3000s");  // never reduced
}

TEST(MarkerTime, TimecodesAndHourStarts) {
    struct Case {
        qint64 frame;
        FrameRate rate;
        bool drop;
        const char* text;
    };
    // Drop frame skips two numbers each minute except every tenth, so ten minutes are 18000 - 18 =
    // 17982 frames and frame 1800 already reads ;02. Negative frames read as zero, and a full 24
    // hours wraps to zero.
    const Case cases[] = {
        {17982, r2997, true, "00:10:00;00"},
        {1800, r2997, true, "00:01:00;02"},
        {1799, r2997, true, "00:00:59;29"},
        {-5, r25, false, "00:00:00:00"},
        {24 * 3600 * 25, r25, false, "00:00:00:00"},
        {90000, r25, false, "01:00:00:00"},
        {107892, r2997, true, "01:00:00;00"},
        {215784, r5994, true, "01:00:00;00"},
        {108000, r2997, false, "01:00:00:00"},
        {86400, r23976, true, "01:00:00:00"},  // 23.976 never counts drop frame
        {std::numeric_limits<qint64>::max(), r25, false, "20:55:04:24"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkerExport::timecode(c.frame, c.rate, c.drop), QLatin1String(c.text)) << c.frame;

    EXPECT_EQ(MarkerExport::hourStart(r2997, true), 107892);
    EXPECT_EQ(MarkerExport::hourStart(r5994, true), 215784);
    EXPECT_EQ(MarkerExport::hourStart(r2997, false), 108000);
    // Asking for drop frame has no effect at 23.976 or 25, so their hours are the plain 24 × 3600
    // and 25 × 3600.
    EXPECT_EQ(MarkerExport::hourStart(r23976, true), 86400);
    EXPECT_EQ(MarkerExport::hourStart(r25, true), 90000);
    EXPECT_FALSE(r23976.countsDrop(true));
    EXPECT_FALSE(r25.countsDrop(true));
    EXPECT_TRUE(r5994.countsDrop(true));
}

// Every frame of 25 hours, so the wrap at 24 h is crossed too, reads as the
// reference library writes it.
TEST(MarkerTime, EveryFrameOfTwentyFiveHoursAgreesWithFFmpeg) {
    struct Case {
        FrameRate rate;
        bool drop;
    };
    const Case cases[] = {{r2997, true}, {r5994, true}, {r2997, false}, {r23976, false}, {r25, false}};
    for (const Case& c : cases) {
        AVTimecode reference;
        const int flags = AV_TIMECODE_FLAG_24HOURSMAX | (c.drop ? AV_TIMECODE_FLAG_DROPFRAME : 0);
        // AVRational wants frames a second, 30000/1001, while FrameRate holds the frame's length,
        // 1001/30000, so the two parts change places.
        ASSERT_EQ(av_timecode_init(&reference, AVRational{int(c.rate.den), int(c.rate.num)}, flags, 0, nullptr), 0);
        // 25 hours of real time: the frames a drop-frame count names in that time.
        const qint64 frames = c.rate.frames(25.0 * 3600.0);
        char expected[AV_TIMECODE_STR_SIZE];
        qint64 mismatches = 0;
        // Stops after five mismatches, since a wrong formula could otherwise report millions of
        // frames.
        for (qint64 f = 0; f < frames && mismatches < 5; ++f) {
            av_timecode_make_string(&reference, expected, int(f));
            const QString ours = MarkerExport::timecode(f, c.rate, c.drop);
            if (ours != QLatin1String(expected)) {
                ++mismatches;
                ADD_FAILURE() << c.rate.description().toStdString() << " frame " << f << ": " << ours.toStdString()
                              << " vs " << expected;
            }
        }
    }
}

}  // namespace
}  // namespace sonark
