#pragma once

// The bytes a player reads: a local file, or a remote movie streamed in blocks.
// The player's demuxer asks for ranges in any order; an input may answer with
// fewer bytes than asked (whatever it holds at the offset) but never with none
// before the end, so a read blocks until bytes arrive, the input fails, or the
// reader interrupts it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace sonark {

class ByteInput {
public:
    virtual ~ByteInput() = default;

    // What a read answers besides a count of bytes (> 0).
    static constexpr std::int64_t endOfInput = 0;
    static constexpr std::int64_t interrupted = -1;

    // The whole length in bytes.
    virtual std::int64_t length() const = 0;

    // Reads up to buffer.size() bytes at `offset` into `buffer` and returns how
    // many it read (at least 1 while offset < length), `endOfInput` at or past
    // the end, or `interrupted` when interrupt() came. Blocks until one of
    // these. Throws MediaError when the bytes cannot be had (the file went
    // away, the remote read failed for good).
    virtual std::int64_t read(std::int64_t offset, std::span<std::uint8_t> buffer) = 0;

    // Makes the read in progress return `interrupted` at once; with none in
    // progress, the next read does. Callable from any thread. Each interrupt
    // ends one read: a reader that interrupts without reading again leaves
    // the next reader to see it (it retries).
    virtual void interrupt() = 0;

    // A name for error texts and the journal (the file's name), never a path
    // the demuxer opens.
    virtual std::string name() const = 0;
};

// A local file, read with pread. The file is opened once, here; a file that
// goes away while open keeps its bytes (the descriptor holds them).
class FileByteInput final : public ByteInput {
public:
    // Throws MediaError (cannotOpen) when the file cannot be opened or is not
    // a regular file.
    explicit FileByteInput(const std::string& path);
    ~FileByteInput() override;
    FileByteInput(const FileByteInput&) = delete;
    FileByteInput& operator=(const FileByteInput&) = delete;

    std::int64_t length() const override { return length_; }
    std::int64_t read(std::int64_t offset, std::span<std::uint8_t> buffer) override;
    // A local read does not wait on anything that an interrupt could cut
    // short; the flag is still honoured so the reader sees the same rules.
    void interrupt() override;
    std::string name() const override { return name_; }

private:
    int fd_ = -1;
    std::int64_t length_ = 0;
    std::string name_;
    std::atomic<bool> interruptPending_{false};
};

}  // namespace sonark
