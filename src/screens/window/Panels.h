#pragma once

// The open and save panels and the sheets the menus and the toolbar's Add and
// Export menus reach. The window is handed one (screens/commands/CommandPanels
// in the program); the base is a stand-in that does nothing, and tests record
// what was asked.
#include "model/exports/ExportScope.h"

class QWidget;

namespace sonark {

class Panels {
public:
    virtual ~Panels() = default;
    // The window the panels open over.
    virtual void attach(QWidget* /*window*/) {}
    virtual void chooseFootageFolders() {}
    virtual void chooseTrackFolders() {}
    virtual void chooseTrackFiles() {}
    virtual void addLink() {}
    virtual void saveReport(const ReportScope& /*target*/) {}
};

}  // namespace sonark
