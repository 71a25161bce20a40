#pragma once

namespace sonark {

class Index;

// Folds the library's write-ahead log into the library file and empties the
// log (TRUNCATE), so that the file alone holds the whole library: run just
// before an update replaces the program, which may be the last time this
// build opens the library. Main thread, at quit, when nothing else uses the
// connection any more. Never fails: a checkpoint that cannot run (a reader
// still open elsewhere, a full disk) leaves the log as it is, and SQLite
// folds it in at the next opening.
void checkpointIndexAtQuit(const Index& index) noexcept;

}  // namespace sonark
