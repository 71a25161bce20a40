#pragma once

// The player's bytes of a remote file read through a ByteSource (a Dropbox
// video played straight from its temporary link): FFmpeg reads this input and
// never opens a network address itself. A worker fetches blocks from where
// the player reads, at most `aheadSeconds` of the clip's byte rate ahead of
// it, so a paused or slow player never pulls the whole file down.
#include "media/ByteInput.h"

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace sonark {

class ByteSource;  // footage/DropboxPorts.h

class SourceByteInput final : public ByteInput {
public:
    struct Options {
        // The clip's average bytes a second (size / duration); 0 when unknown.
        double bytesPerSecond = 0;
        double aheadSeconds = 15;
        std::int64_t blockSize = 256 * 1024;
        // How far ahead to read when the byte rate is unknown.
        std::int64_t aheadWithoutRate = 8 * 1024 * 1024;
    };
    // What the worker did so far (for the tests and the journal).
    struct Counts {
        std::int64_t fetches = 0;
        std::int64_t bytes = 0;
        // The furthest a fetch reached past the player's read position, not
        // counting the block the player reads in.
        std::int64_t mostAhead = 0;
    };

    SourceByteInput(std::shared_ptr<ByteSource> source, Options options, std::string name);
    ~SourceByteInput() override;
    SourceByteInput(const SourceByteInput&) = delete;
    SourceByteInput& operator=(const SourceByteInput&) = delete;

    std::int64_t length() const override { return length_; }
    std::int64_t read(std::int64_t offset, std::span<std::uint8_t> buffer) override;
    void interrupt() override;
    std::string name() const override { return name_; }

    // The player moved: a read waiting for its bytes answers `interrupted`
    // at once and the fetch under way is dropped; what the player reads next
    // comes first.
    void seek();
    // Ends the fetching for good: a waiting read ends at once, every later
    // read fails. Also done by the destructor.
    void close();

    // The bytes the worker may fetch past the player's read position.
    std::int64_t aheadBytes() const { return ahead_; }
    Counts counts() const;

private:
    void work(std::stop_token stop);
    // The next block to fetch, or -1; under lock_.
    std::int64_t wantedBlock() const;
    // Whether the block lies in the player's block or the read-ahead; under lock_.
    bool inWindow(std::int64_t block) const;
    void evict();  // under lock_
    std::int64_t blockEnd(std::int64_t block) const;

    const std::shared_ptr<ByteSource> source_;
    const Options options_;
    const std::string name_;
    const std::int64_t length_;
    const std::int64_t ahead_;

    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    std::map<std::int64_t, QByteArray> blocks_;  // block index → its bytes
    std::int64_t position_ = 0;                  // the player's latest read offset
    std::uint64_t generation_ = 0;               // raised by every seek and close
    bool interruptPending_ = false;
    bool closed_ = false;
    std::int64_t fetching_ = -1;     // the block being fetched now
    std::int64_t failedBlock_ = -1;  // the block whose fetch failed, until the player moves
    std::exception_ptr failure_;
    std::stop_source fetchStop_;
    Counts counts_;
    std::jthread worker_;
};

}  // namespace sonark
