#pragma once

// Everything a folder split card says: a folder that is not one release.
#include "releases/ReleasePlan.h"

#include <QList>
#include <QString>

#include <optional>

namespace sonark {

struct FolderSplitCardText {
    QString eyebrow;      // "Night Drive · 12 tracks · 2 artists"
    QString headline;     // "Not one release", "Holds 1 release, …", "Looks like 3 releases, not one"
    int headlinePx = 22;  // 18 compact
    QString why;
    QString explanation;
    std::optional<QString> acceptAll;  // "Accept All 3"; none without suggestions or when compact
    bool leaveShown = false;           // "Leave Them Unfiled"; never when compact
    QString leaveHelp;
    QString accessible;

    bool operator==(const FolderSplitCardText&) const = default;

    static FolderSplitCardText of(const FolderSplit& split, bool compact);
    static QString leaveTitle() { return QStringLiteral("Leave Them Unfiled"); }
    // The split's suggestions still in `plan`, in the split's order.
    static QList<ReleaseSuggestion> acceptAllTargets(const FolderSplit& split, const ReleasePlan& plan);
};

}  // namespace sonark
