#pragma once

// Everything one row of the releases list says, and the screen's header: a
// plain value the painted delegate draws and the table tests read.
#include "results/ReleaseGroups.h"

#include <QString>

namespace sonark {

struct ReleaseRowText {
    QString number;     // the catalog number, or "—"
    QString name;
    QString origin;     // "FROM ITS FOLDER", "BY ITS TAGS", "DECIDED"
    bool originFaint = false;  // the folder rule's releases; the others in the accent
    QString detail;     // "Released 4 Feb 2026" or the artist, then the songs line
    QString counts;     // "12 tracks · found in 3 videos"
    QString toReview;   // "2 to review"; empty when nothing waits
    QString accessible; // "Release CAT-012, Night Drive. 12 tracks · found in 3 videos, 2 to review"

    bool operator==(const ReleaseRowText&) const = default;

    static ReleaseRowText of(const ReleaseGroup& release);
    // "12 tracks · found in 3 videos", counts grouped by the locale.
    static QString countsText(const ReleaseGroup& release);
    // The row's help for assistive tools.
    static QString hint() { return QStringLiteral("Opens the release's page"); }
};

// The screen's header count: "0 releases", "1 release", "1,204 releases".
QString releasesHeadline(qsizetype releases);

}  // namespace sonark
