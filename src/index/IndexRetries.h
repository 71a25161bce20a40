#pragma once

#include <QStringList>

namespace sonark {

class Index;

// Putting unread videos back in the queue as if they had never been tried.
namespace IndexRetries {

// In one immediate transaction, for each id in order: a skipped video, or a
// pending one with at least one failure, becomes pending with no reason, no
// attempts, no failures and no last-read time; any other video (pending
// without a failure, read, missing) is untouched. An id that names no video
// changes nothing. Fails with SQLiteDB::Failure after rolling back, leaving
// every row as it was.
void retryVideos(Index& index, const QStringList& ids);

}  // namespace IndexRetries
}  // namespace sonark
