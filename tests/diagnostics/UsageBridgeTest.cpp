/*
 * Feeds journal events through route and checks what leaves: the new name, the fields that survive
 * and the events held back. The table behind routes() gives a journal event its name and the
 * numbers, words and codes it may carry; a field that doesn't fit is dropped while the event still
 * goes out. Two objects hold state between calls: the Tally sums reads and failed files until a
 * scan.end empties it, and the Paced limits slow regroups to one a minute. The order of calls
 * therefore matters, and the last test shares one such pair among eight threads.
 */
#include "diagnostics/UsageBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace sonark::usage {
namespace {

QList<BridgedEvent> routeNow(const QString& event, const QVariantMap& fields, double now, Tally& tally, Paced& paced) {
    return route(event, fields, now, tally, paced);
}

// Starts with an empty tally, so a scan.end brings no sums along and one event is the right count.
// value(0) gives a default event if the list is empty, so a missing event fails the checks instead
// of reading past the end.
BridgedEvent onlyEvent(const QString& event, const QVariantMap& fields) {
    Tally tally;
    Paced paced;
    const QList<BridgedEvent> events = routeNow(event, fields, 0, tally, paced);
    EXPECT_EQ(events.size(), 1) << event.toStdString();
    return events.value(0);
}

TEST(UsageBridge, TheTableHoldsEightyRowsWithNoFieldTwice) {
    EXPECT_EQ(routedEvents().size(), 80);
    EXPECT_EQ(routes().size(), 80) << "a journal event listed twice";
    EXPECT_EQ(scanStartReasons().size(), 14);
    for (const QString& event : routedEvents()) {
        const Route& r = routes()[event];
        SCOPED_TRACE(event.toStdString());
        EXPECT_FALSE(r.name.isEmpty());
        // A field belongs to one of the three groups. If it stood in two, the kind of value that
        // may pass would depend on which group is asked first.
        for (const QString& word : r.words.keys()) {
            EXPECT_FALSE(r.numbers.contains(word));
            EXPECT_FALSE(r.codes.contains(word));
            EXPECT_FALSE(r.words[word].isEmpty());
        }
        for (const QString& code : r.codes) EXPECT_FALSE(r.numbers.contains(code));
    }
}

// Every row, from the table itself: each number, word and code once with a
// value that travels and once with one that does not.
TEST(UsageBridge, EveryRowKeepsItsGoodValuesAndDropsTheRest) {
    for (const QString& event : routedEvents()) {
        const Route& r = routes()[event];
        SCOPED_TRACE(event.toStdString());
        QVariantMap good, bad;
        Props expected;
        for (const QString& n : r.numbers) {
            good.insert(n, 7);
            bad.insert(n, QStringLiteral("7"));
            expected.insert(n, Value::integer(7));
        }
        for (auto it = r.words.cbegin(); it != r.words.cend(); ++it) {
            const QString word = *it->cbegin();
            good.insert(it.key(), word);
            // Upper case alone would leave a word without letters unchanged, so the x makes sure
            // that the value differs.
            bad.insert(it.key(), word.toUpper() + QStringLiteral("x"));
            expected.insert(it.key(), Value::token(word));
        }
        for (const QString& c : r.codes) {
            good.insert(c, QStringLiteral("timeout:30"));
            bad.insert(c, QStringLiteral("two words"));
            expected.insert(c, Value::token(QStringLiteral("timeout:30")));
        }
        // A plain number and a path, both under names that the row doesn't list. They get no entry
        // in expected, so the comparison fails if either comes through.
        good.insert(QStringLiteral("unlisted"), 5);
        good.insert(QStringLiteral("path"), QStringLiteral("/home/ann/Videos/beach.mov"));
        const BridgedEvent kept = onlyEvent(event, good);
        EXPECT_EQ(kept.name, r.name);
        EXPECT_EQ(kept.props, expected);
        const BridgedEvent dropped = onlyEvent(event, bad);
        EXPECT_EQ(dropped.name, r.name) << "the event leaves without its fields";
        EXPECT_TRUE(dropped.props.isEmpty());
    }
}

TEST(UsageBridge, ValuesOfNumbersWordsAndCodes) {
    struct Case {
        const char* name;
        QString event, field;
        QVariant value;
        std::optional<Value> sent;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A real is rounded to two places, with a half going away from zero, while text, an infinity
    // and NaN are dropped, not turned into 0. A listed word must match in case. A code may have up
    // to 48 characters and no space; clip.mov would fit that, but looks like a media file name and
    // is dropped all the same.
    const QList<Case> cases = {
        {"text five as a number", "scan.start", "videos", QStringLiteral("5"), std::nullopt},
        {"a real to two places", "scan.end", "seconds", 3.14159, Value::decimal(3.14)},
        {"half away from zero", "scan.end", "seconds", -0.125, Value::decimal(-0.13)},
        {"an infinite real", "scan.end", "seconds", inf, std::nullopt},
        {"not a number", "scan.end", "seconds", std::nan(""), std::nullopt},
        {"yes/no", "scan.end", "answered", true, Value::yesNo(true)},
        {"64-bit", "index.backup", "mb", QVariant::fromValue<qint64>(1LL << 40), Value::integer(1LL << 40)},
        {"listed word", "photos.openSettings", "access", QStringLiteral("full"), Value::token("full")},
        {"word in another case", "photos.openSettings", "access", QStringLiteral("Full"), std::nullopt},
        {"scan start reason", "scan.start", "why", QStringLiteral("backoff"), Value::token("backoff")},
        {"unsaid", "scan.start", "why", QStringLiteral("unsaid"), Value::token("unsaid")},
        {"a code", "dropbox.routeB", "why", QStringLiteral("timeout:30"), Value::token("timeout:30")},
        {"a code with a space", "dropbox.routeB", "why", QStringLiteral("time out"), std::nullopt},
        {"48 characters", "dropbox.routeB", "why", QString(48, u'a'), Value::token(QString(48, u'a'))},
        {"49 characters", "dropbox.routeB", "why", QString(49, u'a'), std::nullopt},
        {"a media file name", "dropbox.listFailed", "why", QStringLiteral("clip.mov"), std::nullopt},
        {"a number as a code", "dropbox.routeB", "why", 5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BridgedEvent e = onlyEvent(c.event, {{c.field, c.value}});
        if (c.sent) {
            ASSERT_TRUE(e.props.contains(c.field));
            EXPECT_EQ(e.props[c.field], *c.sent);
        } else {
            EXPECT_FALSE(e.props.contains(c.field));
        }
    }
}

TEST(UsageBridge, AStoppedScanLeavesAsStopAndEmptiesTheTally) {
    Tally tally;
    Paced paced;
    // Four reads, of which one has a negative size and one has none; both still count. The sizes
    // come to about 2.5 million bytes, reported as readMB 2.
    routeNow("dropbox.read", {{"bytes", 2'000'000}}, 0, tally, paced);
    routeNow("dropbox.read", {{"bytes", 500'000}, {"kind", "sliver"}}, 0, tally, paced);
    routeNow("dropbox.read", {{"bytes", -5}}, 0, tally, paced);
    routeNow("dropbox.read", {}, 0, tally, paced);
    routeNow("scan.fileFailed", {{"why", "clip.mov"}, {"permanent", true}}, 0, tally, paced);
    for (const char* why : {"timeout", "notFound", "timeout", "notFound"})
        EXPECT_TRUE(routeNow("scan.fileFailed", {{"why", why}}, 0, tally, paced).isEmpty());

    // scan.end gives its own event first, then the sums, and takes them out of the tally as it
    // does so: the second scan.end below yields one event.
    const QList<BridgedEvent> end = routeNow("scan.end", {{"stopped", true}, {"read", 9}}, 0, tally, paced);
    ASSERT_EQ(end.size(), 3);
    EXPECT_EQ(end[0], (BridgedEvent{"scan.stop", {{"stopped", Value::yesNo(true)}, {"read", Value::integer(9)}}}));
    EXPECT_EQ(end[1], (BridgedEvent{"dropbox.read", {{"count", Value::integer(4)}, {"readMB", Value::integer(2)},
                                                     {"slivers", Value::integer(1)}, {"failed", Value::integer(0)}}}));
    EXPECT_EQ(end[2], (BridgedEvent{"scan.fileFailed", {{"count", Value::integer(5)}, {"permanent", Value::integer(1)},
                                                        {"why", Value::token("notFound")}}}))
        << "clip.mov is counted, not named; equal counts go to the one that sorts first";

    const QList<BridgedEvent> again = routeNow("scan.end", {{"stopped", false}}, 0, tally, paced);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again[0].name, "scan.finish");
    // The boolean true makes a stop; a 1 is not read as true.
    EXPECT_EQ(routeNow("scan.end", {{"stopped", 1}}, 0, tally, paced).value(0).name, "scan.finish")
        << "stopped given as a number";
}

TEST(UsageBridge, FailedReadsAloneStillReport) {
    Tally tally;
    Paced paced;
    routeNow("dropbox.readFailed", {}, 0, tally, paced);
    routeNow("dropbox.readFailed", {}, 0, tally, paced);
    // No read succeeded, so count is 0. The event must leave all the same, or two failed reads
    // would go unreported.
    const QList<BridgedEvent> end = routeNow("scan.end", {}, 0, tally, paced);
    ASSERT_EQ(end.size(), 2);
    EXPECT_EQ(end[1], (BridgedEvent{"dropbox.read", {{"count", Value::integer(0)}, {"readMB", Value::integer(0)},
                                                     {"slivers", Value::integer(0)}, {"failed", Value::integer(2)}}}));
}

TEST(UsageBridge, SlowRegroupsLeaveAtMostOnceAMinute) {
    Tally tally;
    Paced paced;
    struct Step {
        double at;
        QVariantMap fields;
        bool leaves;
    };
    // One pace runs through the steps. The regroup at 1 takes the slot and the one at 11 is
    // refused; 61 is exactly 60 seconds after 1 and passes, which also shows that a refusal
    // doesn't move the pace. At 30 the time lies before the last one let through, so it passes and
    // the minute starts anew from there: 31 is refused.
    const QList<Step> steps = {
        {0, {{"ms", 299}}, false},
        {0, {{"ms", 300.0}}, false},  // a real is not a whole number
        {1, {{"ms", 300}, {"clips", 12}, {"screen", "settings"}}, true},
        {11, {{"ms", 900}}, false},
        {61, {{"ms", 900}, {"screen", "Settings"}}, true},
        {30, {{"ms", 400}}, true},  // the clock went back
        {31, {{"ms", 400}}, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        const QList<BridgedEvent> events = routeNow("ui.regroup", s.fields, s.at, tally, paced);
        EXPECT_EQ(events.size(), s.leaves ? 1 : 0);
    }
    const QList<BridgedEvent> first = route("ui.regroup", {{"ms", 300}, {"clips", 12}, {"screen", "settings"}}, 1000, tally, paced);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0], (BridgedEvent{"ui.slow", {{"ms", Value::integer(300)}, {"clips", Value::integer(12)},
                                                  {"screen", Value::token("settings")}}}));
    const QList<BridgedEvent> elsewhere = route("ui.regroup", {{"ms", 300}, {"screen", "elsewhere"}}, 2000, tally, paced);
    ASSERT_EQ(elsewhere.size(), 1);
    EXPECT_FALSE(elsewhere[0].props.contains("screen"));
}

TEST(UsageBridge, EventsWithoutARouteYieldNothing) {
    Tally tally;
    Paced paced;
    for (const char* event : {"scan.fetchRetry", "journal.opened", "", "Scan.start"})
        EXPECT_TRUE(routeNow(event, {{"videos", 3}}, 0, tally, paced).isEmpty()) << event;
    // No value at all, which differs from a routed event that has lost its fields and still
    // leaves.
    EXPECT_FALSE(routed("scan.fetchRetry", {}).has_value());
}

// Every thread journals reads and failed files while scans end: the sums
// come out exact, whatever the interleaving.
TEST(UsageBridgeThreads, TalliesStayExactUnderEightThreads) {
    Tally tally;
    Paced paced;
    constexpr int perThread = 2000;
    std::vector<std::thread> threads;
    std::atomic<qint64> reportedReads{0}, reportedFiles{0}, slowEvents{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                route("dropbox.read", {{"bytes", 10}}, 0, tally, paced);
                route("scan.fileFailed", {{"why", "timeout"}}, 0, tally, paced);
                // The threads all offer their regroups at the same time, 5, so out of 16000 calls
                // exactly one may pass. Two would mean that another thread got in between the
                // check of the pace and its update.
                if (route("ui.regroup", {{"ms", 500}}, 5, tally, paced).size() == 1) ++slowEvents;
                // One thread ends a scan on each hundredth round, 20 times in all, while others
                // may be adding. An amount lost or handed out twice at such a moment would show in
                // the totals, which must be 8 times 2000.
                if (t == 0 && i % 100 == 0) {
                    for (const BridgedEvent& e : route("scan.end", {}, 0, tally, paced)) {
                        if (e.name == "dropbox.read") reportedReads += std::get<qint64>(e.props["count"].value);
                        if (e.name == "scan.fileFailed") reportedFiles += std::get<qint64>(e.props["count"].value);
                    }
                }
            }
        });
    }
    // The last scan.end has to wait for the threads, or amounts added after it would be missing
    // from the totals.
    for (std::thread& t : threads) t.join();
    for (const BridgedEvent& e : route("scan.end", {}, 0, tally, paced)) {
        if (e.name == "dropbox.read") reportedReads += std::get<qint64>(e.props["count"].value);
        if (e.name == "scan.fileFailed") reportedFiles += std::get<qint64>(e.props["count"].value);
    }
    EXPECT_EQ(reportedReads, 8 * perThread);
    EXPECT_EQ(reportedFiles, 8 * perThread);
    EXPECT_EQ(slowEvents, 1);
}

}  // namespace
}  // namespace sonark::usage
