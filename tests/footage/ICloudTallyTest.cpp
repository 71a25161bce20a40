/*
 * Checks a tally that counts clips, bytes and seconds for ids it was told to expect, and turns
 * them into a rate. An id leaves the expected set once it is recorded, so a second record of it
 * adds nothing. Totals and the ids still expected live in a settings store, from which a new tally
 * starts. Saves may lag behind the calls, so a test flushes the tally or lets it end before
 * looking at what was saved.
 */
#include "footage/ICloudTally.h"
#include "foundation/SettingsStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace sonark;

TEST(ICloudTally, CountsOnlyExpectedClips) {
    auto settings = std::make_shared<MemorySettingsStore>();
    ICloudTally tally(settings);
    tally.record(QStringLiteral("A"), 1000, 10);
    tally.flush();
    EXPECT_EQ(tally.totals(), ICloudTally::Totals{});
    // Nothing was saved for the unexpected clip.
    EXPECT_FALSE(settings->contains(ICloudTally::bytesKey));
    EXPECT_FALSE(settings->contains(ICloudTally::expectedKey));

    tally.expect({QStringLiteral("A"), QStringLiteral("B")});
    tally.record(QStringLiteral("A"), 5'000'000, 12.5);
    tally.record(QStringLiteral("A"), 5'000'000, 12.5);  // counted once
    tally.record(QStringLiteral("B"), -3, -1);           // negative facts add nothing
    tally.flush();
    // B counts as a clip although its negative size and seconds were dropped, hence two clips but
    // 12.5 seconds.
    EXPECT_EQ(tally.totals(), (ICloudTally::Totals{5'000'000, 2, 12.5}));
    EXPECT_TRUE(tally.expected().isEmpty());
}

TEST(ICloudTally, ReadsBackFromAFileStore) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("settings.json"));
    {
        ICloudTally tally(std::make_shared<FileSettingsStore>(path));
        tally.expect({QStringLiteral("A"), QStringLiteral("B/1"), QStringLiteral("C")});
        tally.record(QStringLiteral("A"), 7'000'000, 30.5);
    }  // the tally's end waits for its saves
    auto store = std::make_shared<FileSettingsStore>(path);
    ICloudTally again(store);
    EXPECT_EQ(again.totals(), (ICloudTally::Totals{7'000'000, 1, 30.5}));
    EXPECT_EQ(again.expected(), (QSet<QString>{QStringLiteral("B/1"), QStringLiteral("C")}));
    // Types survive: the seconds are a double even when whole.
    EXPECT_TRUE(std::holds_alternative<double>(*store->value(ICloudTally::secondsKey)));
    EXPECT_TRUE(std::holds_alternative<qint64>(*store->value(ICloudTally::clipsKey)));
}

TEST(ICloudTally, RateNeedsTwentyClips) {
    auto settings = std::make_shared<MemorySettingsStore>();
    settings->set(ICloudTally::bytesKey, qint64(19 * 1'000'000));
    settings->set(ICloudTally::clipsKey, qint64(19));
    settings->set(ICloudTally::secondsKey, 19.0);
    // Under twenty clips the rate is the fixed 600'000, whatever the totals say.
    EXPECT_EQ(ICloudTally(settings).rate(), 600'000);
    settings->set(ICloudTally::clipsKey, qint64(20));
    // With twenty clips the totals decide: 19'000'000 bytes over 19 seconds give 1'000'000.
    EXPECT_EQ(ICloudTally(settings).rate(), 1'000'000);
    // Zero seconds cannot be divided by, so the fixed rate comes back even with enough clips.
    settings->set(ICloudTally::secondsKey, 0.0);
    EXPECT_EQ(ICloudTally(settings).rate(), 600'000);
}

TEST(ICloudTally, UnreadableExpectedListCountsAsNone) {
    auto settings = std::make_shared<MemorySettingsStore>();
    // The third text is a readable list with one entry that is not a string: that entry is skipped
    // and "A" is kept.
    for (const QString& text :
         {QStringLiteral("not json"), QStringLiteral("{\"a\":1}"), QStringLiteral("[1, \"A\"]")}) {
        settings->set(ICloudTally::expectedKey, text);
        ICloudTally tally(settings);
        EXPECT_EQ(tally.expected(), text.contains(u'A') ? QSet<QString>{QStringLiteral("A")} : QSet<QString>{})
            << text.toStdString();
    }
}
