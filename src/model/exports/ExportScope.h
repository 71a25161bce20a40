#pragma once

// Which finds an export or a report takes. Plain values, compared field by
// field.

#include "exports/CSVReport.h"
#include "results/ReleaseGroups.h"

#include <QHash>
#include <QString>

#include <variant>

namespace sonark {

// The finds an export takes; the export sheet is opened with one (or none,
// leaving the choice to the sheet).
struct ExportScope {
    // The songs of the release with that id.
    struct Release {
        QString id;
        bool operator==(const Release&) const = default;
    };
    // The chosen finds of the selected song.
    struct Selected {
        bool operator==(const Selected&) const = default;
    };
    // Every find of the selected song.
    struct Track {
        bool operator==(const Track&) const = default;
    };
    // The songs the current screen lists.
    struct Shown {
        bool operator==(const Shown&) const = default;
    };
    // All songs with finds.
    struct Everything {
        bool operator==(const Everything&) const = default;
    };
    std::variant<Release, Selected, Track, Shown, Everything> what;

    bool operator==(const ExportScope&) const = default;
};

// The subject of a saved report.
struct ReportScope {
    struct Release {
        QString id;
        bool operator==(const Release&) const = default;
    };
    struct Artist {
        QString id;  // an artist group's id
        bool operator==(const Artist&) const = default;
    };
    struct Everything {
        bool operator==(const Everything&) const = default;
    };
    std::variant<Release, Artist, Everything> what;

    bool operator==(const ReportScope&) const = default;
};

// The lookups exports and notes read: the release of each track, the name of
// each source, and a third map that stays empty.
struct ReleasesLookup {
    QHash<QString, ReleaseGroup> releaseOfTrack;  // by track id; a later release wins
    QHash<QString, QString> sourceNames;          // by source id; the first source wins
    QHash<QString, QString> third;

    bool operator==(const ReleasesLookup&) const = default;
};

// The notes of a report's finds and the names of their sources.
struct ReportNotes {
    QHash<QString, FindNotes> notes;       // by find key
    QHash<QString, QString> sourceNames;   // by source id

    bool operator==(const ReportNotes&) const = default;
};

}  // namespace sonark
