#pragma once

// Catalog tracks for the tables of the grouping tests: only the names a case
// is about are set.

#include "core/Rows.h"
#include "support/Utf8.h"

namespace sonark::testing {

inline TrackRow trackRow(const char* id, const char* artist, const char* title, const char* release = "") {
    TrackRow t;
    t.id = u8(id);
    t.artist = u8(artist);
    t.title = u8(title);
    t.release = u8(release);
    return t;
}

}  // namespace sonark::testing
