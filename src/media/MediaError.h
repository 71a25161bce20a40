#pragma once

#include "core/Failure.h"

#include <memory>
#include <string>

namespace sonark {

// Where a media failure comes from. The callers tell a broken file from a
// passing hitch by the domain first and the code second, so a new source of
// errors gets a domain of its own rather than borrowing another's codes.
enum class MediaDomain {
    audio,    // "Audio": the whole-track decoder's own outcomes (MediaError::audioDidNotStart, ...)
    media,    // "Media": the decoders, renderers and writers of this layer (MediaCode)
    network,  // "Network": the file system under the file is a network one and it failed
    system,   // "POSIX": an operating-system call outside the decoder (errno)
};

// Codes of the "Media" domain.
enum class MediaCode : int {
    // Passing: the read was interrupted, not broken; the same file may read well later.
    interrupted = 1,  // the caller's stop flag, or an interrupted system call
    sourceLost = 2,   // the device under the file went away (unplugged drive, I/O error)
    outOfMemory = 3,
    diskFull = 4,
    // Lasting: the file itself cannot be read.
    cannotOpen = 10,     // missing, unreadable or not a media file at all
    refused = 11,        // a container we do not open (playlists, scripts, references)
    noDecoder = 12,      // a codec this build cannot decode
    decodeFailed = 13,   // the bytes do not decode
    truncated = 14,      // the track ends before the length its container declares
    // Lasting, on the producing side.
    renderFailed = 20,
    encodeFailed = 21,
    writeFailed = 22,
    badArgument = 23,
};

// Codes of the "Audio" domain: the whole-track decode ended without an error of
// its reader. Neither carries a description of its own.
enum class AudioCode : int {
    didNotStart = 1,
    endedIncomplete = 2,
};

// A failure of the media layer: a domain, a numeric code, a sentence for the
// user and an optional underlying error (the cause), so callers can look a few
// levels down for a network cause.
class MediaError : public Failure {
public:
    MediaError(MediaDomain domain, int code, std::string userText,
               std::shared_ptr<const MediaError> cause = nullptr);
    MediaError(MediaCode code, std::string userText, std::shared_ptr<const MediaError> cause = nullptr)
        : MediaError(MediaDomain::media, static_cast<int>(code), std::move(userText), std::move(cause)) {}

    static MediaError audio(AudioCode code);

    MediaDomain domain() const noexcept { return domain_; }
    int number() const noexcept { return number_; }
    bool is(MediaCode code) const noexcept {
        return domain_ == MediaDomain::media && number_ == static_cast<int>(code);
    }
    const MediaError* cause() const noexcept { return cause_.get(); }

    // "Media.14", the form a journal line records.
    std::string why() const;

    static const char* domainText(MediaDomain domain);

private:
    MediaDomain domain_;
    int number_;
    std::shared_ptr<const MediaError> cause_;
};

}  // namespace sonark
