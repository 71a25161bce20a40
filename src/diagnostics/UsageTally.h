#pragma once

// In-memory tallies of review answers, playbacks and screen visits, added to
// from any thread and taken whole now and then. Never persisted.

#include <QHash>
#include <QString>

#include <mutex>

namespace sonark::usage {

class UsageTally {
public:
    // Adds `amount` to the key's tally (any thread).
    void add(const QString& key, qint64 amount);
    // Every tally so far, leaving none behind (any thread).
    QHash<QString, qint64> take();

private:
    // Guards counts_ only; a leaf lock, held for one change or the swap.
    std::mutex lock_;
    QHash<QString, qint64> counts_;
};

}  // namespace sonark::usage
