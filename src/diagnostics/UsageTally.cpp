/*
 * Sums amounts by key under one lock; take swaps the map out, so each amount is handed over once.
 */
#include "diagnostics/UsageTally.h"

namespace sonark::usage {

void UsageTally::add(const QString& key, qint64 amount) {
    std::lock_guard guard(lock_);
    counts_[key] += amount;
}

QHash<QString, qint64> UsageTally::take() {
    QHash<QString, qint64> taken;
    {
        std::lock_guard guard(lock_);
        taken.swap(counts_);
    }
    return taken;
}

}  // namespace sonark::usage
