#pragma once

#include "core/Failure.h"

#include <QtGlobal>

#include <functional>
#include <mutex>
#include <optional>

namespace sonark {

// The last progress of one watched iCloud download: the largest fraction
// reported so far and when it last grew. Written by the library's progress
// reports, read by a stall watcher, on any threads.
class CloudMark {
public:
    struct Reading {
        double fraction = 0;
        double at = 0;
    };

    // `clock` answers seconds of awake time; none: the kit's clock. The mark
    // starts at 0, grown at the clock's reading now.
    explicit CloudMark(std::function<double()> clock = {});

    // Moves the mark when `fraction` is larger than the mark; equal or smaller
    // reports leave it as it is.
    void progress(double fraction);
    Reading read() const;
    // Seconds since the fraction last grew.
    double sinceGrowth() const;
    // A download's progress note: moves the mark as progress() does, then
    // hands every fraction (also one that did not grow) on to `forward`,
    // outside the mark's lock.
    void note(double fraction, const std::function<void(double)>& forward);

private:
    const std::function<double()> clock_;
    mutable std::mutex lock_;  // guards mark_; a leaf lock
    Reading mark_;
};

// An iCloud download given up because it stopped sending: `seconds` is the
// limit passed, `fraction` how far it had come.
class CloudStalled : public Failure {
public:
    CloudStalled(double seconds, double fraction);

    double seconds() const noexcept { return seconds_; }
    double fraction() const noexcept { return fraction_; }
    bool operator==(const CloudStalled& other) const noexcept {
        return seconds_ == other.seconds_ && fraction_ == other.fraction_;
    }

private:
    double seconds_ = 0;
    double fraction_ = 0;
};

// Pauses iCloud downloads while the disk is nearly full: closed below
// `pauseBelow` free bytes, open again at `resumeAbove` or more; between the
// two it holds, so a download that frees or takes a little does not flap it.
struct CloudDiskGate {
    qint64 pauseBelow = 0;
    qint64 resumeAbove = 0;
    bool paused = false;

    // Applies one free-space reading; a missing reading changes nothing.
    void apply(std::optional<qint64> freeBytes);

    bool operator==(const CloudDiskGate&) const = default;
};

}  // namespace sonark
