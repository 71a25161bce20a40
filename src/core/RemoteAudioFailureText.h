#pragma once

// The cases, descriptions and journal codes of remote sound reading's
// failures, without Qt: the media layer's movie readers raise some of these
// cases themselves (MovieFailure) and must give the same texts as
// RemoteAudio::Failure, which is built on this.

#include <cstdint>
#include <string>
#include <string_view>

namespace sonark::RemoteAudio {

enum class FailureCase {
    unsupported,     // text: what is not supported
    corrupt,         // text: what is damaged
    tooBig,          // number: the sound's size in bytes
    offline,         // text: the user text of being offline
    http,            // number: the HTTP status
    deferred,        // number: the requests the read would need now
    notMovie,
    fragmented,
    noAudio,
    rangeIgnored,
    tooInterleaved,
    truncated,
    sizeChanged,
    multiRangeUnsupported,
};

// The case's description with its payload: "unsupported (" + text + ")",
// "damaged file (" + text + ")", "sound too long (N MB)" with whole megabytes
// (10^6 bytes, rounded down), "HTTP " + status, "saved for the end of the scan
// (N requests)", and a fixed sentence for the cases without payload.
std::string failureDescription(FailureCase kind, std::int64_t number, std::string_view text);
// The journal code: the case's name; http gives "http" + the status,
// multiRangeUnsupported gives "multiRange".
std::string failureCode(FailureCase kind, std::int64_t number);

}  // namespace sonark::RemoteAudio
