#include "model/finds/WindowAsks.h"

#include "model/AppModel.h"
#include "model/FieldWrites.h"

namespace sonark::WindowAsks {

void openSuggestions(AppModel& model) {
    writeField(model.suggestionsFolder).set(std::nullopt);
    writeField(model.suggestionsShown).set(true);
}

void setAskingRestore(AppModel& model, bool asking) { writeField(model.askingRestore).set(asking); }

void askSearchFocus(AppModel& model) { writeField(model.focusSearch).set(true); }

void searchFocusTaken(AppModel& model) { writeField(model.focusSearch).set(false); }

void setSearchFieldFocused(AppModel& model, bool focused) { writeField(model.searchFieldFocused).set(focused); }

}  // namespace sonark::WindowAsks
