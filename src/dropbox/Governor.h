#pragma once

#include <QString>

#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

namespace sonark::dropbox {

// The arithmetic behind the shared request window: its size w (how many plan
// and fetch range requests may be in flight), the recent refusals (HTTP 429)
// and answer times, and when w grows or is cut. It grows by 4 after a calm,
// busy epoch of at least 2 s; it is cut to half on a refusal, to 70 % on a
// time-out and to 80 % while answers stay slow; cuts are at least 2 s apart.
//
// A plain value without a lock: the request window calls every operation with
// its own lock held. Times are seconds of the kit's awake clock; answer times
// are milliseconds.
struct Governor {
    enum class Why { refusal, timeout, slow, clean, rested };
    // "429", "timeout", "slow", "clean", "rested".
    static QString toText(Why why);

    // A change of the window: from the old size to the new one, and why.
    struct Change {
        double from = 0;
        double to = 0;
        Why why = Why::clean;
        bool operator==(const Change&) const = default;
    };

    struct Answer {
        double t = 0;   // when the request finished
        double ms = 0;  // how long its answer took to begin
    };

    static constexpr double startWindow = 24;
    static constexpr double topCeiling = 96;
    static constexpr double smallest = 4;
    static constexpr double growth = 4;
    static constexpr double refusalCut = 0.5;
    static constexpr double timeoutCut = 0.7;
    static constexpr double slowCut = 0.8;
    // Cuts closer than this count as one burst.
    static constexpr double cutSpacing = 2;
    static constexpr double epochSeconds = 2;
    static constexpr double refusalSpan = 10;
    static constexpr double slowMs = 3000;
    static constexpr double slowSeconds = 5;
    static constexpr double calmMs = 1000;
    static constexpr double restSeconds = 60;
    // Answers are kept for at least keptSeconds and trimmed once the oldest
    // is older than trimSeconds or there are trimCount of them.
    static constexpr double keptSeconds = 60;
    static constexpr double trimSeconds = 90;
    static constexpr std::size_t trimCount = 30000;

    explicit Governor(double now = 0) : epochStart(now) {}

    // The q-quantile of the answer times of the last `within` seconds; none
    // when there are none.
    std::optional<double> quantile(double q, double within, double now) const;
    // Answers per second over the last `within` seconds (0 when none).
    double served(double within, double now) const;
    // At least 2 refusals in the last 10 s, and more than 2 % of refusals and
    // answers of those seconds.
    bool underPressure(double now) const;

    void noteAnswer(double ms, double now);
    // A refusal cuts to half when it is certain or the refusals press.
    std::optional<Change> note429(double now, bool certain);
    std::optional<Change> noteTimeout(double now);
    // Lowers w to `target` (kept within 4 and the ceiling) unless the last cut
    // is less than 2 s old. A cut that leaves w as it was gives no change but
    // still starts a new epoch and counts as the last cut.
    std::optional<Change> cut(Why why, double target, double now);
    // After every finished request: a cut for slowness, or the end of an epoch
    // (growth when it was busy and calm).
    std::optional<Change> step(double now);
    // After a minute of idleness, a window cut below min(24, ceiling) comes
    // back to it (only 60 s after the last cut).
    std::optional<Change> rest(double now);

    double w = startWindow;
    double ceiling = topCeiling;
    double epochStart = 0;
    int epoch429 = 0;
    int epochTimeouts = 0;
    std::vector<double> refusals;  // the last 10 s, oldest first
    // The window was full at some moment of this epoch (set by the window).
    bool saturated = false;
    double lastCut = -std::numeric_limits<double>::infinity();
    std::optional<double> slowSince;
    std::vector<Answer> answers;  // in the order they came, oldest first

private:
    void newEpoch(double now);
    // The first of the answers of the last `within` seconds.
    std::vector<Answer>::const_iterator firstWithin(double within, double now) const;
};

}  // namespace sonark::dropbox
