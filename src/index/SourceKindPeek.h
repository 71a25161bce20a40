#pragma once

#include "core/Rows.h"

#include <QString>

namespace sonark::sourcepeek {

// Whether the library file at `path` holds a source of `kind`, read-only and
// as the program writing it sees it (its write-ahead log included), without
// opening the library or leaving any file behind: for a command that must
// choose its services before the model takes the library. Throws
// SQLiteDB::Failure when the file cannot be read.
bool holdsKind(const QString& path, SourceRow::Kind kind);

}  // namespace sonark::sourcepeek
