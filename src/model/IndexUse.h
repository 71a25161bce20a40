#pragma once

// The one place where the app model reaches the library index's header: the
// model holds the open index, opens it through its opening entry point and
// names a few of its value types. Everything else of the index the model uses
// goes through the operations of later layers.

#include "index/Index.h"
#include "index/IndexCounts.h"
#include "index/IndexReleases.h"
#include "index/IndexFailures.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace sonark {

using IndexTotals = IndexCounts::Counts;
using ReleaseUndo = IndexReleases::ReleaseUndo;

// The code of a failed index write: the SQLite result code of the index's own
// failure, else -1 (a failure of another kind has no number).
inline int writeFailureCode(const std::exception& e) { return int(detail::failureCode(e)); }

// What a failure says to the user: the index's own "SQLite <code>: <message>"
// (any Failure's user text), else the exception's text.
QString failureText(const std::exception& e);

// How many read videos the catalog's epoch has not matched yet; none when
// the index cannot say.
std::optional<qint64> videosBehind(Index& index);

}  // namespace sonark
