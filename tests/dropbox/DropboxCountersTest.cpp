// The daily trouble counters: a period opens with its first count, is
// reported once a day old, and survives only as an object of integers.

#include "dropbox/ClientTestKit.h"

#include <thread>

namespace sonark::test::counters_test {

using db::Counter;

// The returned function holds a pointer to this object, so the object must outlive every use of
// the function and must not be moved.
struct Recorded {
    std::vector<std::pair<QString, QVariantMap>> lines;
    db::DropboxClient::JournalFunction to() {
        return [this](const QString& e, const QVariantMap& f) { lines.emplace_back(e, f); };
    }
};

TEST(DropboxCounters, ReportedOnceWhenADayOld) {
    MemorySettingsStore settings;
    Recorded journal;
    const double t0 = 1.75e9;
    {
        // The calls to count() are made under the counters' lock. The block ends it before
        // reportCounters, which is called without it.
        std::lock_guard guard(db::countersLock());
        db::count(Counter::rateLimited, settings, t0);
        db::count(Counter::rateLimited, settings, t0 + 10);
        db::count(Counter::http5xx, settings, t0 + 20);
    }
    EXPECT_DOUBLE_EQ(settings.doubleValue("dropboxCountsSince"), t0);  // later counts leave it

    // One second short of a day: nothing is reported, and the counts stay in place to go on
    // growing.
    EXPECT_EQ(db::DropboxClient::reportCounters(t0 + 86399, settings, journal.to()), std::nullopt);
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_EQ(db::readCounts(settings).value("rateLimited"), 2);

    const auto counts = db::DropboxClient::reportCounters(t0 + 86400, settings, journal.to());
    ASSERT_TRUE(counts);
    // The returned counts hold just what was counted, while the journal line below also spells out
    // refreshFailed as 0.
    EXPECT_EQ(*counts, (db::Counts{{"rateLimited", 2}, {"http5xx", 1}}));
    ASSERT_EQ(journal.lines.size(), 1u);
    EXPECT_EQ(journal.lines[0].first, "dropbox.counters");
    EXPECT_EQ(journal.lines[0].second,
              (QVariantMap{{"refreshFailed", qint64(0)}, {"rateLimited", qint64(2)}, {"http5xx", qint64(1)}}));
    // Both settings go with the report. That is why a call one second later finds nothing to
    // report, and why the next count sets a new start time.
    EXPECT_FALSE(settings.contains("dropboxCounts"));
    EXPECT_FALSE(settings.contains("dropboxCountsSince"));
    EXPECT_EQ(db::DropboxClient::reportCounters(t0 + 86401, settings, journal.to()), std::nullopt);
    EXPECT_EQ(journal.lines.size(), 1u);

    // The next count opens a new period.
    {
        std::lock_guard guard(db::countersLock());
        db::count(Counter::refreshFailed, settings, t0 + 90000);
    }
    EXPECT_DOUBLE_EQ(settings.doubleValue("dropboxCountsSince"), t0 + 90000);
}

TEST(DropboxCounters, AnythingButAnObjectOfIntegersReadsEmpty) {
    // One bad value spoils the whole object: in the fraction case the sound http5xx of 1 is
    // dropped along with the 2.5.
    const std::vector<std::pair<const char*, SettingValue>> cases{
        {"a text count", QStringLiteral(R"({"rateLimited":"3"})")},
        {"a fraction", QStringLiteral(R"({"rateLimited":2.5,"http5xx":1})")},
        {"a list", QStringLiteral("[1,2]")},
        {"not JSON", QStringLiteral("rateLimited=3")},
        {"a number setting", qint64(3)},
    };
    for (const auto& [what, stored] : cases) {
        SCOPED_TRACE(what);
        MemorySettingsStore settings;
        settings.set("dropboxCounts", stored);
        EXPECT_TRUE(db::readCounts(settings).isEmpty());
        std::lock_guard guard(db::countersLock());
        // Counting on top of an unreadable setting starts over at 1 and replaces it, so damaged
        // text does not block the counters for good.
        db::count(Counter::rateLimited, settings, 1.75e9);
        EXPECT_EQ(db::readCounts(settings), (db::Counts{{"rateLimited", 1}}));
    }
    MemorySettingsStore kept;
    // A name that no Counter shown here uses is still an integer, so it is kept: rateLimited goes
    // from 3 to 4 and other stays at 7.
    kept.set("dropboxCounts", QStringLiteral(R"({"rateLimited":3,"other":7})"));
    std::lock_guard guard(db::countersLock());
    db::count(Counter::rateLimited, kept, 1.75e9);
    EXPECT_EQ(db::readCounts(kept), (db::Counts{{"rateLimited", 4}, {"other", 7}}));
}

TEST(DropboxCounters, CountsFromManyThreadsAllLand) {
    ClientKit kit;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Odd threads count http5xx and even ones refreshFailed, so four threads of 1000 give
            // 4000 each. A read and write back without a common lock would lose some of them.
            for (int i = 0; i < 1000; ++i) kit.client->countTrouble(t % 2 ? Counter::http5xx : Counter::refreshFailed);
        });
    for (std::thread& t : threads) t.join();
    const db::Counts counts = db::readCounts(*kit.settings);
    EXPECT_EQ(counts.value("http5xx") + counts.value("refreshFailed"), 8000);
    EXPECT_EQ(counts.value("http5xx"), 4000);
    // Nothing moves the kit's clock, so the start time equals the present wall time whichever
    // thread counted first.
    EXPECT_DOUBLE_EQ(kit.settings->doubleValue("dropboxCountsSince"), kit.clock->wall());
}

}  // namespace sonark::test::counters_test
