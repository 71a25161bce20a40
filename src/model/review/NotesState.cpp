// The notes state has no code of its own: this file lets the build find its
// signal declaration next to a source file.
#include "model/review/NotesState.h"
