#pragma once

// The folder rule: a folder of the label's tracks that plainly is one release
// (a catalog number or a date, an artist and a title in its name, and that
// artist's tracks; or a release folder whose masters sit in a Masters folder)
// becomes a folder release without asking the user. Pure functions.

#include "core/ReleaseFacts.h"
#include "index/ReleaseState.h"

#include <QList>
#include <QStringList>

namespace sonark {

namespace ReleaseSuggester {

// Whether the tracks of one folder (all with one folder key, in the folder's
// order) are one release.
bool folderRule(const QList<ReleaseFacts>& folder);

}  // namespace ReleaseSuggester

// A folder release to create or keep, and the keys of the tracks to file into
// it, in the folder's order.
struct AutoRelease {
    ReleaseRow row;
    QStringList keys;

    bool operator==(const AutoRelease&) const = default;

    // Every folder that passes the folder rule and still has tracks without a
    // release decision, in ascending order of folder key (UTF-16 code units).
    // A folder release the state already holds for the folder is kept as it
    // is; a new one gets the id "f-" and the set hash of its folder key, so
    // it is the same at every refresh. `now` (seconds since 1970) dates new rows.
    static QList<AutoRelease> make(const QList<ReleaseFacts>& all, const ReleaseState& state, double now);
};

}  // namespace sonark
