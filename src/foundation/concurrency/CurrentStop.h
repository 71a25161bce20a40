#pragma once

#include <stop_token>

namespace sonark {

// The stop token of the work the calling thread runs for: set while an
// operation of withTimeout runs, so that waits deep inside it (sleepAwake with
// no token of its own) end when the operation is told to stop. Empty (never
// stops) elsewhere.
std::stop_token currentStop();
// `stop` when it can be requested, else the calling thread's current token:
// what a blocking call waits on when its caller gave no token of its own.
std::stop_token stopOrCurrent(std::stop_token stop);

// Binds the calling thread's current stop token for the life of the object.
class CurrentStopBinding {
public:
    explicit CurrentStopBinding(std::stop_token stop);
    ~CurrentStopBinding();
    CurrentStopBinding(const CurrentStopBinding&) = delete;
    CurrentStopBinding& operator=(const CurrentStopBinding&) = delete;

private:
    std::stop_token previous_;
};

}  // namespace sonark
