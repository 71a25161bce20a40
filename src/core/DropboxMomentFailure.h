#pragma once

#include "core/Failure.h"

#include <cstdint>
#include <string>

namespace sonark::DropboxMoment {

// Why a moment of a Dropbox video cannot be streamed or cut without reading
// the whole file. Its code is the case's name; its text tells the user to
// download the video instead.
class Failure : public sonark::Failure {
public:
    enum class Case {
        fragmented,   // a streaming-format movie: its index is spread through the file
        unsupported,  // a container or layout the moment reader does not know
        tooBig,       // the moment is more than a moment may fetch
        notMovie,     // not a movie at all
    };

    // A case without its payload (an empty reason, 0 bytes).
    explicit Failure(Case c);
    // The index reader's reason ("stts", "compressed index", ...).
    static Failure unsupported(std::string reason);
    // The bytes the moment would fetch.
    static Failure tooBig(std::int64_t bytes);
    static Failure fragmented();
    static Failure notMovie();

    Case which() const noexcept { return case_; }
    const std::string& reason() const noexcept { return reason_; }
    std::int64_t bytes() const noexcept { return bytes_; }

    friend bool operator==(const Failure& a, const Failure& b) noexcept {
        return a.case_ == b.case_ && a.reason_ == b.reason_ && a.bytes_ == b.bytes_;
    }

private:
    Failure(Case c, std::string reason, std::int64_t bytes);

    Case case_;
    std::string reason_;
    std::int64_t bytes_ = 0;
};

}  // namespace sonark::DropboxMoment
