#pragma once

// The main toolbar as plain items: the scan button, the Filter menu's three
// choice groups and the Export menu, worked out from what the model shows.
#include "core/Rows.h"
#include "model/finds/Screen.h"
#include "results/ClipFilter.h"
#include "results/ReleaseGroups.h"
#include "screens/window/logic/WindowTexts.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace sonark::ToolbarItems {

struct ScanButton {
    QString text;
    QString symbol;
    QString help;
    bool operator==(const ScanButton&) const = default;
};
ScanButton scanButton(bool hasEngine, bool paused, const KeyTexts& keys = {});

// The filter narrows the finds (the search text and the date do not count).
bool filterActive(const ClipFilter& filter);
QString filterSymbol(const ClipFilter& filter);

// One choice of the Filter menu: which group, its title, whether it is the
// current one, and what choosing it writes.
struct FilterChoice {
    enum class Group { confidence, answer, footage };
    Group group = Group::confidence;
    QString title;
    bool checked = false;
    ClipFilter chosen;  // the filter after choosing it
    bool operator==(const FilterChoice&) const = default;
};
struct FilterGroup {
    QString title;
    QList<FilterChoice> choices;
    bool operator==(const FilterGroup&) const = default;
};
// `footageSources`: every source except track folders, in the model's order.
QList<FilterGroup> filterMenu(const ClipFilter& filter, const QList<SourceRow>& footageSources, bool linksAvailable);

// The Export menu's items.
struct ExportItem {
    enum class Kind { exportClips, divider, reportRelease, reportArtist, releaseSubmenu, reportEverything };
    Kind kind = Kind::exportClips;
    QString text;
    bool enabled = true;
    std::optional<QString> id;  // the release or artist a report is for
    bool operator==(const ExportItem&) const = default;
};
struct ExportMenu {
    bool enabled = true;  // the whole menu
    bool everything = false;  // the first item exports everything found
    QList<ExportItem> items;
    bool operator==(const ExportMenu&) const = default;
};
struct ExportInputs {
    Screen screen;
    bool hasClips = false;
    bool selectedSongListed = false;  // the selected song is among the listed songs
};
ExportMenu exportMenu(const ExportInputs& in);
// The submenu "Report for a Release": one (id, title) per release, in order.
QList<std::pair<QString, QString>> releaseReportItems(const QList<ReleaseGroup>& releases);

// The Add menu's items in order; the ones of parts this system cannot offer
// are left out. Empty text: a divider.
struct AddItem {
    enum class Kind { footageFolder, photos, dropbox, link, divider, trackFolder, trackFiles };
    Kind kind = Kind::footageFolder;
    QString text;
    bool operator==(const AddItem&) const = default;
};
QList<AddItem> addMenu(bool photosAvailable, bool dropboxAvailable, bool linksAvailable);

struct StaticTexts {
    static QString addHelp(const KeyTexts& keys);
    static QString exportHelp(const KeyTexts& keys);
    static inline const QString filterHelp = QStringLiteral("Show by confidence, answer and footage");
    static inline const QString searchPrompt = QStringLiteral("Tracks, artists, files");
};

}  // namespace sonark::ToolbarItems
