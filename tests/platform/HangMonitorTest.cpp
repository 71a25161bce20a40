// The hang watchdog's decision on a fake clock: each row is one look of the
// watchdog thread (the awake time of the look and of the last beat) and what
// it does. Threshold 2 s, looks every 0.25 s, at most 40 samples.

#include "platform/HangWatchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonark {
namespace {

using Action = HangMonitor::Action;

struct Look {
    double now;
    double lastBeat;
    Action action;
    double hangSeconds = 0;  // checked for begin and end
};

struct MonitorCase {
    std::string name;
    std::vector<Look> looks;
};

class HangMonitorTable : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(HangMonitorTable, ActsAsTheRowsSay) {
    HangMonitor monitor(2.0, 0.25, 40);
    int row = 0;
    for (const Look& look : GetParam().looks) {
        const HangMonitor::Step step = monitor.observe(look.now, look.lastBeat);
        EXPECT_EQ(step.action, look.action) << "row " << row;
        if (look.action == Action::begin || look.action == Action::end) {
            EXPECT_NEAR(step.hangSeconds, look.hangSeconds, 1e-9) << "row " << row;
        }
        ++row;
    }
}

std::vector<Look> beating(double from, double to) {
    std::vector<Look> rows;
    for (double t = from; t <= to + 1e-9; t += 0.25) rows.push_back({t, t, Action::none});
    return rows;
}

// Looks every 0.25 s from `from` to `to` while the last beat stays at `beat`.
std::vector<Look> stuck(double from, double to, double beat) {
    std::vector<Look> rows;
    for (double t = from; t <= to + 1e-9; t += 0.25) rows.push_back({t, beat, Action::none});
    return rows;
}

std::vector<Look> joined(std::vector<std::vector<Look>> parts) {
    std::vector<Look> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    FakeClock, HangMonitorTable,
    ::testing::Values(
        MonitorCase{"BeatsKeepItQuiet", beating(0, 10)},
        // Beats stop at 10; the look at exactly 12 is at the threshold, not past it.
        MonitorCase{"BeatsBackAtTheThreshold",
                    joined({beating(0, 10),
                            stuck(10.25, 12.0, 10),
                            {{12.25, 12.1, Action::none}, {12.5, 12.5, Action::none}}})},
        MonitorCase{"OneHangBeginsSamplesAndEnds",
                    joined({beating(0, 10),
                            stuck(10.25, 12.0, 10),
                            {{12.25, 10, Action::begin, 2.25},
                             {12.5, 10, Action::sample},
                             {12.75, 10, Action::sample},
                             {13.0, 12.9, Action::end, 2.9},
                             {13.25, 13.25, Action::none}}})},
        // The machine slept or the process was stopped: the watchdog did not
        // look either, so the long gap is nobody's hang.
        MonitorCase{"SuspendedNoBeatsNoHang",
                    joined({beating(0, 10),
                            {{70.0, 10, Action::none},
                             {70.25, 10, Action::none},
                             {71.0, 10, Action::none},
                             {71.25, 71.2, Action::none}}})},
        // Stopped, then truly stuck after the resume: counted from the resume.
        MonitorCase{"HangAfterResumeCountsFromTheResume",
                    joined({{{0, 0, Action::none}}, stuck(60, 62.0, 0), {{62.25, 0, Action::begin, 2.25}}})},
        MonitorCase{"TwoHangsTwoBeginsTwoEnds",
                    joined({beating(0, 1),
                            stuck(1.25, 3.0, 1),
                            {{3.25, 1, Action::begin, 2.25}, {3.5, 3.4, Action::end, 2.4}},
                            beating(3.75, 4),
                            stuck(4.25, 6.0, 4),
                            {{6.25, 4, Action::begin, 2.25},
                             {6.5, 4, Action::sample},
                             {6.75, 6.6, Action::end, 2.6},
                             {7.0, 7.0, Action::none}}})}),
    [](const auto& info) { return info.param.name; });

// A short threshold: a look that comes late on a busy machine is no
// suspension, the hang still counts from the last beat.
TEST(HangMonitor, LateLookUnderAShortThresholdStillCountsFromTheBeat) {
    HangMonitor monitor(0.3, 0.25, 40);
    EXPECT_EQ(monitor.observe(0, 0).action, Action::none);
    EXPECT_EQ(monitor.observe(0.25, 0.25).action, Action::none);
    const auto step = monitor.observe(0.85, 0.25);
    EXPECT_EQ(step.action, Action::begin);
    EXPECT_NEAR(step.hangSeconds, 0.6, 1e-9);
    const auto end = monitor.observe(1.9, 1.8);
    EXPECT_EQ(end.action, Action::end);
    EXPECT_NEAR(end.hangSeconds, 1.55, 1e-9);
}

TEST(HangMonitor, SamplesStopAtTheLimitUntilTheBeatsReturn) {
    HangMonitor monitor(2.0, 0.25, 40);
    for (double t = 0; t <= 2.0; t += 0.25) EXPECT_EQ(monitor.observe(t, 0).action, Action::none);
    EXPECT_EQ(monitor.observe(2.25, 0).action, Action::begin);
    int samples = 1;
    double t = 2.25;
    for (int i = 0; i < 100; ++i) {
        t += 0.25;
        const auto step = monitor.observe(t, 0);
        if (step.action == Action::sample) ++samples;
        else EXPECT_EQ(step.action, Action::none);
    }
    EXPECT_EQ(samples, 40);
    const auto end = monitor.observe(t + 0.25, t + 0.2);
    EXPECT_EQ(end.action, Action::end);
    EXPECT_NEAR(end.hangSeconds, t + 0.2, 1e-9);
    EXPECT_FALSE(monitor.hanging());
}

}  // namespace
}  // namespace sonark
