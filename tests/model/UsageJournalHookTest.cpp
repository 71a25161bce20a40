// Journal lines reaching the usage store through the journal's hook: routed
// on the writing threads, recorded on the main thread in each line's order.

#include "AnalyticsKit.h"

#include "diagnostics/UsageBridge.h"
#include "model/diagnostics/UsageJournalHook.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace sonark {
namespace {

QStringList usageHookNames(const Analytics& analytics) {
    QStringList names;
    for (const usage::Event& e : analytics.queue()) names.append(e.name);
    return names;
}

TEST(UsageJournalHook, LinesFromManyThreadsArriveWholeAndInOrder) {
    test::AnalyticsKit kit;
    auto analytics = kit.make();
    analytics->setConsent(true);
    analytics->replaceQueue({});  // the consent's own event
    // The hook gets the addresses of both, so they must outlive it.
    usage::Tally tally;
    usage::Paced paced;
    const JournalHook hook = usageJournalHook(analytics.get(), kit.clock, &tally, &paced);

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Eight threads times five lines make 40 reads of 1,000,000 bytes, hence the count of
            // 40 and the 40 MB expected below; a lost update would show there.
            for (int i = 0; i < 5; ++i) {
                hook(QStringLiteral("dropbox.read"), {{QStringLiteral("bytes"), 1'000'000}});
                hook(QStringLiteral("scan.fetchRetry"), {{QStringLiteral("videos"), 1}});
            }
        });
    // Joined before the queue is read, since the threads hold the hook by reference and may still
    // be writing.
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(analytics->queue().isEmpty()) << "nothing leaves before the scan ends";

    hook(QStringLiteral("scan.end"), {{QStringLiteral("stopped"), true}});
    hook(QStringLiteral("release.decision"), {{QStringLiteral("tracks"), 2}});
    EXPECT_TRUE(analytics->queue().isEmpty()) << "recorded on the main thread, later";
    QCoreApplication::sendPostedEvents();
    // The scan.end line with stopped set is recorded as scan.stop, and it lets out the tallied
    // reads as one event ahead of the later decision. The fetch retries add no event to this list.
    ASSERT_EQ(usageHookNames(*analytics), (QStringList{"scan.stop", "dropbox.read", "release.decision"}));
    const usage::Event& reads = analytics->queue()[1];
    EXPECT_EQ(reads.props.value("count"), usage::Value::integer(40));
    EXPECT_EQ(reads.props.value("readMB"), usage::Value::integer(40));
}

TEST(UsageJournalHook, LinesAfterTheStoreIsGoneAreDropped) {
    test::AnalyticsKit kit;
    auto analytics = kit.make();
    usage::Tally tally;
    usage::Paced paced;
    const JournalHook hook = usageJournalHook(analytics.get(), kit.clock, &tally, &paced);
    hook(QStringLiteral("release.decision"), {{QStringLiteral("tracks"), 2}});
    // The line above is still waiting to be delivered when the store goes, so both it and the line
    // written afterwards have to cope without one.
    analytics.reset();
    QCoreApplication::sendPostedEvents();  // must not reach the store
    hook(QStringLiteral("release.decision"), {});
    QCoreApplication::sendPostedEvents();
    SUCCEED();
}

}  // namespace
}  // namespace sonark
