#pragma once

#include "footage/DropboxPorts.h"

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <stop_token>

namespace sonark::dropbox {

// Reads through the byte sources of one playback stream. Several reads may
// run at once from any threads; the sources' lock is held only to pick,
// replace, append or count readers and to read or set `lastLanded`, never
// while a reader or a closure works.
namespace PlayReads {

// Pause before the next attempt after attempt n (counted from 0) failed.
double pauseAfter(int attempt);

// The bytes of `range` as the reader at `link` (modulo the number of readers)
// returns them, read with the playback mark set. Passing failures are asked
// again: a time-out only within 7.5 s of the sources' last success (at most
// twice, at once); a refused link (401, 403, 404, 410) renewed through the
// renewer and read again at once; other passing failures, and any other
// network failure, after pauses of min((attempt + 1) × 0.3, 1.5) s on the kit
// clock, up to 5 retries for failures worth one and 2 for the rest. A stop
// (here or the thread's current one) cuts a pause short, and the next failure
// is then thrown. Throws the failure of the last attempt unchanged; a
// renewer's failure is never passed on. Sources without readers are the
// caller's fault: std::invalid_argument.
QByteArray read(PlaySources& sources, ByteRange range, int link, std::stop_token stop = {});

// Appends a reader under the lock: reads that start afterwards spread over
// the longer list.
void add(PlaySources& sources, std::shared_ptr<ByteSource> reader);

// The number of readers, under the lock.
std::size_t count(PlaySources& sources);

// Sources over a first reader (its length is theirs); `renewer` and `more`
// may be empty.
std::shared_ptr<PlaySources> make(std::shared_ptr<ByteSource> first,
                                  std::function<std::shared_ptr<ByteSource>()> renewer = {},
                                  std::function<void()> more = {});

}  // namespace PlayReads

}  // namespace sonark::dropbox
