/*
 * Checks the texts shown for times, durations, counts and dates, and the lines that say where and
 * how a clip was heard, mostly by comparing whole strings. Dates and counts depend on defaults
 * held for the whole process, Qt's locale and ICU's time zone, so tests that change them must put
 * them back. The lines about moments give positions as clock times and turn a number of windows
 * into an approximate length.
 */
#include "results/DisplayTexts.h"

#include "foundation/Wording.h"
#include "support/QtPrint.h"

#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace sonark;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct SecondsCase {
    double seconds;
    const char* text;
};

// Pins the locale and ICU's time zone so dates read the same on every machine.
struct LocaleAndZone : ::testing::Test {
    void SetUp() override {
        // Must come before the new default is adopted, or the zone to restore would already be
        // UTC.
        previousZone.reset(icu::TimeZone::createDefault());
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }
    void TearDown() override {
        // ICU takes ownership of the zone it adopts, so the pointer has to be released; keeping it
        // would delete the object twice.
        icu::TimeZone::adoptDefault(previousZone.release());
        // The tests choose the locale themselves, and this returns it to the system's for whatever
        // runs next.
        QLocale::setDefault(QLocale::system());
    }
    std::unique_ptr<icu::TimeZone> previousZone;
};

Clip clip(qint64 windows, double clipStart, double trackOffset) {
    Clip c;
    c.videoID = "v";
    c.trackID = "t";
    c.windows = windows;
    c.clipStart = clipStart;
    c.trackOffset = trackOffset;
    return c;
}

Moment moment(double clipStart, qint64 windows) {
    Moment m;
    m.clipStart = clipStart;
    m.windows = windows;
    return m;
}

}  // namespace

TEST(ClockTime, RoundsClampsAndAddsHours) {
    // Seconds are rounded before they are split, halves up, so 59.5 carries into 1:00 and 3599.5
    // into the form with hours. Negative values and NaN give 0:00. Huge values stop at 1e15
    // seconds, which is 277777777777 hours, 46 minutes and 40 seconds.
    const SecondsCase cases[] = {
        {0, "0:00"},        {65.4, "1:05"},          {2.5, "0:03"},       {59.5, "1:00"},     {3599.4, "59:59"},
        {3599.5, "1:00:00"}, {3600, "1:00:00"},      {7325, "2:02:05"},   {36000, "10:00:00"}, {-5, "0:00"},
        {kNaN, "0:00"},      {-kInf, "0:00"},          {kInf, "277777777777:46:40"}, {1e300, "277777777777:46:40"},
    };
    for (const SecondsCase& c : cases) EXPECT_EQ(clockTime(c.seconds), c.text) << c.seconds;
}

TEST(ShortDuration, SecondsMinutesHours) {
    // After rounding to whole seconds, smaller units are cut off, not rounded: 119 is still 1 m.
    // Negative values stay in seconds, with halves rounded away from zero, so -2.5 gives -3 s. The
    // cap is 1e15 seconds in both directions.
    const SecondsCase cases[] = {
        {0, "0 s"},     {59.4, "59 s"},   {59.5, "1 m"},      {60, "1 m"},         {119, "1 m"},
        {3599, "59 m"}, {3600, "1 h 0 m"}, {3660, "1 h 1 m"}, {7200, "2 h 0 m"},   {-2.4, "-2 s"},
        {-2.5, "-3 s"}, {-90, "-90 s"},   {kNaN, "0 s"},      {kInf, "277777777777 h 46 m"},
        {-kInf, "-1000000000000000 s"},
    };
    for (const SecondsCase& c : cases) EXPECT_EQ(shortDuration(c.seconds), c.text) << c.seconds;
}

TEST(Pluralize, CountedNounUnderEnglish) {
    // The comma in 1,234 comes from the default locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Wording::counted(1234, "track"), "1,234 tracks");
    EXPECT_EQ(Wording::counted(1, "video"), "1 video");
    EXPECT_EQ(Wording::counted(2, "video"), "2 videos");
    EXPECT_EQ(Wording::counted(0, "track"), "0 tracks");
    // Only exactly 1 takes the singular; 0 and -1 take the plural.
    EXPECT_EQ(Wording::counted(-1, "track"), "-1 tracks");
    // A plural that is not formed by adding "s" is passed in.
    EXPECT_EQ(Wording::counted(2, "match", QStringLiteral("matches")), "2 matches");
    EXPECT_EQ(Wording::counted(1, "match", QStringLiteral("matches")), "1 match");
    // This test has no fixture to reset the locale for it.
    QLocale::setDefault(QLocale::system());
}

using DateTimeText = LocaleAndZone;

TEST_F(DateTimeText, LocaleDecidesOrderAndMarker) {
    const double at = 1709647620;  // 5 March 2024, 14:07 UTC
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString english = dateTimeText(at);
    // The comma, the "at" and the kind of space before PM vary with the locale data, so the
    // pattern accepts each form.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Mar 5, 2024,? (at )?2:07[ \\x{202F}\\x{00A0}]PM$")).match(english).hasMatch())
        << english.toStdString();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = dateTimeText(at);
    EXPECT_TRUE(german.contains(QStringLiteral("14:07"))) << german.toStdString();
    EXPECT_TRUE(german.contains(QStringLiteral("2024"))) << german.toStdString();
    // Stops at the first letter of the month, so an abbreviated and a full name both pass.
    EXPECT_TRUE(german.startsWith(QStringLiteral("5. M"))) << german.toStdString();
    // Tokyo is nine hours ahead of UTC, so 14:07 becomes 23:07. The zone must therefore be read
    // anew on a later call. The fixture restores the old one.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Tokyo"));
    EXPECT_TRUE(dateTimeText(at).contains(QStringLiteral("23:07"))) << dateTimeText(at).toStdString();
    // Values that are no date need only give some text.
    EXPECT_FALSE(dateTimeText(kNaN).isEmpty());
    EXPECT_FALSE(dateTimeText(kInf).isEmpty());
}

TEST(MomentLine, HeardOrMatchedByYou) {
    // The length is 6 seconds per window plus 6, so 3 windows give 24 s. No windows at all still
    // give 12 s, the same as one.
    EXPECT_EQ(momentLine(clip(3, 65, 30)), "Heard from 1:05 for about 24 s \u00B7 0:30 into the track");
    EXPECT_EQ(momentLine(clip(0, 65, 30)), "Heard from 1:05 for about 12 s \u00B7 0:30 into the track");
    EXPECT_EQ(momentLine(clip(1, 0, 3725)), "Heard from 0:00 for about 12 s \u00B7 1:02:05 into the track");
    Clip mine = clip(0, 65, 0);
    mine.byPerson = true;
    EXPECT_EQ(momentLine(mine), "Matched by you at 1:05 \u00B7 not heard by Sonark yet");
    // Once there are windows, the heard line replaces the one about the person's match, even with
    // byPerson still set.
    mine.windows = 2;
    EXPECT_EQ(momentLine(mine), "Heard from 1:05 for about 18 s \u00B7 0:00 into the track");
}

TEST(PlayedLine, RateKeyLockLoopAndHeld) {
    const auto played = [](double rate, double pitch, qint64 held, bool looped = false) {
        Clip c = clip(4, 10, 20);
        c.playedRate = rate;
        c.playedPitch = pitch;
        c.heldWindows = held;
        c.looped = looped;
        return playedLine(c);
    };
    // The speed changed but the pitch did not, which reads as key lock on; in the next case the
    // pitch moved too, so it is off.
    EXPECT_EQ(played(1.05, 0, 2), QStringLiteral("+5.0% \u00B7 key lock on \u00B7 held 2 more"));
    EXPECT_EQ(played(0.95, 0.05, 0), QStringLiteral("-5.0% \u00B7 key lock off"));
    // A change of 0.3% is too small to mention, and with nothing held there is no line at all.
    EXPECT_EQ(played(1.003, 0, 0), std::nullopt);
    EXPECT_EQ(played(1.003, 0, 1), QStringLiteral("held 1 more"));
    // A rate of 0 means none was measured, so it must not appear as -100%.
    EXPECT_EQ(played(0, 0, 0), std::nullopt);
    EXPECT_EQ(played(0, 0, 3), QStringLiteral("held 3 more"));
    // Without a rate, the loop mark replaces the held count.
    EXPECT_EQ(played(0, 0, 3, true), QStringLiteral("looped"));
    // A measured rate wins over the loop mark.
    EXPECT_EQ(played(1.10, 0, 0, true), QStringLiteral("+10.0% \u00B7 key lock on"));
}

TEST(AlsoHeardLine, OneToFiveMoments) {
    const QList<Moment> all{moment(45, 1), moment(90, 2), moment(130, 0), moment(200, 5), moment(260, 3)};
    EXPECT_EQ(alsoHeardLine({}), std::nullopt);
    // One or two moments carry their lengths; from three on these are dropped. Three are all
    // named, but beyond that only the first two are, and the rest are counted: five moments give 3
    // more places.
    const char* const lines[] = {
        "Also heard at 0:45 for about 12 s",
        "Also heard at 0:45 (about 12 s) and 1:30 (about 18 s)",
        "Also heard at 0:45, 1:30 and 2:10",
        "Also heard at 0:45, 1:30 and 2 more places",
        "Also heard at 0:45, 1:30 and 3 more places",
    };
    for (qsizetype n = 1; n <= 5; ++n) EXPECT_EQ(alsoHeardLine(all.first(n)), QString::fromUtf8(lines[n - 1])) << n;
    // A moment without windows still gets the shortest length, 12 s.
    EXPECT_EQ(alsoHeardLine({moment(130, 0)}), QStringLiteral("Also heard at 2:10 for about 12 s"));
}
