#pragma once

#include "signature/MatchedMediaItem.h"
#include "signature/Session.h"

#include <optional>
#include <vector>

// The windows of one video (12 s every 6 s) hear one track in turn: a line too
// weak to stand alone in one window is still a match when a nearby window's
// match of the same reference lies on it, at the offset its start moves to.
namespace sonark::lineagreement {

// One window of a video as a session answered it.
struct Window {
    double start = 0;                       // seconds into the video
    std::vector<MatchedMediaItem> matches;  // what the session matched
    std::vector<Session::WeakLine> weak;    // its weak lines (Session::weakLines)
};

// A match confirms lines of windows starting at most this many seconds from
// its own: its window and the next two each way. On a development corpus of
// real recordings under speech (three seeds), 18 s gains one window more at
// +5 dB than 12 s, 6 s three windows fewer.
inline constexpr double reachSeconds = 12.5;
// The line's offset lies this close to where the match puts the reference at
// the line's window (a line's offset errs by a frame or two; a looping
// track's other passages lie seconds away); 0.3 to 1 s found the same windows.
inline constexpr double offsetSeconds = 0.5;
// The line's tempo and pitch agree with the match's within this much (a weak
// line's fit errs by a few tenths of a percent).
inline constexpr double changeTolerance = 0.006;
// A line is not confirmed when another line of its window, of another
// reference or elsewhere in the same one, holds this share of its landmarks:
// a looping track shows its passage at several offsets, and a match at a wrong
// one (already a false match) would otherwise spread to its neighbours. On the
// corpus 0.9 keeps every false match out; 0.6 to 0.8 lose true windows too.
inline constexpr double rivalShare = 0.9;
// Lines of one reference further apart than this (seconds) are rivals.
inline constexpr double rivalSeconds = 1.5;

// For each window without a match, the weak line that a match of a nearby
// window confirms (the one of most landmarks, the first of those), as a match
// of its window; none otherwise. Only matches confirm: weak lines of windows
// that share half their sound agree by chance from that half (and on music
// the catalog does not hold), and windows apart rarely both hold a line. One
// window alone gains nothing. `windows` are in order of their start.
std::vector<std::optional<MatchedMediaItem>> confirmed(const std::vector<Window>& windows);

}  // namespace sonark::lineagreement
