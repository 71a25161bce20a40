#pragma once

#include "copies/ExactCopies.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stop_token>

namespace sonark {

class Index;
class KeyedGate;

// Quick content keys of indexed video files and the recordings of exact
// copies built on them. The gate lets one decision per file size run at a
// time (videos that could be copies have the same size); the caller owns it,
// one for every library the program opens. Blocking: never on the Qt main
// thread. Never throws.
namespace QuickKeys {

// The gate key of a video of this size: the size in decimal.
QString gateKey(qint64 size);

// Fills the missing keys where they can matter (videos whose size another
// indexed video shares, smallest first), each hash within the seams' limit and
// keyed by its folder's root, so a dead drive holds one thread; then decides
// the recording of every keyed video without one, oldest read first, under
// the gate. Returns how many keys it computed. A stop ends it between videos.
qint64 fillQuickKeys(Index& index, KeyedGate& gate, std::stop_token stop = {},
                     const ExactCopies::Seams& seams = {});

// The recording of a video the scan has just stored, with the windows it has
// just read (none: the stored ones): empty at once, without the gate, when
// the video has no quick key; else decided under the gate for its size. Empty
// too when nothing could be decided or `stop` came while waiting.
QString recordingOfVideo(const QString& videoID, Index& index, KeyedGate& gate,
                         const std::optional<QList<QByteArray>>& windows, std::stop_token stop = {},
                         const ExactCopies::Seams& seams = {});

}  // namespace QuickKeys

}  // namespace sonark
