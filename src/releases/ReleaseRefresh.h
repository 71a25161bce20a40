#pragma once

// The pure parts of the release refresh that runs at every reload: which
// folder releases the once-per-library pass over the folder rule undoes, and
// what the folder rule's write holds. The index operations that carry them out
// live with the releases store; the model runs them on the reload's thread.

#include "core/ReleaseFacts.h"
#include "index/IndexReleases.h"
#include "index/ReleaseState.h"
#include "index/RuleUndone.h"
#include "releases/AutoRelease.h"

#include <QList>
#include <QString>

#include <map>
#include <vector>

namespace sonark::ReleaseRefresh {

// The facts grouped by folder key, each folder's tracks in the given order.
std::map<QString, QList<ReleaseFacts>> factsByFolder(const QList<ReleaseFacts>& facts);

// Whether a folder release no longer says what its folder's name says: its
// name, its catalog number (empty when the name gives none) or its date
// differs. Dates count as the same when they fall on the same local day.
bool folderNameDiffers(const ReleaseRow& row, const QString& folderName);

// The folder releases the current folder rule no longer makes and the user
// has not touched, with the folder decisions on them, in ascending release id
// and, within one, ascending content key. `releases` is the number of rows;
// `tracks` is the number of decisions meant to be forgotten (the write
// replaces it by the number it deleted). Empty (releases 0, no rows) when
// nothing is stale.
RuleUndone staleFolderReleases(const QList<ReleaseFacts>& facts, const ReleaseState& state);

// What the folder rule writes for the folder releases it made: every key
// filed into its release (a later entry for a key wins), and the rows of the
// releases the state does not hold yet (existing folder releases only gain
// decisions).
struct FolderWrite {
    std::vector<ReleaseRow> rows;
    std::map<QString, IndexReleases::ReleaseChoice> decisions;

    bool operator==(const FolderWrite&) const = default;
};
FolderWrite folderWrite(const QList<AutoRelease>& made, const ReleaseState& state);

}  // namespace sonark::ReleaseRefresh
