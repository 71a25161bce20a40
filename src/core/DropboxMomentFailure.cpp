#include "core/DropboxMomentFailure.h"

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
const char* textOf(Failure::Case c) {
    switch (c) {
    case Failure::Case::fragmented: return "The video is in a streaming format that can't be read in pieces.";
    case Failure::Case::unsupported: return "The video's format can't be read in pieces.";
    case Failure::Case::tooBig: return "The video's index is too big to read in pieces.";
    case Failure::Case::notMovie: return "The file isn't a movie.";
    }
    return "The video's format can't be read in pieces.";
}
}  // namespace

Failure::Failure(Case c) : sonark::Failure(textOf(c), codeOf(c)), case_(c) {}

}  // namespace sonark::DropboxMoment
