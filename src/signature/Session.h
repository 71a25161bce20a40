#pragma once

#include "signature/CustomCatalog.h"
#include "signature/MatchedMediaItem.h"
#include "signature/Signature.h"

#include <memory>
#include <optional>
#include <vector>

namespace sonark {

namespace landmarks {
struct Triplet;
}

// Matches one query signature at a time against every reference of one
// catalog. Holds only per-query scratch; the catalog's table is shared, so many
// sessions on one catalog may run on many threads at once (one query at a time
// each).
class Session {
public:
    // How the catalog's postings are read: in place when its table is small
    // enough to stay in the caches, else copied in order first (both give the
    // same answers; tests ask for either).
    enum class Reading { bySize, inPlace, copied };

    // Freezes the catalog when it was not yet frozen.
    explicit Session(const CustomCatalog& catalog, Reading reading = Reading::bySize);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Every reference the query matches, at most one item each, best first (by
    // score, then by order of addition); empty when nothing matches. The same
    // query always gives the same answer.
    std::vector<MatchedMediaItem> result(const Signature& query);

    // What matching a query works out before it reads a catalog's table:
    // the query's triplets and, for each layout of cells, the lookups of
    // their probes in the largest table (a smaller one narrows them). A
    // caller matching one query against several catalogs (the shards of a
    // large catalog) keeps one for the query and passes it to each
    // catalog's session, so that the work is done once rather than once per
    // catalog. Made empty; the sessions that use it fill it.
    class QueryWork {
    public:
        QueryWork();
        ~QueryWork();
        QueryWork(QueryWork&&) noexcept;
        QueryWork& operator=(QueryWork&&) noexcept;

    private:
        friend class Session;
        struct Parts;
        std::unique_ptr<Parts> parts_;
    };
    // The answer `result(query)` gives, with the query's work taken from
    // `work`, or done and kept there for the next session. One `work` serves
    // one query only, and one session at a time.
    std::vector<MatchedMediaItem> result(const Signature& query, QueryWork& work);

    // A line of the last query too weak to stand alone and not taken by the
    // peak check: where and how a match would have put it (`score` its
    // landmarks), on how many distinct reference frames. Windows of one video
    // that show the same line may still confirm each other (LineAgreement.h).
    struct WeakLine {
        MatchedMediaItem match;
        int moments = 0;
        // Query peaks met along the line and on its best moved copy, when
        // asked for (-1 otherwise).
        int frames = -1;
        int chanceFrames = -1;
        // The line the peak check would have taken but for its own
        // recording, shown nearly as well at other places (a loop, a repeated
        // passage): which place the window hears is left to its neighbours.
        bool amongOwnPlaces = false;
    };
    // The weak lines of the last `result`, strongest first; `measureWith` (that
    // query, or some of its peaks) also counts the query peaks along them.
    std::vector<WeakLine> weakLines(const Signature* measureWith = nullptr);

    // The query's peaks met along a line of this catalog's reference (a match
    // of another window moved to this query's start): on how many distinct
    // query frames, and on the line's best moved copy (Verify.h). A line
    // meeting fewer than `copiesFrom` frames shows nothing: its copies are
    // not counted and read as many frames as it meets. None when the catalog
    // does not hold the line's reference. Leaves the last `result`'s weak
    // lines as they were.
    struct LinePeaks {
        int frames = 0;
        int chanceFrames = 0;
    };
    std::optional<LinePeaks> peaksAlong(const Signature& query, const MatchedMediaItem& line, int copiesFrom = 0);

    // How the last query's postings were read when the table is copied
    // (Reading::copied): of its lookups, how many were copied from the query
    // before it, which made the same triplets (the next window of a sound
    // shares half its sound with the last), rather than read from the table.
    struct Reads {
        std::size_t lookups = 0;
        std::size_t shared = 0;
    };
    Reads lastReads() const;

    // A region of a query's votes: a reference and a cell of 1 s of its
    // offset at the query's start, counted from the reference's first cell
    // (the next window of a scan, 6 s later, meets the same line 6 cells on),
    // with the votes of the cell and its two neighbours.
    struct Lead {
        std::uint32_t ref = 0;
        std::uint32_t cell = 0;
        std::uint32_t votes = 0;
    };
    // Every later `result` keeps its `n` strongest regions, verified or not
    // (`leads`, strongest first).
    void keepLeads(std::size_t n) { leadsWanted_ = n; }
    // Whether later queries read the buckets the table keeps for common keys
    // (CatalogTable::commonPast); by default they do not.
    void reachCommon(bool on);
    const std::vector<Lead>& leads() const { return leads_; }

    // A glance at the query: the `n` strongest regions of its votes (as
    // `leads` gives them) when only each anchor's first triplet, the pair of
    // targets every reference keeps first, is looked up, in the triplet's own
    // ratio cell alone, and nothing is verified. It makes under a tenth of
    // the lookups `result` makes, for telling whether this catalog may hold a
    // video's music at all (lineagreement::glanceLineFrom). The query's work
    // is taken from `work` or kept there, as for `result`. The last query
    // then has no weak lines and no leads.
    std::vector<Lead> glance(const Signature& query, QueryWork& work, std::size_t n);

    // The line the query's peaks show best through each of `regions` (leads
    // of this session's queries, which lay their cells out alike), found from
    // the peaks alone (peakcheck::lineThrough), with the peaks met along it
    // and on its best moved copy (counted from `copiesFrom` frames, as
    // `peaksAlong`). Its `score` is 0: no landmark of its own agrees. When no
    // line meets `leastFrames` frames, none is: a caller that takes none
    // below that spares counting their copies.
    std::vector<WeakLine> linesThrough(const Signature& query, const std::vector<Lead>& regions, int copiesFrom = 0,
                                       int leastFrames = 0);

    // The query's bass line against the references' (bassband): the `n`
    // references of most votes, most first, each as a match at its best cell
    // (`score` its votes). A query or reference with no bass peaks draws none.
    std::vector<MatchedMediaItem> bassMatches(const Signature& query, std::size_t n) const;
    // The same, with the query's lookups taken from `work` or made and kept
    // there for the next shard's session.
    std::vector<MatchedMediaItem> bassMatches(const Signature& query, QueryWork& work, std::size_t n) const;

    // A match stands on its landmarks alone with at least this many agreeing
    // landmarks... (a weaker candidate is a match only when the query's peaks
    // along its line confirm it and no candidate stands alone: Verify.h)
    static constexpr int minScore = 12;
    // ...found at at least this many distinct frames of the reference. Measured
    // with bench_signature_engine against 3,000 references: in 10,000 unrelated
    // queries chance alignments reached 11 frames with peaks picked over
    // +-100 ms (while their landmarks reached 19, piled on recurring chords),
    // and 12 let two through with the denser peaks of +-50 ms; copies altered
    // by 4.5 % in key, whose peaks half survive, mostly reach 13. With frames
    // of 128 ms, whose peaks of held notes line up more often, chance
    // alignments of 13 moments stood on 20 to 23 landmarks (four in 20,000);
    // 14 stops them.
    static constexpr int minMoments = 14;
    // ...and with landmarks enough over the chance votes its reference drew
    // in the query, or else confirmed by the query's peaks
    // (peakcheck::standsAlone).

private:
    struct Scratch;
    struct Lookups;
    // The rest of `result` once the query's triplets and lookups are made
    // (for a table of as many buckets as this one's, cells laid out alike).
    std::vector<MatchedMediaItem> matchWith(const Signature& query, const std::vector<landmarks::Triplet>& triplets,
                                            const Lookups& lookups);
    // The lookups of `triplets` for this table, from `kept` or made and kept
    // there; with `ownRatio`, in each triplet's own ratio cell alone.
    const Lookups& lookupsFor(const std::vector<landmarks::Triplet>& triplets,
                              std::vector<std::unique_ptr<Lookups>>& kept, bool ownRatio);
    // Copies the postings of every lookup into the scratch's buffers, those of
    // triplets the last query made too from its buffers. Returns how many.
    std::size_t copyReading(const std::vector<landmarks::Triplet>& triplets, const Lookups& lookups);
    std::shared_ptr<const CatalogTable> table_;
    std::unique_ptr<Scratch> scratch_;
    Reading reading_;
    bool reachesCommon_ = false;
    // Of the last query's weak lines, the one the peak check took and the one
    // it left among its own recording's places (-1: none); `linesValid_`
    // false when the last query ended before its lines.
    int chosenWeak_ = -1;
    int ownPlacesWeak_ = -1;
    bool linesValid_ = false;
    std::size_t leadsWanted_ = 0;
    // While a query is only glanced at, the leads the glance keeps: then
    // `matchWith` ends once they are kept. 0 otherwise.
    std::size_t glanceLeads_ = 0;
    std::vector<Lead> leads_;
};

}  // namespace sonark
