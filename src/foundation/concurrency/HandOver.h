#pragma once

// Marks for ThreadSanitizer where a value crosses threads through a library
// it cannot see into. The sanitizer follows only the locks and atomics of
// code built with it; Debian's Qt is not, so a value a pool thread hands to
// the main thread through a QFuture or a posted event looks unguarded to it,
// although Qt's own lock orders the two sides. The sending side calls
// handOverRelease(mark) after its last write and before Qt takes the value;
// the receiving side calls handOverAcquire(mark) on the same address before
// its first read. In other builds both do nothing.

#if defined(__SANITIZE_THREAD__)
#define SONARK_HANDOVER_MARKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SONARK_HANDOVER_MARKS 1
#endif
#endif

#ifdef SONARK_HANDOVER_MARKS
#include <sanitizer/tsan_interface.h>
#endif

namespace sonark {

// Whether this build marks hand-overs (a ThreadSanitizer build).
#ifdef SONARK_HANDOVER_MARKS
inline constexpr bool handOverMarked = true;
#else
inline constexpr bool handOverMarked = false;
#endif

inline void handOverRelease([[maybe_unused]] const void* mark) {
#ifdef SONARK_HANDOVER_MARKS
    __tsan_release(const_cast<void*>(mark));
#endif
}

inline void handOverAcquire([[maybe_unused]] const void* mark) {
#ifdef SONARK_HANDOVER_MARKS
    __tsan_acquire(const_cast<void*>(mark));
#endif
}

}  // namespace sonark
