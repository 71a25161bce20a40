#pragma once

// The rows of the sidebar: every screen the window offers, with its badge and
// help text, and the release and artist rows under their main rows.
#include "core/Rows.h"
#include "model/IndexUse.h"
#include "model/finds/Screen.h"
#include "results/ReleaseGroups.h"
#include "results/SongGroup.h"
#include "screens/window/logic/DropboxSidebarRow.h"
#include "screens/window/logic/WindowTexts.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace sonark {

// The screens the sidebar never offers.
const QSet<Screen::Kind>& hiddenScreens();

struct SidebarRow {
    enum class Kind { main, sub, release, suggested, artist, dropbox };

    Kind kind = Kind::main;
    QString id;      // stable across refreshes: "home", "release:<id>", "artist:<id>", …
    QString text;
    QString symbol;  // the symbol's name; empty for a release row
    QString iconText;  // a release row's catalog number, "–" without one
    QString badge;   // empty: no badge
    QString help;
    QString accessibleName;
    std::optional<Screen> selects;  // none: a button (the suggestions)
    std::optional<bool> open;       // the disclosure of a main row that has one
    QString disclosureHelp;         // "Hide every release", "Show the artists", …
    int tone = 0;                   // the Dropbox row's dot

    bool operator==(const SidebarRow&) const = default;
};

// What the suggestions row reads of the release plan.
struct PlanCounts {
    qint64 suggestions = 0;
    qint64 splits = 0;
    qint64 unfiled = 0;
    bool operator==(const PlanCounts&) const = default;
};

namespace SuggestedRow {
// None when there is nothing to suggest (no suggestion and no split).
std::optional<SidebarRow> row(const PlanCounts& plan);
}  // namespace SuggestedRow

namespace DataFolderNote {
struct Note {
    QString text;  // "Separate data: <folder name>"
    QString help;
    bool operator==(const Note&) const = default;
};
// None in the real store.
std::optional<Note> note(bool isRealStore, const QString& dataFolder);
}  // namespace DataFolderNote

struct SidebarInputs {
    QList<ReleaseGroup> releases;
    qint64 tracks = 0;
    qint64 sidebarRecordings = 0;
    qint64 newCount = 0;
    std::optional<double> newSince;
    qint64 toReviewCount = 0;
    QList<ArtistGroup> artists;
    IndexTotals counts;
    QList<SourceRow> sources;
    qint64 skippedVideos = 0;
    qint64 failedCount = 0;
    DropboxSidebarRow::State dropbox;
    PlanCounts plan;
    bool releasesOpen = true;
    bool artistsOpen = true;
    // Rows of parts this system cannot offer yet are left out.
    bool photosAvailable = true;
    bool dropboxAvailable = true;
    bool linksAvailable = true;
    QSet<Screen::Kind> hidden = hiddenScreens();
    KeyTexts keys;
};

namespace SidebarRows {
QList<SidebarRow> rows(const SidebarInputs& in);
// The id of the row that selects `screen`, empty when none does.
QString idOf(const Screen& screen);
}  // namespace SidebarRows

}  // namespace sonark
