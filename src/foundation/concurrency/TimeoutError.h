#pragma once

#include "core/Failure.h"

#include <optional>
#include <string>

namespace sonark {

// A time limit ran out. withTimeout throws it without a reason; other parts of
// the program give short reasons of their own (such as "slow"). It carries no
// user text of its own: callers that show a time-out word it themselves.
class TimeoutError : public Failure {
public:
    explicit TimeoutError(std::optional<std::string> why = std::nullopt)
        : Failure(why ? "timed out: " + *why : std::string("timed out"), "timeout"), why_(std::move(why)) {}

    const std::optional<std::string>& why() const noexcept { return why_; }

private:
    std::optional<std::string> why_;
};

}  // namespace sonark
