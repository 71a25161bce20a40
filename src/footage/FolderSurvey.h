#pragma once

#include "footage/FolderWalker.h"

#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace sonark::FolderWalker {

// What a walk of a folder would leave out, looked at once before the folder is
// added, so that a user who picks a whole drive knows what to expect.
struct Survey {
    std::map<Skip, qint64> skipped;      // folders left out, each counted once
    std::map<Skip, QStringList> examples;  // up to 3 folder names per reason, in the order met
    qint64 folders = 0;                  // folders entered
    qint64 files = 0;                    // files listed
    bool complete = true;                // false when the time limit cut the walk short

    bool operator==(const Survey&) const = default;
};

// Walks the folder with counting callbacks (no settle step, errors ignored)
// and stops at the first check past the time limit (awake seconds); the clock
// is read every 256 items. Places below the root that the walk never meets
// (hidden ones) are counted too.
Survey survey(const QString& root, Kind kind, const Places& places, const std::function<bool()>& stop,
              double timeLimit, const OpenFolder& openFolder = {});

// The words for a count of folders left out for one reason ("2 Xcode build folders").
QString label(Skip skip, qint64 count);
// One phrase for the reasons with a count ("Library, the Trash and 2 Xcode
// build folders"); none when every count is 0.
std::optional<QString> summary(const std::map<Skip, qint64>& counts);
// The summary with the total ("...: at least 4 folders in all"); none without a summary.
std::optional<QString> countLine(const std::map<Skip, qint64>& counts, bool complete);

}  // namespace sonark::FolderWalker
