/*
 * Turns a failure case and its payload into a sentence for the user and a short code for the
 * journal, through two separate switches over the same cases; a new case needs a line in both.
 */
#include "core/RemoteAudioFailureText.h"

namespace sonark::RemoteAudio {

std::string failureDescription(FailureCase kind, std::int64_t number, std::string_view text) {
    using C = FailureCase;
    switch (kind) {
    case C::unsupported: return "unsupported (" + std::string(text) + ")";
    case C::corrupt: return "damaged file (" + std::string(text) + ")";
    // Integer division drops the remainder: 1,999,999 bytes reads as "1 MB", anything under a
    // million as "0 MB".
    case C::tooBig: return "sound too long (" + std::to_string(number / 1'000'000) + " MB)";
    case C::offline: return std::string(text);
    case C::http: return "HTTP " + std::to_string(number);
    case C::deferred: return "saved for the end of the scan (" + std::to_string(number) + " requests)";
    case C::notMovie: return "not a video file Sonark can read";
    case C::fragmented: return "streaming-format video";
    case C::noAudio: return "no sound";
    case C::rangeIgnored: return "server sent the whole file";
    case C::tooInterleaved: return "sound can't be read on its own";
    case C::truncated: return "download cut short";
    case C::sizeChanged: return "the file changed while it was being read";
    case C::multiRangeUnsupported: return "server can't send several pieces at once";
    }
    // Reached only by a value that matches no enumerator; the description is then empty, while
    // failureCode answers "unknown".
    return {};
}

std::string failureCode(FailureCase kind, std::int64_t number) {
    using C = FailureCase;
    switch (kind) {
    case C::unsupported: return "unsupported";
    case C::corrupt: return "corrupt";
    case C::tooBig: return "tooBig";
    case C::offline: return "offline";
    // The one code that carries its number, so 404 and 503 stay apart in the journal as "http404"
    // and "http503"; tooBig and deferred leave theirs to the description.
    case C::http: return "http" + std::to_string(number);
    case C::deferred: return "deferred";
    case C::notMovie: return "notMovie";
    case C::fragmented: return "fragmented";
    case C::noAudio: return "noAudio";
    case C::rangeIgnored: return "rangeIgnored";
    case C::tooInterleaved: return "tooInterleaved";
    case C::truncated: return "truncated";
    case C::sizeChanged: return "sizeChanged";
    case C::multiRangeUnsupported: return "multiRange";
    }
    return "unknown";
}

}  // namespace sonark::RemoteAudio
