#pragma once

// Reads of the app model's snapshot that no topic store holds. Each never
// fails: a failing statement gives what it read so far.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace sonark {

class Index;

// For every recording matched with one track more than once: recording, a
// line feed and the track id, to the earliest creation time of those matches
// (seconds since 1970). Videos without a recording are left out.
QHash<QString, double> recordingsHeardTwice(const Index& index);

// Every track's stored waveform bytes by track id; tracks without one are left
// out.
QHash<QString, QByteArray> trackWaveforms(const Index& index);

}  // namespace sonark
