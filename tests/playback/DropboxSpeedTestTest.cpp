#include "playback/DropboxSpeedTest.h"

#include "foundation/SettingsStore.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sonark {
namespace dropbox_speed_test_test {

using R = DropboxSpeedTest::Result;

std::vector<R> trials(std::initializer_list<std::pair<int, double>> rates) {
    std::vector<R> list;
    for (auto [conns, mbps] : rates) list.push_back(R{conns, mbps, qint64(mbps * 1'000'000), 1.0});
    return list;
}

TEST(DropboxSpeedTest, BestIsTheFewestConnectionsNearTheTopRate) {
    struct Case {
        const char* what;
        std::vector<R> results;
        std::optional<int> conns;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"8 is below 0.9 x 10, 9.5 is not", trials({{1, 8}, {4, 9.5}, {8, 10}}), 4},
        {"10 is within 0.9 x 11", trials({{1, 10}, {4, 10.5}, {8, 11}}), 1},
        {"worked example", trials({{1, 2.5}, {4, 8.0}, {8, 8.4}}), 4},
        {"equal tops: the fewer connections", trials({{1, 3}, {4, 12}, {8, 12}}), 4},
        {"equal counts: the first in the list", trials({{4, 12}, {4, 11}}), 4},
        {"order does not hide the fewest", trials({{8, 10}, {1, 9.9}}), 1},
        {"nothing arrived", trials({{1, 0}, {4, 0}, {8, 0}}), std::nullopt},
        {"no trials", {}, std::nullopt},
        {"a rate that is no number is never the best", trials({{1, nan}, {4, 5}}), 4},
    };
    for (const Case& c : cases) {
        const std::optional<R> best = DropboxSpeedTest::best(c.results);
        EXPECT_EQ(best ? std::optional(best->conns) : std::nullopt, c.conns) << c.what;
    }
    // The equal-count case keeps the first one's own rate.
    EXPECT_EQ(DropboxSpeedTest::best(trials({{4, 12}, {4, 11}}))->mbps, 12);
}

TEST(DropboxSpeedTest, SavedTestLoadsBackAndNeedsItsDate) {
    MemorySettingsStore settings;
    EXPECT_EQ(loadPlaySpeedTest(settings), std::nullopt);
    // Lanes alone (a half-written or older store) is no test.
    settings.set(DropboxSpeedTest::lanesKey, qint64(4));
    settings.set(DropboxSpeedTest::rateKey, 8.0);
    EXPECT_EQ(loadPlaySpeedTest(settings), std::nullopt);
    // A date of the wrong type is no date either.
    settings.set(DropboxSpeedTest::testedAtKey, QStringLiteral("yesterday"));
    EXPECT_EQ(loadPlaySpeedTest(settings), std::nullopt);

    DropboxSpeedTest::save(settings, 8, 9.5, 1'700'000'000.5);
    EXPECT_EQ(loadPlaySpeedTest(settings), (PlaySpeedTest{8, 9.5, 1'700'000'000.5}));
    // Stored with their types, so they read back the same after a restart.
    EXPECT_TRUE(std::holds_alternative<qint64>(*settings.value(DropboxSpeedTest::lanesKey)));
    EXPECT_TRUE(std::holds_alternative<double>(*settings.value(DropboxSpeedTest::testedAtKey)));

    // A date but no lanes or rate reads them as 0.
    MemorySettingsStore dateOnly;
    dateOnly.set(DropboxSpeedTest::testedAtKey, qint64(100));
    EXPECT_EQ(loadPlaySpeedTest(dateOnly), (PlaySpeedTest{0, 0, 100}));
}

}  // namespace dropbox_speed_test_test
}  // namespace sonark
