#pragma once

#include <functional>

namespace sonark {

// Runs `call` on the main thread, after what is already posted there; a call
// from any thread. Dropped when the program has no application (it is
// ending). Work of another thread hands its outcome to the main thread this
// way: the call owns what it captured, and in a ThreadSanitizer build the
// hand-over is marked (HandOver.h), since Qt's own ordering of posted events
// is invisible to the sanitizer.
void postToMain(std::function<void()> call);

}  // namespace sonark
