#pragma once

// The open and save panels and the sheets the toolbar's Add and Export menus
// reach. The window is handed one; until the panels land it is a stand-in that
// does nothing, and tests record what was asked.
#include "model/exports/ExportScope.h"

namespace sonark {

class Panels {
public:
    virtual ~Panels() = default;
    virtual void chooseFootageFolders() {}
    virtual void chooseTrackFolders() {}
    virtual void chooseTrackFiles() {}
    virtual void addLink() {}
    virtual void saveReport(const ReportScope& /*target*/) {}
};

}  // namespace sonark
