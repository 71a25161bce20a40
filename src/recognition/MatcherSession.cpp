/*
 * Forwards every matcher call to one engine session over a single catalog, with no locking or
 * error handling of its own, so an engine exception reaches the caller. Calls share that session's
 * state: what weakLines and leads return belongs to the last query, so they are read before the
 * next one.
 */
#include "recognition/MatcherSession.h"

#include "signature/Session.h"

namespace sonark {

// catalog_ is declared before session_ and so is initialised first; session_ reads the member
// because the parameter is already moved from. The pointer must not be null.
EngineSession::EngineSession(std::shared_ptr<const CustomCatalog> catalog)
    : catalog_(std::move(catalog)), session_(*catalog_) {}

std::vector<MatchedMediaItem> EngineSession::result(const Signature& query) { return session_.result(query); }

// `work` must belong to this same query: Moments::listen pairs window k's signature with window
// k's slot.
std::vector<MatchedMediaItem> EngineSession::resultWith(const Signature& query, Session::QueryWork& work) {
    return session_.result(query, work);
}

std::vector<Session::WeakLine> EngineSession::weakLines() { return session_.weakLines(); }

std::optional<Session::LinePeaks> EngineSession::peaksAlong(const Signature& query, const MatchedMediaItem& line,
                                                           int copiesFrom) {
    return session_.peaksAlong(query, line, copiesFrom);
}

void EngineSession::keepLeads(std::size_t n) { session_.keepLeads(n); }

void EngineSession::reachCommon(bool on) { session_.reachCommon(on); }

std::vector<Session::Lead> EngineSession::leads() { return session_.leads(); }

// None makes Moments::listen read every window in full; an empty list is still a successful
// glance.
std::optional<std::vector<Session::Lead>> EngineSession::glance(const Signature& query, Session::QueryWork& work,
                                                                std::size_t n) {
    return session_.glance(query, work, n);
}

std::vector<Session::WeakLine> EngineSession::linesThrough(const Signature& query,
                                                           const std::vector<Session::Lead>& regions, int copiesFrom,
                                                           int leastFrames) {
    return session_.linesThrough(query, regions, copiesFrom, leastFrames);
}

std::vector<MatchedMediaItem> EngineSession::bassMatches(const Signature& query, std::size_t n) {
    return session_.bassMatches(query, n);
}

std::vector<MatchedMediaItem> EngineSession::bassMatchesWith(const Signature& query, Session::QueryWork& work,
                                                             std::size_t n) {
    return session_.bassMatches(query, work, n);
}

}  // namespace sonark
