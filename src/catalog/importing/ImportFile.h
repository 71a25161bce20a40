#pragma once

#include "catalog/import/ImportPlan.h"
#include "catalog/importing/ImportState.h"
#include "core/Rows.h"

#include <QString>

#include <optional>

namespace sonark {
class Index;
}

namespace sonark::CatalogImporter {

// The bar for a file the user added anyway: shorter than this cannot be heard in videos.
inline constexpr double anywaySeconds = 12;

// The content key of a file: its size in decimal, ":" and the first 12 bytes
// (24 lower-case hex digits) of the SHA-256 digest of its first 256 KiB and,
// above 512 KiB, its last 256 KiB. "size:" and the size when the file cannot
// be opened; bytes that cannot be read are left out of the digest.
QString contentKey(const QString& path, qint64 size);

// Whether two files hold the same bytes; none when either cannot be read.
std::optional<bool> sameBytes(const QString& a, const QString& b);

// Imports one file of a plan into the catalog, as one track (with its
// reference fingerprint, its copy in "Tracks", probes and speed, stretch and
// pitch copies, tags and names) or as the reason it was not. `rootName` is the
// tracks folder's own name; `numbered` says the file's folder numbers its
// tracks. `tracksFolder` is where the catalog's copies go (empty: the data
// folder's "Tracks"). Blocking; several lanes call it at once, sharing only
// `state`. Never throws. A file that fails leaves no copy in the tracks folder.
FileOutcome importFile(const Candidate& file, const SourceRow& source, const QString& rootName, Index& index,
                       qint64 epoch, ImportState& state, bool numbered, const QString& tracksFolder = {});

}  // namespace sonark::CatalogImporter
