/*
 * A table filled on demand under one lock, keyed first by the exact time limit and then by slot.
 */
#include "dropbox/play/PlayFetchers.h"

#include "platform/http/ScanSession.h"

namespace sonark::dropbox {

PlayFetchers::PlayFetchers(std::optional<CurlTransport::Options> options) : options_(std::move(options)) {}

// C++ keeps the sign in %, so the slot count is added before the second %: lane -3 gives 5, lane
// 11 gives 3.
int PlayFetchers::slotOf(int lane) { return ((lane % slotCount) + slotCount) % slotCount; }

std::shared_ptr<RangeFetcher> PlayFetchers::fetcher(int lane, double timeLimit) {
    const int slot = slotOf(lane);
    std::lock_guard guard(lock_);
    // Lookup and creation share the lock, so two threads cannot both make the same entry.
    std::shared_ptr<RangeFetcher>& entry = table_[timeLimit][slot];
    // Making a fetcher opens no connection: it is cheap enough to do here.
    if (!entry) entry = RangeFetcher::overSession(perHost, options_ ? *options_ : ScanSession::Pool::shared().options());
    return entry;
}

std::size_t PlayFetchers::made() const {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const auto& [limit, bySlot] : table_) count += bySlot.size();
    return count;
}

PlayFetchers& PlayFetchers::shared() {
    static PlayFetchers* table = new PlayFetchers();
    return *table;
}

}  // namespace sonark::dropbox
