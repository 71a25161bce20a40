#pragma once

// Reads and stores the facts of every footage-folder video whose facts were
// never looked at, for the near-copy pass. Blocking: a worker thread, never
// the Qt main thread; one file at a time.

#include "core/NearCopies.h"

#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace sonark {
class Index;
}

namespace sonark::NearCopies {

struct FillOptions {
    // Reads a movie file's facts (none: readFacts).
    std::function<std::optional<Facts>(const QString& path, std::stop_token stop)> read;
    // Whether a source's root folder is gone, or none when the test did not
    // answer (none: rootIsGone within rootLimit).
    std::function<std::optional<bool>(const QString& root)> rootGone;
    // A root that does not answer within this is taken as unreachable.
    double rootLimit = 4;
    // One file's look (is it there, readable here, its facts) past this is
    // given up: the file and the rest of its source wait for the next run.
    double fileLimit = 15;
};

// Looks at up to `batch` videos at a time until none is left: a file that is
// missing, an online-only placeholder, empty, or outside its folder is stored
// as unreadable (-2) without being opened; any other is opened and its facts
// stored (-2 when it has none). A source whose root cannot be reached, or one
// of whose files does not answer within the limit, is left out for the rest of
// the run and its videos stay unlooked at (-1). The root is tested once per
// batch, and file looks share the key "root:" + root with the root test, so a
// hung share costs one limit. A write that fails ends the run, journaled once
// ("index.writeFailed", what "copyFacts"); so does a query that fails. A stop
// ends the run before the next file, storing nothing for a file being read.
// Returns how many files were opened and their result stored.
qint64 fillFacts(Index& index, qint64 batch, std::stop_token stop = {}, const FillOptions& options = {});

}  // namespace sonark::NearCopies
