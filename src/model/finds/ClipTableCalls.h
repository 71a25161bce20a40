#pragma once

// Two small model operations of the finds screen's clip table and moment
// panel, kept beside the model: the clip order a header click chooses, and
// the one read of the "the user picked it" flag that the next load uses.
#include "results/NextOpenFind.h"

namespace sonark {

class AppModel;

namespace ClipTableCalls {

// Sets the order of the chosen song's finds (the clip table's header).
void setClipSort(AppModel& model, ClipSort sort);
// Reads whether the user's own pick moved the focus, and clears the flag
// (told only when it was set): the first load after a pick plays, no other.
bool takePersonPicked(AppModel& model);

}  // namespace ClipTableCalls
}  // namespace sonark
