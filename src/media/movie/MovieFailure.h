#pragma once

#include "core/Failure.h"
#include "core/RemoteAudioFailureText.h"

#include <cstdint>
#include <string>

namespace sonark {

// Why a movie's boxes or sound tables could not be read or planned. The media
// layer has no Qt, so it cannot raise RemoteAudio::Failure itself; this carries
// the same case and payload (and gives the same user text and journal code),
// and the remote reader turns it into RemoteAudio::Failure in one place.
class MovieFailure : public Failure {
public:
    using Case = RemoteAudio::FailureCase;

    static MovieFailure unsupported(std::string what);
    static MovieFailure corrupt(std::string what);
    static MovieFailure tooBig(std::int64_t bytes);
    static MovieFailure noAudio();
    static MovieFailure notMovie();
    static MovieFailure fragmented();
    static MovieFailure truncated();

    Case kind() const noexcept { return kind_; }
    // The text of unsupported and corrupt ("read past end", "stsc", ...); else empty.
    const std::string& detail() const noexcept { return detail_; }
    // The sound bytes of tooBig; else 0.
    std::int64_t bytes() const noexcept { return bytes_; }

    friend bool operator==(const MovieFailure& a, const MovieFailure& b) noexcept {
        return a.kind_ == b.kind_ && a.bytes_ == b.bytes_ && a.detail_ == b.detail_;
    }

private:
    MovieFailure(Case kind, std::int64_t bytes, std::string detail);

    Case kind_;
    std::int64_t bytes_;
    std::string detail_;
};

}  // namespace sonark
