#pragma once

// How a playback stream's fetches run for real: each is a job on the
// "dropbox-play" threads that reads its bytes through the stream's play
// sources, on its lane's connection set and marked as playback traffic, and
// posts what came of it back to the stream's queue. The job holds the stream
// weakly: a stream that is gone drops the outcome.

#include "dropbox/stream/DropboxStream.h"
#include "foundation/concurrency/ThreadPool.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace sonark {

struct PlaySources;  // footage/DropboxPorts.h

// The threads of playback reads: a stream's eight lanes, the one task that
// asks for a further link, and the reads of opening the next clip, so that
// closing one clip while the next opens never waits for a thread.
inline constexpr int dropboxPlayThreadCap = 8 + 1 + 3;
ThreadPool& dropboxPlayThreads();

class StreamFetcher final : public DropboxStream::Fetcher {
public:
    // `pool` none: dropboxPlayThreads().
    explicit StreamFetcher(std::shared_ptr<PlaySources> sources, ThreadPool* pool = nullptr);

    int links() override;
    void start(std::weak_ptr<DropboxStream> stream, const DropboxStream::Fetch& fetch, std::stop_token stop) override;
    // Calls the sources' `more` (which adds its reader itself) on the pool;
    // its failure is dropped: the links stay as they are.
    void grow(std::function<void()> after) override;

private:
    const std::shared_ptr<PlaySources> sources_;
    ThreadPool& pool_;
};

}  // namespace sonark
