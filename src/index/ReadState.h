#pragma once

#include "index/SQLValue.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonark {

// The reason texts of a video's read state, shared by the scan queue, the walk
// and the listers. They are compared as exact text.

// The file exists but cannot be read on this computer now.
const QStringList& unreachableReasons();
// Reasons that go away by themselves.
const QStringList& transientReasons();
// Written for a video whose file is gone.
QString notFoundReason();

// The waits after a passing failure, in seconds, by retry count: the first
// wait after one failure, the second after two or more.
const std::vector<double>& retryWaits();

// Makes a write of a read's outcome apply only to the file that was read: the
// row must still have exactly the size and a modification time less than one
// second from the one the job was made with. Without an mtime, the text and
// arguments come back unchanged.
std::pair<std::string, SQLArgs> sameFileGuard(std::string sql, SQLArgs args, qint64 size,
                                              std::optional<double> mtime);

}  // namespace sonark
