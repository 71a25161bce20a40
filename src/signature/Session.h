#pragma once

#include "signature/CustomCatalog.h"
#include "signature/MatchedMediaItem.h"
#include "signature/Signature.h"

#include <memory>
#include <vector>

namespace sonark {

// Matches one query signature at a time against every reference of one
// catalog. Holds only per-query scratch; the catalog's table is shared, so many
// sessions on one catalog may run on many threads at once (one query at a time
// each).
class Session {
public:
    // Freezes the catalog when it was not yet frozen.
    explicit Session(const CustomCatalog& catalog);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Every reference the query matches, at most one item each, best first (by
    // score, then by order of addition); empty when nothing matches. The same
    // query always gives the same answer.
    std::vector<MatchedMediaItem> result(const Signature& query);

    // A match needs at least this many agreeing landmarks; measured with
    // bench_signature_engine against 3,000 references: unrelated songs reach
    // 16-17, while 95 % of copies altered by 4.5 % score 17 or more.
    static constexpr int minScore = 18;

private:
    struct Scratch;
    std::shared_ptr<const CatalogTable> table_;
    std::unique_ptr<Scratch> scratch_;
};

}  // namespace sonark
