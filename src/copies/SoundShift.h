#pragma once

// How far one video's sound is shifted against another's, from their stored
// window fingerprints alone (no sound is read). Blocking, any thread.

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>
#include <vector>

namespace sonark::NearCopies {

// What asking one probe window gave: none when it could not be asked (its
// bytes are unreadable); else the shifts its matches give (WindowMatch::shifts),
// empty when it matched nothing.
using ProbeAnswer = std::optional<std::vector<double>>;
using AskProbe = std::function<ProbeAnswer(int index)>;

// The shift s (seconds) such that the probe video's time t is the reference
// video's time t + s, or none. At most 12 of the probe video's `windows` are
// asked (spreadIndices); the shift most of them agree on within 1.5 s wins,
// the first found on a tie. It is accepted, for a probe video shorter than
// 24 s, when every window asked agrees, else when three do (two when only two
// were asked, one when only one). Windows that could not be asked count
// neither way: one damaged window of a short video cannot make the pair
// look different for good. The answer is the mean of every shift within
// 1.5 s of the winner.
std::optional<double> soundShift(int windows, double duration, const AskProbe& ask);

// The same over stored windows: the probe video's against a catalog of the
// reference video's. None when either list is empty or no reference window
// can be read.
std::optional<double> soundShift(const QList<QByteArray>& probes, const QList<QByteArray>& references,
                                 double duration);

}  // namespace sonark::NearCopies
