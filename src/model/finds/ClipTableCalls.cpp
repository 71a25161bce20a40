/*
 * Puts the default order in place of a sort without keys, and makes the picked flag a one-time
 * read that clears it.
 */
#include "model/finds/ClipTableCalls.h"

#include "model/AppModel.h"
#include "model/FieldWrites.h"

namespace sonark::ClipTableCalls {

void setClipSort(AppModel& model, ClipSort sort) {
    if (sort.keys.isEmpty()) sort = ClipSort{};
    writeField(model.clipSort).set(std::move(sort));
}

bool takePersonPicked(AppModel& model) {
    if (!model.personPicked()) return false;
    writeField(model.personPicked).set(false);
    return true;
}

}  // namespace sonark::ClipTableCalls
