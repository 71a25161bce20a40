#pragma once

// A Dropbox stream for the clip player's tests, scripted in virtual time:
// its sizes, flags, failure and statistics are what the test sets; ready()
// answers on the scheduler once `readyAt` has come (true) or the wait's
// time-out has passed (false). It records what the player asked of it.
#include "footage/PlaybackStream.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace sonark {

class Scheduler;

class FakePlaybackStream final : public PlaybackStream {
public:
    explicit FakePlaybackStream(std::shared_ptr<Scheduler> scheduler, std::shared_ptr<ByteInput> bytes = nullptr);
    ~FakePlaybackStream() override;

    // ---- the script -----------------------------------------------------
    qint64 bytes = 25'000'000;
    double duration = 100;
    qint64 block = 1'048'576;
    int readerCount = 2;
    int laneCount = 4;
    Flags flagsNow{true, true, false};
    std::exception_ptr failed;
    Stats counted{5'000'000, 7, 812'345.9};
    // The scheduler time from which ready() answers true; none: never.
    std::optional<double> readyAt = 0;

    // ---- what happened --------------------------------------------------
    std::vector<double> seeks;
    std::vector<double> playheads;
    std::vector<Mode> modes;
    std::vector<double> aheads;
    std::vector<std::pair<double, double>> readyAsks;  // (seconds, timeout)
    int follows = 0;
    int closes = 0;

    // ---- PlaybackStream -------------------------------------------------
    qint64 length() const override { return bytes; }
    double seconds() const override { return duration; }
    qint64 blockSize() const override { return block; }
    int readers() const override { return readerCount; }
    int lanes() const override { return laneCount; }
    std::shared_ptr<ByteInput> input() override { return input_; }
    Flags flags() const override { return flagsNow; }
    std::exception_ptr failure() const override { return failed; }
    Stats stats() override { return counted; }
    void seek(double t) override { seeks.push_back(t); }
    void setPlayhead(double t) override { playheads.push_back(t); }
    void setMode(Mode mode) override { modes.push_back(mode); }
    void followSeeks() override { ++follows; }
    QFuture<bool> ready(double seconds, double timeout) override;
    void extendAhead(double seconds) override { aheads.push_back(seconds); }
    void close() override { ++closes; }

private:
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<ByteInput> input_;
    QObject owner_;  // the waits of ready() end with the stream
};

}  // namespace sonark
