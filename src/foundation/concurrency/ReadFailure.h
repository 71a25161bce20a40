#pragma once

#include "core/Failure.h"

#include <string>

namespace sonark {

// The ways a read of a video's sound fails (the recognition layer calls it
// WindowReader::Failure). It lives here, beside the cancellation hub, because
// the time limits end a cancelled call with ReadFailure::cancelled(). It
// carries no user-facing text: the scan engine words each case itself.
class ReadFailure : public Failure {
public:
    enum class Case { unreadable, tooSlow, noSound, cancelled };

    // The platform reader did not start or ended in an unexpected state; the
    // text is the reader's own short note ("start", "status 3").
    static ReadFailure unreadable(std::string note);
    // A time limit of the read ran out; the payload is that limit in seconds.
    static ReadFailure tooSlow(double seconds);
    // No audio track, or no sample at all.
    static ReadFailure noSound();
    // The read's cancellation hub fired.
    static ReadFailure cancelled();

    Case kind() const noexcept { return case_; }
    const std::string& note() const noexcept { return note_; }
    double seconds() const noexcept { return seconds_; }

    // Compares the case and its payload.
    bool operator==(const ReadFailure& other) const noexcept {
        return case_ == other.case_ && note_ == other.note_ && seconds_ == other.seconds_;
    }

private:
    ReadFailure(Case kind, std::string description, std::string note, double seconds);

    Case case_;
    std::string note_;
    double seconds_ = 0;
};

}  // namespace sonark
