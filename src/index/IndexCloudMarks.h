#pragma once

#include <QtGlobal>

namespace sonark {

class Index;

// The only-in-iCloud marks of Photos videos.
namespace IndexCloudMarks {

// Forgets every only-in-iCloud mark: after a change of the photo library a
// clip may be on this computer now, and the next read finds out. Answers how
// many videos lost their mark. Fails with SQLiteDB::Failure, changing nothing.
qint64 forgetInCloud(Index& index);

}  // namespace IndexCloudMarks
}  // namespace sonark
