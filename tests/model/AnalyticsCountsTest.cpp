/*
 * Checks how Analytics turns launches, crash summaries and usage tallies into properties, queued
 * events and journal lines. Each kit.make() plays a new launch: the stores share the kit's folder,
 * so what one saves the next one reads. A gate built with a text is closed, and such a store works
 * without the saved state.
 */
#include "AnalyticsKit.h"

#include "support/JournalRecorder.h"

#include <gtest/gtest.h>

namespace sonark {
namespace {

using test::AnalyticsKit;
using usage::Value;

CrashSummary crashOf(const QString& id, double date) {
    CrashSummary s;
    s.id = id;
    s.kind = CrashSummary::Kind::crash;
    s.date = date;
    // Keeps the pid between 100 and 1099 for the dates used here: 1699913600 leaves 600 and gives
    // 700.
    s.pid = 100 + static_cast<qint64>(date) % 1000;
    // One text holds both the exception and the signal; the journal line expected below shows them
    // split into two values.
    s.reason = QStringLiteral("EXC_BAD_ACCESS (SIGSEGV)");
    s.ownFrame = QStringLiteral("Sonark+0x1f3a");
    return s;
}

TEST(AnalyticsCounts, LaunchPropertiesAcrossLaunches) {
    AnalyticsKit kit;
    const double t0 = kit.clock->wall();
    struct Step {
        double at;
        QVariantMap props;
    };
    // Hours are whole and count from the previous launch, not the first: 90 minutes give 1, and
    // the launch 30 minutes after that gives 0. Going back two hours gives 0 instead of -2.
    const QList<Step> steps = {
        {t0, {{"first", true}}},
        {t0 + 90 * 60, {{"first", false}, {"hoursSinceLast", qint64(1)}}},
        {t0 + 120 * 60, {{"first", false}, {"hoursSinceLast", qint64(0)}}},
        {t0, {{"first", false}, {"hoursSinceLast", qint64(0)}}},  // the clock set back
    };
    // A new store for each step, so the time of the last launch has to come from the saved state.
    for (const Step& s : steps) EXPECT_EQ(kit.make()->appOpenProps(s.at), s.props);
    EXPECT_EQ(kit.make()->state().lastOpen, t0);
    // A closed gate leaves the state alone.
    auto closed = kit.make({QStringLiteral("tool")});
    // Reported as a first launch because a closed store does not see the saved one.
    EXPECT_EQ(closed->appOpenProps(t0), (QVariantMap{{"first", true}}));
    EXPECT_EQ(kit.make()->state().lastOpen, t0);
}

TEST(AnalyticsCounts, CrashesPresentAtTheStartAreOnlyNoted) {
    AnalyticsKit kit;
    test::JournalRecorder journal;
    const double now = kit.clock->wall();
    QList<CrashSummary> summaries;
    // Dated one to five days before now, thus before counting begins.
    for (int i = 0; i < 5; ++i) summaries << crashOf(QStringLiteral("c%1").arg(i), now - 86400 * (i + 1));
    auto a = kit.make();
    a->noteCrashes(summaries, now);
    EXPECT_TRUE(a->queue().isEmpty());
    EXPECT_EQ(a->state().counted.size(), 5);
    EXPECT_EQ(a->state().countingSince, now);
    // Drops the requests made so far, so the count below belongs to the second store alone.
    kit.flushesAsked();

    // One minute after countingSince, so this is the only summary of the six that counts.
    summaries << crashOf(QStringLiteral("c5"), now + 60);
    auto next = kit.make();
    next->noteCrashes(summaries, now + 120);
    ASSERT_EQ(next->queue().size(), 1);
    const usage::Event& e = next->queue()[0];
    EXPECT_EQ(e.name, QStringLiteral("metrics.diagnostic"));
    EXPECT_EQ(e.props.value(QStringLiteral("crashes")), Value::integer(1));
    EXPECT_EQ(e.props.value(QStringLiteral("signal")), Value::token(QStringLiteral("SIGSEGV")));
    EXPECT_EQ(e.props.value(QStringLiteral("top")), Value::token(QStringLiteral("Sonark+0x1f3a")));
    EXPECT_EQ(kit.flushesAsked(), 1);
    const auto lines = journal.named(QStringLiteral("metrics.diagnostic"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(journalLine(QStringLiteral("T"), QStringLiteral("metrics.diagnostic"), lines[0]),
              QStringLiteral("T metrics.diagnostic crashes=1 exception=EXC_BAD_ACCESS signal=SIGSEGV top=Sonark+0x1f3a"));
    EXPECT_EQ(next->state().counted.size(), 6);

    // Counted once: the same list again reports nothing.
    next->noteCrashes(summaries, now + 180);
    EXPECT_EQ(next->queue().size(), 1);
    // After 30 days the old entries leave the state, and their summaries are not counted again.
    next->noteCrashes(summaries, now + 31 * 86400);
    EXPECT_EQ(next->queue().size(), 1);
    EXPECT_TRUE(next->state().counted.isEmpty());

    // The answer no still journals but records nothing.
    auto quiet = kit.make();
    quiet->setConsent(false);
    // A new crash one second old: it adds the second journal line, while the queue stays empty.
    quiet->noteCrashes({crashOf(QStringLiteral("c9"), now + 31 * 86400)}, now + 31 * 86400 + 1);
    EXPECT_TRUE(quiet->queue().isEmpty());
    EXPECT_EQ(journal.named(QStringLiteral("metrics.diagnostic")).size(), 2u);
}

TEST(AnalyticsCounts, TalliesFlushAsReviewAndScreenEvents) {
    AnalyticsKit kit;
    test::JournalRecorder journal;
    auto a = kit.make();
    // Equal keys add up, here 2 + 1 = 3. A key that starts with "screen." goes into the
    // screen.open event under the rest of its name.
    a->countUsage(QStringLiteral("confirmed"), 2);
    a->countUsage(QStringLiteral("confirmed"), 1);
    a->countUsage(QStringLiteral("screen.home"), 2);
    EXPECT_TRUE(a->flushCounts());
    ASSERT_EQ(a->queue().size(), 2);
    EXPECT_EQ(a->queue()[0].name, QStringLiteral("review.session"));
    EXPECT_EQ(a->queue()[0].props.value(QStringLiteral("confirmed")), Value::integer(3));
    EXPECT_EQ(a->queue()[1].name, QStringLiteral("screen.open"));
    EXPECT_EQ(a->queue()[1].props.value(QStringLiteral("home")), Value::integer(2));
    EXPECT_EQ(journal.named(QStringLiteral("screen.open")).size(), 1u);
    // The first flush emptied the tallies, so there is nothing left to report.
    EXPECT_FALSE(a->flushCounts());
    EXPECT_EQ(a->queue().size(), 2);

    // A closed gate journals and discards.
    auto closed = kit.make({QStringLiteral("tests")});
    closed->countUsage(QStringLiteral("played"), 1);
    // True says that there were tallies to flush, not that events were queued.
    EXPECT_TRUE(closed->flushCounts());
    EXPECT_TRUE(closed->queue().isEmpty());
    EXPECT_EQ(journal.named(QStringLiteral("review.session")).size(), 2u);
}

}  // namespace
}  // namespace sonark
