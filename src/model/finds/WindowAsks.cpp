/*
 * Writes the window's requests into AppModel fields through writeField, one small function per
 * request. Requests to open or ask set a field, and sheetClosed or searchFocusTaken puts it back
 * once the window has acted.
 */
#include "model/finds/WindowAsks.h"

#include "model/AppModel.h"
#include "model/FieldWrites.h"

namespace sonark::WindowAsks {

void openSuggestions(AppModel& model) {
    writeField(model.suggestionsFolder).set(std::nullopt);
    writeField(model.suggestionsShown).set(true);
}

// The folder is written before the sheet is shown, so whatever reacts to suggestionsShown already
// finds the right folder. None means every folder.
void openSuggestionsOn(AppModel& model, const std::optional<QString>& folder) {
    writeField(model.suggestionsFolder).set(folder);
    writeField(model.suggestionsShown).set(true);
}

void setAskingRestore(AppModel& model, bool asking) { writeField(model.askingRestore).set(asking); }

void askSearchFocus(AppModel& model) { writeField(model.focusSearch).set(true); }

void searchFocusTaken(AppModel& model) { writeField(model.focusSearch).set(false); }

void setSearchFieldFocused(AppModel& model, bool focused) { writeField(model.searchFieldFocused).set(focused); }

// Sheets shown by a flag get false; those shown by the presence of a value lose the value.
void sheetClosed(AppModel& model, RootSheet sheet) {
    switch (sheet) {
    case RootSheet::suggestions: writeField(model.suggestionsShown).set(false); break;
    case RootSheet::leftOut: writeField(model.leftOutShown).set(std::nullopt); break;
    case RootSheet::exportSheet: writeField(model.showExport).set(false); break;
    case RootSheet::retrack: writeField(model.retrack).set(std::nullopt); break;
    case RootSheet::sendRequest: writeField(model.sendRequest).set(std::nullopt); break;
    }
}

}  // namespace sonark::WindowAsks
