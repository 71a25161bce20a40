#pragma once

#include "signature/CustomCatalog.h"
#include "signature/MatchedMediaItem.h"
#include "signature/Session.h"
#include "signature/Signature.h"

#include <memory>
#include <optional>
#include <vector>

namespace sonark {

// One matcher session as the matching side uses it: one query at a time
// against one shard's catalog. An interface so that the pool and the window
// matching can be exercised with sessions that answer what a test says, or
// never answer at all.
class MatcherSession {
public:
    virtual ~MatcherSession() = default;
    // Every reference the query matches, best first; empty for no match. An
    // engine error counts as no match, so implementations may throw and
    // callers treat it as nothing heard.
    virtual std::vector<MatchedMediaItem> result(const Signature& query) = 0;
    // The same answer, with the query's own work (its triplets and lookups)
    // taken from `work` where another shard's session left it, else done and
    // kept there. Sessions that keep nothing answer as `result(query)`.
    virtual std::vector<MatchedMediaItem> resultWith(const Signature& query, Session::QueryWork& /*work*/) {
        return result(query);
    }
    // The last query's lines too weak to stand alone (Session::weakLines);
    // none from sessions that do not tell them.
    virtual std::vector<Session::WeakLine> weakLines() { return {}; }
    // The query's peaks met along a line of this session's catalog
    // (Session::peaksAlong); none from sessions that do not measure them.
    virtual std::optional<Session::LinePeaks> peaksAlong(const Signature&, const MatchedMediaItem&,
                                                         int /*copiesFrom*/ = 0) {
        return std::nullopt;
    }
    // Later queries keep their `n` strongest regions of votes (Session::leads);
    // sessions that tell none ignore it.
    virtual void keepLeads(std::size_t /*n*/) {}
    virtual std::vector<Session::Lead> leads() { return {}; }
    // A glance at the query's strongest regions of votes (Session::glance);
    // none from sessions that cannot glance, whose shards are always matched.
    virtual std::optional<std::vector<Session::Lead>> glance(const Signature&, Session::QueryWork&,
                                                             std::size_t /*n*/) {
        return std::nullopt;
    }
    // The lines the query's peaks show through regions of votes
    // (Session::linesThrough); none from sessions that do not find them.
    virtual std::vector<Session::WeakLine> linesThrough(const Signature&, const std::vector<Session::Lead>&,
                                                        int /*copiesFrom*/ = 0, int /*leastFrames*/ = 0) {
        return {};
    }
    // The query's bass line against this session's references
    // (Session::bassMatches); none from sessions that do not hear it.
    virtual std::vector<MatchedMediaItem> bassMatches(const Signature&, std::size_t /*n*/) { return {}; }
    // The same answer, with the query's lookups shared through `work` as
    // `resultWith` shares them.
    virtual std::vector<MatchedMediaItem> bassMatchesWith(const Signature& query, Session::QueryWork& /*work*/,
                                                          std::size_t n) {
        return bassMatches(query, n);
    }
    // Whether later queries read the buckets its catalog keeps for common
    // keys (Session::reachCommon); sessions without such buckets ignore it.
    virtual void reachCommon(bool /*on*/) {}
};

// A session of the signature engine on a catalog it keeps alive.
class EngineSession final : public MatcherSession {
public:
    explicit EngineSession(std::shared_ptr<const CustomCatalog> catalog);
    std::vector<MatchedMediaItem> result(const Signature& query) override;
    std::vector<MatchedMediaItem> resultWith(const Signature& query, Session::QueryWork& work) override;
    std::vector<Session::WeakLine> weakLines() override;
    std::optional<Session::LinePeaks> peaksAlong(const Signature& query, const MatchedMediaItem& line,
                                                 int copiesFrom = 0) override;
    void keepLeads(std::size_t n) override;
    std::vector<Session::Lead> leads() override;
    std::optional<std::vector<Session::Lead>> glance(const Signature& query, Session::QueryWork& work,
                                                     std::size_t n) override;
    std::vector<Session::WeakLine> linesThrough(const Signature& query, const std::vector<Session::Lead>& regions,
                                                int copiesFrom = 0, int leastFrames = 0) override;
    std::vector<MatchedMediaItem> bassMatches(const Signature& query, std::size_t n) override;
    std::vector<MatchedMediaItem> bassMatchesWith(const Signature& query, Session::QueryWork& work,
                                                  std::size_t n) override;
    void reachCommon(bool on) override;

private:
    std::shared_ptr<const CustomCatalog> catalog_;
    Session session_;
};

}  // namespace sonark
