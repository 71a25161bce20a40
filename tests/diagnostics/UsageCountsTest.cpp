/*
 * Checks how crash summaries become usage numbers, and how counts gathered on several threads are
 * collected. freshSummaries drops what was already counted or must not count, and diagnosticProps
 * turns a list of summaries into event properties. The summaries are built around one fixed time,
 * so results do not depend on the day of the run. The last test lets threads add to a UsageTally
 * while the main thread empties it.
 */
#include "diagnostics/UsageCounts.h"
#include "diagnostics/UsageTally.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace sonark::usage {
namespace {

using Kind = CrashSummary::Kind;

constexpr double countsNow = 1.75e9;

CrashSummary countsSummary(const char* id, Kind kind, double date, std::optional<qint64> pid = std::nullopt,
                           std::optional<double> launched = std::nullopt) {
    CrashSummary s;
    s.id = QString::fromLatin1(id);
    s.kind = kind;
    s.date = date;
    s.pid = pid;
    s.launched = launched;
    return s;
}

// Keeps order and repeats, so a summary returned twice would show up as a longer list.
QStringList idsOf(const QList<CrashSummary>& list) {
    QStringList ids;
    for (const CrashSummary& s : list) ids << s.id;
    return ids;
}

TEST(UsageCounts, HoursSinceTheLastLaunch) {
    EXPECT_EQ(hoursSince(0, 90 * 60), 1);
    EXPECT_EQ(hoursSince(0, 30 * 60), 0);
    // A launch later than now gives 0; rounding -1000 seconds down to whole hours would give -1.
    EXPECT_EQ(hoursSince(1000, 0), 0);
    EXPECT_EQ(hoursSince(0, 50 * 3600 + 3599), 50);
}

TEST(UsageCounts, EachEndOfARunCountsOnce) {
    const double since = countsNow - 10 * 86400;
    const double launch = countsNow - 3600;
    // Marker, report and hang share pid 77 and the launch time, which makes them one run. The
    // report is 60 seconds older than the marker, so it is the one kept.
    const CrashSummary marker = countsSummary("marker", Kind::unexpectedExit, countsNow - 60, 77, launch);
    const CrashSummary report = countsSummary("report", Kind::crash, countsNow - 120, 77, launch);
    const CrashSummary hang = countsSummary("hang", Kind::hang, countsNow - 200, 77, launch);
    CrashSummary inTests = countsSummary("tests", Kind::crash, countsNow - 50, 5);
    inTests.duringTests = true;
    struct Case {
        const char* name;
        QList<CrashSummary> summaries;
        QList<Counted> counted;
        QStringList fresh;
    };
    // The marker is listed before the report, yet the report wins, so the date decides and not the
    // position. "r2" has the same launch time as the report but pid 78, which is enough to make it
    // another run.
    const QList<Case> cases = {
        {"marker and crash report of one run: the earlier", {marker, report}, {}, {"report"}},
        {"hang and crash of one run: both", {hang, report}, {}, {"hang", "report"}},
        {"made during tests", {inTests}, {}, {}},
        {"before counting began", {countsSummary("old", Kind::crash, since - 1)}, {}, {}},
        {"over 30 days old", {countsSummary("aged", Kind::hang, countsNow - 31 * 86400)}, {}, {}},
        {"known by id", {report}, {countedOf(report)}, {}},
        {"the same run counted earlier", {marker}, {countedOf(report)}, {}},
        {"a counted hang ends no run", {marker}, {countedOf(hang)}, {"marker"}},
        {"twice in the list", {hang, hang}, {}, {"hang"}},
        {"other runs", {report, countsSummary("r2", Kind::crash, countsNow - 30, 78, launch)}, {}, {"report", "r2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(freshSummaries(c.summaries, c.counted, since, countsNow)), c.fresh);
    }
}

TEST(UsageCounts, WhatTheLatestCrashSays) {
    CrashSummary older = countsSummary("a", Kind::crash, countsNow - 100);
    older.reason = QStringLiteral("EXC_BREAKPOINT (SIGTRAP)");
    CrashSummary latest = countsSummary("b", Kind::crash, countsNow - 10);
    latest.reason = QStringLiteral("EXC_BAD_ACCESS (SIGSEGV) at 0x0");
    latest.build = QStringLiteral("42");
    // The first frame belongs to a library, so "top" comes from the second, the program's own,
    // with the space taken out.
    latest.frames = {QStringLiteral("libc.so.6 +0x10"), QStringLiteral("Sonark +0x1f3a")};
    const QVariantMap props =
        diagnosticProps({older, latest, countsSummary("h", Kind::hang, countsNow), countsSummary("x", Kind::unexpectedExit, countsNow)});
    EXPECT_EQ(props, (QVariantMap{{"crashes", qint64(2)},
                                  {"hangs", qint64(1)},
                                  {"exits", qint64(1)},
                                  {"exception", "EXC_BAD_ACCESS"},
                                  {"signal", "SIGSEGV"},
                                  {"crashBuild", qint64(42)},
                                  {"top", "Sonark+0x1f3a"}}));

    // A build that is not a whole number is left out, and without a reason there is no exception
    // or signal. The frames are still set, so this also shows that ownFrame goes before them.
    latest.build = QStringLiteral("42a");
    latest.reason.reset();
    latest.ownFrame = QStringLiteral("Sonark+0xff");
    EXPECT_EQ(diagnosticProps({latest}),
              (QVariantMap{{"crashes", qint64(1)}, {"top", "Sonark+0xff"}}));
    EXPECT_EQ(diagnosticProps({countsSummary("c", Kind::cpu, 1), countsSummary("d", Kind::diskWrites, 2)}),
              (QVariantMap{{"cpuExceptions", qint64(1)}, {"diskExceptions", qint64(1)}}));
}

// Built and run under ThreadSanitizer too (scripts/test).
TEST(UsageTally, CountsFromManyThreads) {
    UsageTally tally;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&tally, t] {
            for (int i = 0; i < 1000; ++i) {
                tally.add(QStringLiteral("confirmed"), 1);
                tally.add(QStringLiteral("screen.s%1").arg(t), 2);
            }
        });
    qint64 taken = 0;
    // take returns the counts and clears them, so each add lands in exactly one take, here or in
    // the one after the join. Together they must give 8 threads times 1000, which is 8000.
    for (int i = 0; i < 50; ++i) taken += tally.take().value(QStringLiteral("confirmed"));
    for (std::thread& t : threads) t.join();
    const auto rest = tally.take();
    EXPECT_EQ(taken + rest.value(QStringLiteral("confirmed")), 8000);
    EXPECT_TRUE(tally.take().isEmpty());
}

}  // namespace
}  // namespace sonark::usage
