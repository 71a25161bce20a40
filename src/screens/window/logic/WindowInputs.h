#pragma once

// Reads, from the one app model, the plain inputs the window's texts are
// worked out from. Main thread.
#include "screens/window/logic/DropboxSidebarRow.h"
#include "screens/window/logic/SidebarRows.h"
#include "screens/window/logic/SidebarStatus.h"
#include "screens/window/logic/ToolbarItems.h"
#include "screens/window/logic/WindowTexts.h"

namespace sonark {

class AppModel;

// What this system can offer of each source kind now.
struct PartsOffered {
    bool photos = false;
    bool dropbox = false;
    bool links = false;
    static PartsOffered of(const AppModel& model);
};

namespace WindowInputs {
TitleInputs title(const AppModel& model);
SubtitleInputs subtitle(const AppModel& model);
DropboxSidebarRow::Connection dropbox(const AppModel& model);
SidebarInputs sidebar(const AppModel& model, bool releasesOpen, bool artistsOpen, const KeyTexts& keys);
SidebarStatus::Inputs status(const AppModel& model);
ToolbarItems::ExportInputs exportMenu(const AppModel& model);
}  // namespace WindowInputs

}  // namespace sonark
