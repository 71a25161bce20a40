#pragma once

#include "core/FetchEvent.h"

#include <QString>

#include <functional>

namespace sonark {

// What the caller of a remote sound read tells it about the read, and how the
// read reports its progress back: handed to the read with the call (the scan's
// lanes and the kept-sound backfill make one; other callers pass none).
struct FetchContext {
    // The caller's first pass over this video: a read in slivers waits for a
    // later pass.
    bool firstPass = true;
    // The video's id in the library (whole-read approvals are kept by it).
    QString videoID;
    // The read runs on the whole-video lane.
    bool wholeLane = false;
    // Never read this video whole.
    bool byRangeOnly = false;
    // Called from the reading thread; may be empty.
    std::function<void(const FetchEvent&)> report;
};

}  // namespace sonark
