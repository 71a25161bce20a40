#pragma once

#include "platform/http/CurlTransport.h"
#include "platform/http/RangeFetcher.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace sonark::dropbox {

// The connection sets of playback reads: per time limit, one range fetcher
// for each of 8 slots, made on first use and kept for the life of the table
// (the process, for the shared one). A read takes the slot of its play lane,
// so concurrent lanes spread over different connections while lanes 0 and 8
// share one set. Each fetcher keeps at most 4 connections to a host and
// caches nothing.
class PlayFetchers {
public:
    static constexpr int slotCount = 8;
    static constexpr long perHost = 4;

    // `options` for every fetcher made (tests pass the fake server's); none:
    // the options the scan sessions are made with at the moment a fetcher is
    // made (a test build's loopback server, else the defaults).
    explicit PlayFetchers(std::optional<CurlTransport::Options> options = std::nullopt);

    // The slot a lane reads through: the lane modulo 8, never negative.
    static int slotOf(int lane);
    // The fetcher of the lane's slot for the time limit (seconds).
    std::shared_ptr<RangeFetcher> fetcher(int lane, double timeLimit);
    // Fetchers made so far, over every time limit.
    std::size_t made() const;

    // The process's table; never destroyed.
    static PlayFetchers& shared();

private:
    const std::optional<CurlTransport::Options> options_;
    mutable std::mutex lock_;  // guards table_; a leaf lock, never held across a fetch
    std::map<double, std::map<int, std::shared_ptr<RangeFetcher>>> table_;
};

}  // namespace sonark::dropbox
