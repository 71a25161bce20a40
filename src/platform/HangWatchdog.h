#pragma once

// Notices when the main thread stops answering and records where it is stuck.
// The main thread beats every 250 ms (beat(): it stores the awake clock,
// CLOCK_MONOTONIC, which stands still while the machine sleeps); a watchdog
// thread looks every 250 ms. Once no beat came for longer than the threshold,
// it samples the main thread's stack every 250 ms (at most 40 samples) by
// sending it a reserved real-time signal whose handler walks the stack into a
// static buffer, and merges the samples into a call-stack tree (the innermost
// frames at the root, a sample count on every frame). The record
// "Sonark-<stamp>-<pid>.hang" (JSON: "kind", "date", "version", "build",
// "os", "pid", "hangSeconds", "callStack") is written at the first sample and
// again when the beats return, so a hung process the user kills keeps it.
// The next launch reads it (diagnostics/HangInbox).

#include "foundation/concurrency/Clock.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace sonark {

// The decision, apart from clocks, threads and signals: fed the awake time of
// each look and of the last beat, it says what the watchdog does.
class HangMonitor {
public:
    enum class Action {
        none,
        begin,   // a hang began: take the first sample, write the record
        sample,  // still hanging: take another sample
        end,     // the beats are back: write the record with the whole length
    };
    struct Step {
        Action action = Action::none;
        double hangSeconds = 0;  // the hang's length so far (at end: in all)
        bool operator==(const Step&) const = default;
    };

    explicit HangMonitor(double threshold, double interval = 0.25, int maxSamples = 40);

    // One look at awake time `now`, the last beat having come at `lastBeat`.
    // A hang is a gap between beats longer than the threshold. When the looks
    // themselves stopped for longer than the threshold and four intervals
    // (the whole process was stopped or the machine slept), the gap is not
    // counted against the main thread: the wait starts again from this look.
    Step observe(double now, double lastBeat);

    bool hanging() const { return hanging_; }
    // The awake time of the last beat before the current hang.
    double hangStart() const { return hangStart_; }

private:
    double threshold_;
    double interval_;
    int maxSamples_;
    bool looked_ = false;
    double lastLook_ = 0;
    double baseline_ = 0;
    bool hanging_ = false;
    double hangStart_ = 0;
    int samples_ = 0;
};

class HangWatchdog {
public:
    struct Facts {
        QString version;
        QString build;
        QString os;
        qint64 pid = 0;  // this process when 0
    };

    static constexpr double beatInterval = 0.25;
    static constexpr int maxSamples = 40;

    // Records go to `folder` (made 0700 when missing).
    HangWatchdog(QString folder, Facts facts, double threshold = 2.0);
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

    // Called on the thread to watch (the main thread): takes it as the one
    // to sample, sets the sampling signal's handler and starts the watchdog
    // thread. False when another watchdog of this process runs or the handler
    // could not be set.
    bool start();
    // Ends the watchdog thread; the destructor does it too.
    void stop();

    // The watched thread is alive: called on it every 250 ms.
    void beat();

    // The reserved real-time signal the samples use.
    static int sampleSignal();

    // A call-stack tree of samples (each innermost first) as the records hold
    // it: {"callStacks": [{"threadAttributed": true, "callStackRootFrames":
    // [...]}]}, each frame with "binaryName", "binaryUUID",
    // "offsetIntoBinaryTextSegment", "sampleCount" and "subFrames".
    static QByteArray callStackTree(const std::vector<std::vector<std::uintptr_t>>& samples);

private:
    void run(std::stop_token stop);
    void takeSample();
    void writeRecord(double hangSeconds);

    QString folder_;
    Facts facts_;
    double threshold_;
    std::shared_ptr<Clock> clock_;
    std::atomic<double> lastBeat_;
    std::uintptr_t target_ = 0;  // pthread_t of the watched thread
    bool started_ = false;
    std::jthread thread_;
    // The watchdog thread's own state.
    std::vector<std::vector<std::uintptr_t>> samples_;
    QString recordName_;
    QString previousName_;
    int sameNameCount_ = 0;
    double hangDate_ = 0;
};

}  // namespace sonark
