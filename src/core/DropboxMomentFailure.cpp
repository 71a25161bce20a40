/*
 * Builds the failures of a Dropbox moment. The named makers and the public constructor all end in
 * the private constructor, which derives the user's sentence and the journal code from the case
 * and hands both to the base class, so they are fixed once the object exists.
 */
#include "core/DropboxMomentFailure.h"

#include <utility>

namespace sonark::DropboxMoment {

namespace {
const char* codeOf(Failure::Case c) {
    switch (c) {
    case Failure::Case::fragmented: return "fragmented";
    case Failure::Case::unsupported: return "unsupported";
    case Failure::Case::tooBig: return "tooBig";
    case Failure::Case::notMovie: return "notMovie";
    }
    return "unsupported";
}
std::string textOf(Failure::Case c, const std::string& reason, std::int64_t bytes) {
    switch (c) {
    case Failure::Case::fragmented:
        return "This video is in a streaming format: its moment can't be cut from Dropbox. Download it to cut it.";
    case Failure::Case::unsupported:
        return "Sonark can't cut this video from Dropbox (" + reason + "). Download it to cut it.";
    case Failure::Case::tooBig:
        // Decimal megabytes, with the integer division dropping the rest: 258'900'000 bytes reads
        // as 258 MB.
        return "This moment is " + std::to_string(bytes / 1'000'000) +
               " MB in Dropbox, too much to fetch. Download the video to cut it.";
    case Failure::Case::notMovie: return "This isn't a video Sonark can cut from Dropbox.";
    }
    return "This isn't a video Sonark can cut from Dropbox.";
}
}  // namespace

Failure::Failure(Case c) : Failure(c, {}, 0) {}

// The base class is initialised before the members, so textOf() reads the reason while it is still
// whole; only afterwards is it moved into reason_.
Failure::Failure(Case c, std::string reason, std::int64_t bytes)
    : sonark::Failure(textOf(c, reason, bytes), codeOf(c)), case_(c), reason_(std::move(reason)), bytes_(bytes) {}

Failure Failure::unsupported(std::string reason) { return {Case::unsupported, std::move(reason), 0}; }
Failure Failure::tooBig(std::int64_t bytes) { return {Case::tooBig, {}, bytes}; }
// The one-argument constructor is explicit, so the type is named here; a braced return like the
// two above would not compile.
Failure Failure::fragmented() { return Failure(Case::fragmented); }
Failure Failure::notMovie() { return Failure(Case::notMovie); }

}  // namespace sonark::DropboxMoment
