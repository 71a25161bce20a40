#include "foundation/concurrency/WithTimeout.h"

#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/SleepAwake.h"
#include "foundation/concurrency/TimeoutError.h"
#include "foundation/concurrency/ReadFailure.h"

#include <algorithm>

namespace sonark::detail {

namespace {

// The limit measured by a fetch clock: its deadline is asked at least once a
// second, since the fetch code moves it (time in line, a raised allowance);
// after a sleep of the machine its marks move to the waking.
bool waitFetchClock(double seconds, FetchClock& fetch, std::stop_token stop, Clock& clock) {
    double lastSlept = clock.slept();
    for (;;) {
        const double left = fetch.deadline(clock.awake(), seconds);
        if (!(left > 0))
            return true;
        if (!clock.sleep(std::min(1.0, left), stop))
            return false;
        const double slept = clock.slept();
        if (slept - lastSlept > Clock::sleepJump)
            fetch.start(clock.awake());
        lastSlept = slept;
    }
}

}  // namespace

std::optional<QUuid> watchHub(const TimeoutOptions& options, const std::shared_ptr<TimeoutCall>& call) {
    if (!options.cancel)
        return std::nullopt;
    const QUuid token = QUuid::createUuid();
    auto onCancel = [call] {
        if (call->claim()) {
            call->box.cancel();
            call->finish(std::make_exception_ptr(ReadFailure::cancelled()));
        }
    };
    if (!options.cancel->add(token, onCancel))
        return token;
    onCancel();
    return std::nullopt;
}

void awaitTimeoutCall(double seconds, const TimeoutOptions& options, const std::shared_ptr<TimeoutCall>& call,
                      const std::optional<QUuid>& hubToken) {
    const auto clock = Clock::shared();
    const bool elapsed = options.clock ? waitFetchClock(seconds, *options.clock, call->timerStop(), *clock)
                                       : waitAwake(seconds, call->timerStop(), *clock);
    if (elapsed && call->claim()) {
        call->box.cancel();
        call->finish(std::make_exception_ptr(TimeoutError()));
    }
    std::exception_ptr error = call->awaitFinish();

    if (hubToken)
        options.cancel->remove(*hubToken);
    if (error)
        std::rethrow_exception(error);
}

}  // namespace sonark::detail
