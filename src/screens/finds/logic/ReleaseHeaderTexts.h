#pragma once

// The band over a release's finds: how the release came to be, its name, its
// sums, its songs line, and whether its exports can run. Pure.
#include "results/ReleaseGroups.h"

#include <QString>

namespace sonark {

struct ReleaseHeaderTexts {
    QString eyebrow;    // "CAT-012 · Released 5 Mar 2024 · From its folder"
    QString name;       // without a leading part equal to the release's artist
    QString summary;    // "Ann · 1 track · found in 1 video"
    QString songsLine;  // empty: no fourth line
    bool exportsEnabled = false;

    bool operator==(const ReleaseHeaderTexts&) const = default;

    static ReleaseHeaderTexts of(const ReleaseGroup& release);
    // "From its folder", "By its tags", "Decided".
    static QString howWord(ReleaseHow how);

    static inline const QString songsHelp =
        QStringLiteral("Each song once, with its versions, and the other names one recording is filed under");
    static inline const QString edit = QStringLiteral("Edit\u2026");
    static inline const QString editHelp = QStringLiteral(
        "The release's name, number and date, and its tracks: remove, move, split, add, merge. Nothing is renamed or "
        "moved on disk.");
    static inline const QString report = QStringLiteral("Report\u2026");
    static inline const QString reportHelp = QStringLiteral("Save a CSV report of what was found from this release");
    static inline const QString markers = QStringLiteral("Export Markers\u2026");
    static inline const QString markersHelp =
        QStringLiteral("Every find of this release as a marker on its file, for Final Cut, Premiere or Resolve");
    static inline const QString clips = QStringLiteral("Export Clips\u2026");
    static inline const QString clipsHelp = QStringLiteral("Export the clips found from this release, ready for a social team");
};

}  // namespace sonark
