#pragma once

#include <QString>

namespace sonark::TrackSearch {

// The folded form under which names are compared loosely (track search, tag
// suggestions, release features): compared without case, diacritics and width
// (no locale), then lowercased; only Unicode letters, marks and numbers are
// kept, and each run of other characters between two kept ones becomes one
// space (none at either end). «Beyoncé – Halo (Live)» folds to «beyonce halo
// live», «AC/DC» to «ac dc», punctuation alone to the empty text. Pure; any
// thread; the same under every process locale.
QString fold(const QString& s);

}  // namespace sonark::TrackSearch
