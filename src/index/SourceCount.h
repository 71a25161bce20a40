#pragma once

#include <QtGlobal>

namespace sonark {

// The video counts of one source, one per recording (copies of one recording
// count once). The app model keeps a map of them by source id for the screens.
struct SourceCount {
    qint64 total = 0;    // recordings that are not missing (any other state counts)
    qint64 indexed = 0;  // recordings with a read video
    qint64 pending = 0;  // recordings with a video waiting to be read
    qint64 skipped = 0;  // recordings with a skipped video

    bool operator==(const SourceCount&) const = default;
};

}  // namespace sonark
