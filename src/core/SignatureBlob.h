#pragma once

#include <QByteArray>
#include <QList>

namespace sonark {

// A video's window fingerprints as stored in one blob (the `sigs` column of
// `videos`): "SNK1", window seconds and hop seconds (unsigned 16-bit), then one
// record per window up to the end of the value, each an unsigned 32-bit length
// and that many bytes. All integers little-endian; no count, no end marker.
// The fingerprint bytes are opaque here and come back unchanged.

// The blob of the given fingerprints. Window and hop must be in 0…65,535 and
// every fingerprint shorter than 2^32 bytes; anything else is a programming
// error that stops the process. An empty list gives the 8-byte header alone.
QByteArray encodeSignatures(const QList<QByteArray>& fingerprints, int windowSeconds, int hopSeconds);

// The fingerprints of a stored blob, in stored order. Never fails and never
// reads outside the value, whatever its bytes. A value of 8 bytes or more that
// begins with "SNK1" has its records from offset 8 (window and hop are neither
// read nor checked); any other value, however short, is read as the legacy
// layout (records alone from offset 0). On damaged input it returns the
// records that lie wholly inside the value, in order, and drops everything
// from the first damaged record on: 1 to 3 trailing bytes are ignored, and a
// length reaching past the end ends the decoding. An empty value gives an
// empty list.
QList<QByteArray> decodeSignatures(const QByteArray& blob);

}  // namespace sonark
