#pragma once

// The player's bytes of a Dropbox video served by its playback stream: each
// read is answered through one request of the stream at the read position,
// kept while the player reads on from where the last read ended, so a
// demuxer that reads straight through asks the stream once per block. A read
// returns as soon as some bytes are there; a read elsewhere gives the
// pending request up first. interrupt() (the player seeks or closes) ends a
// waiting read at once.

#include "dropbox/stream/DropboxStream.h"
#include "dropbox/stream/LoadingRequest.h"
#include "media/ByteInput.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>

namespace sonark {

class StreamByteInput final : public ByteInput {
public:
    // `name` names the input in errors and the journal.
    StreamByteInput(std::shared_ptr<DropboxStream> stream, std::string name);
    ~StreamByteInput() override;
    StreamByteInput(const StreamByteInput&) = delete;
    StreamByteInput& operator=(const StreamByteInput&) = delete;

    std::int64_t length() const override { return length_; }
    // Throws MediaError: sourceLost when the stream could not fetch the
    // bytes, interrupted once the input or its stream closed.
    std::int64_t read(std::int64_t offset, std::span<std::uint8_t> buffer) override;
    void interrupt() override;
    std::string name() const override { return name_; }

    // Ends the input for good: a waiting read ends, later reads fail.
    void close();

    // The requests handed to the stream so far.
    std::int64_t requestsMade() const;

private:
    // The request at `offset`: to the end of its block.
    std::shared_ptr<LoadingRequest> makeRequest(std::int64_t offset) const;
    void dropRequest();  // under lock_

    const std::shared_ptr<DropboxStream> stream_;
    const std::string name_;
    const std::int64_t length_;

    mutable std::mutex lock_;  // never held across a wait, a take or the stream's queue
    std::shared_ptr<LoadingRequest> request_;
    std::int64_t next_ = 0;  // the offset of the request's next byte not handed out
    // Taken from the request; the first `spareAt_` bytes are handed out. The
    // bytes are let go whole, by assignment, never shortened in place: a
    // shortened copy of a block the stream still holds would be copied
    // again at every read, and its last reference would drop inside Qt,
    // where ThreadSanitizer cannot see the reads it follows.
    QByteArray spare_;
    qsizetype spareAt_ = 0;
    std::stop_source waitStop_;
    bool interruptPending_ = false;
    bool closed_ = false;
    std::int64_t made_ = 0;
};

}  // namespace sonark
