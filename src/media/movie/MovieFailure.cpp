/*
 * Each named maker fixes a case with its payload and goes through the one private constructor, so
 * the base's text and code come from the same values that the object keeps.
 */
#include "media/movie/MovieFailure.h"

#include <utility>

namespace sonark {

// The base is initialised before the members, so the description reads `detail` before it is moved
// from.
MovieFailure::MovieFailure(Case kind, std::int64_t bytes, std::string detail)
    : Failure(RemoteAudio::failureDescription(kind, bytes, detail), RemoteAudio::failureCode(kind, bytes)),
      kind_(kind),
      bytes_(bytes),
      detail_(std::move(detail)) {}

MovieFailure MovieFailure::unsupported(std::string what) { return {Case::unsupported, 0, std::move(what)}; }
MovieFailure MovieFailure::corrupt(std::string what) { return {Case::corrupt, 0, std::move(what)}; }
MovieFailure MovieFailure::tooBig(std::int64_t bytes) { return {Case::tooBig, bytes, {}}; }
MovieFailure MovieFailure::noAudio() { return {Case::noAudio, 0, {}}; }
MovieFailure MovieFailure::notMovie() { return {Case::notMovie, 0, {}}; }
MovieFailure MovieFailure::fragmented() { return {Case::fragmented, 0, {}}; }
MovieFailure MovieFailure::truncated() { return {Case::truncated, 0, {}}; }

}  // namespace sonark
