#pragma once

// The main window's own asks of the model: the few fields the window's
// controls set directly (the search field's focus, the restore question, the
// release suggestions). Main thread.
#include <QString>

#include <optional>

namespace sonark {

class AppModel;

namespace WindowAsks {

// Opens the release suggestions for every folder.
void openSuggestions(AppModel& model);
// Opens the release suggestions on one folder (its key), or on every folder.
void openSuggestionsOn(AppModel& model, const std::optional<QString>& folder);
// Shows or drops the question about going back to the safety copy.
void setAskingRestore(AppModel& model, bool asking);
// Asks the search field to take the keyboard focus (Find).
void askSearchFocus(AppModel& model);
// The search field took the focus that was asked for.
void searchFocusTaken(AppModel& model);
// Whether the search field has the keyboard focus now.
void setSearchFieldFocused(AppModel& model, bool focused);

// A root sheet closed: the field that showed it is cleared.
enum class RootSheet { suggestions, leftOut, exportSheet, retrack, sendRequest };
void sheetClosed(AppModel& model, RootSheet sheet);

}  // namespace WindowAsks
}  // namespace sonark
