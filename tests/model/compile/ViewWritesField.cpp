// Compiled by CTest, never linked: a view reads the model's fields and calls
// its operations; built with SONARK_VIEW_WRITES it also stores into a field
// directly, which must not compile (model.viewCannotWrite expects the build
// to fail; model.viewReadsOnly, the same file without the store, to pass).

#include "model/AppModel.h"

namespace sonark {

void viewSide(AppModel& model) {
    const Screen shown = model.screen();
    model.setScreen(shown);
#ifdef SONARK_VIEW_WRITES
    model.screen.set(shown);
#endif
}

}  // namespace sonark
