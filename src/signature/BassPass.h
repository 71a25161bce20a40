#pragma once

#include "signature/LineAgreement.h"
#include "signature/MatchedMediaItem.h"
#include "signature/Signature.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// Where a video's windows are left without a match, the bass line may still
// tell the track: a passage that lives under 250 Hz, under a voice and a noise
// floor, keeps its own notes in the bass band (bassband). The bass band keys
// its triplets by where they lie, so it tells one bass line from another well
// but stands on fewer and coarser peaks than the engine: a window's bass
// match counts only when it stands well over every other reference's and a
// neighbouring window agrees, by its own best bass match or by the engine's.
namespace sonark::basspass {

// One window as the pass sees it: its start, what the engine matched there,
// and the bass band's answer over every shard (`add`).
struct Window {
    double start = 0;
    double seconds = 12;
    std::vector<MatchedMediaItem> matches;
    // The match of most bass votes (`score`), and the most any other
    // reference drew.
    std::optional<MatchedMediaItem> best;
    double other = 0;
    // Adds one shard's answer (Session::bassMatches, most votes first).
    void add(const std::vector<MatchedMediaItem>& shard);
};

// Votes a window's bass match needs, and how many times any other
// reference's it must outnumber.
inline constexpr double leastVotes = 15;
inline constexpr double overOthers = 1.5;
// Votes a neighbour's best bass match needs to confirm a window that stands
// out, when it puts the same recording on that window's line. It need not
// stand out itself: under a voice a weak passage stands out in one window of
// a few, and its neighbours' best matches still follow its line, which chance
// does not give.
inline constexpr double agreeingVotes = 8;
// Votes a window's best bass match needs, and `overOthers` times any other
// reference's, for a shard whose glances leave the window to read the windows
// around it in full all the same (Moments): a passage through a room keeps few
// of the triplets a glance reads, while its bass line may still stand out.
inline constexpr double leadVotes = 8;
bool leads(const std::vector<MatchedMediaItem>& shard);
// How near a neighbour's line must put the window, in seconds of the track.
inline constexpr double lineSeconds = 2.5;
// Sound each of the two windows must hold that the other does not: a short
// window at a video's end may lie inside the one before it, and then it
// confirms nothing. (Among 100,000 fingerprints, 12 s of white noise was
// heard as a real piece in its window and in the tail window inside it.)
inline constexpr double ownSeconds = 3;
// Bass matches kept of each shard: the best and the next, for `other`.
inline constexpr std::size_t kept = 2;

// The pass's view of a video's windows as the engine answered them: each
// one's start, length (its signature's, from `query`; none for a window not
// read) and matches, and for a window with a signature and no match, what
// `hear` adds of the bass band's answers (Window::add, once a shard).
std::vector<Window> windowsOf(const std::vector<lineagreement::Window>& answers,
                              const std::function<const Signature*(std::size_t)>& query,
                              const std::function<void(std::size_t, const Signature&, Window&)>& hear);

// The windows' bass matches that count, by window (none where the engine
// matched, or where the bass band's does not count); `score` 0, as a line
// with no landmark of its own.
std::vector<std::optional<MatchedMediaItem>> accepted(const std::vector<Window>& windows);

}  // namespace sonark::basspass
