/*
 * Stores a compared pair with the smaller key first, so that (a, b) and (b, a) give the same row.
 */
#include "index/IndexCopies.h"

#include "index/Index.h"

namespace sonark {

void IndexCopies::saveCopyCheck(const QString& keyA, const QString& keyB) {
    const bool inOrder = !NearCopies::textBefore(keyB, keyA);
    db_->run("INSERT OR IGNORE INTO copy_checks(key_a, key_b, checked_at) VALUES(?,?,?)",
             {inOrder ? keyA : keyB, inOrder ? keyB : keyA, now()});
}

}  // namespace sonark
