#pragma once

// Hooks the export sheet and the send sheet to the window's root sheets: each
// opens while its model field asks for it and lets the field go when closed.
#include <memory>

namespace sonark {

class AppModel;
class Panels;
class RootSheets;

void addExportSheets(RootSheets& sheets, AppModel& model, std::shared_ptr<Panels> panels);

}  // namespace sonark
