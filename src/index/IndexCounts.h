#pragma once

#include "index/IndexStore.h"
#include "index/SourceCount.h"
#include "index/SQLiteDB.h"

#include <QString>
#include <QtGlobal>

#include <map>
#include <utility>
#include <vector>

namespace sonark {

// How big the library is, in total and per source.
// Given out by Index::counts(); every operation runs fixed SQL on the index's
// connection, whose lock serialises them.
class IndexCounts : public IndexStore {
public:
    using IndexStore::IndexStore;

    // MARK: library counts (IndexCounts.cpp)

    // How big the library is; a recording counts once.
    struct Counts {
        qint64 videos = 0;    // the sum over every read state
        qint64 indexed = 0;
        qint64 pending = 0;
        qint64 skipped = 0;
        qint64 missing = 0;
        qint64 withMatch = 0;  // recordings holding a find that counts
        qint64 tracks = 0;
        qint64 tracksOn = 0;   // tracks not excluded
        qint64 footage = 0;    // recordings that are not missing
        qint64 files = 0;      // video rows that are not missing
        bool readFailed = false;
        int readError = 0;     // SQLite code of the last failed query; -1 another failure

        bool operator==(const Counts&) const = default;
    };

    // Never fails: a failed query leaves its numbers 0 and sets readFailed.
    Counts totals() const;
    // By source id; a source without videos has no entry. Never fails.
    std::map<QString, SourceCount> sourceCounts() const;
    // The number of rows of every table of the schema, in the schema's order. Fails.
    std::vector<std::pair<QString, qint64>> tableSizes() const;
};

}  // namespace sonark
