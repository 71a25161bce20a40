#pragma once

#include "core/Failure.h"

namespace sonark {

// Thrown by a wait (sleepAwake) whose work was told to stop. It is the work's
// own business: it ends the work, and is never shown to a user as such.
class CancellationError : public Failure {
public:
    CancellationError() : Failure("The work was stopped.", "cancelled") {}
};

}  // namespace sonark
