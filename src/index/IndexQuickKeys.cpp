/*
 * Stores the quick_key by which exactCandidates finds equal videos.
 */
#include "index/IndexCopies.h"

namespace sonark {

void IndexCopies::setQuickKey(const QString& id, const QString& key) {
    db_->run("UPDATE videos SET quick_key=? WHERE id=?", {key, id});
}

}  // namespace sonark
