#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace sonark {

// The speed, stretch and pitch copies of a track's fingerprint, as stored in the
// "SNKV" blob of the track's `variants` column: "SNKV", a version byte (1 or 2),
// a count byte (the blob's sixth byte), then the copies one after the other.
// Version 2 copy: family code (1 byte), rate and pitch (32-bit floats), the
// signature length (unsigned 32-bit) and the signature. Version 1 has no pitch.
// All numbers little-endian.
namespace Variants {

// A track longer than this many seconds is a set: the import catalogues it
// switched off, with its own fingerprint alone, without copies or probes.
inline constexpr double setSeconds = 600;

// The kind of copy; the position is the code in the blob.
enum class Family { speed = 0, stretch = 1, pitch = 2 };

QString toText(Family family);
// Exact text; any other text gives none.
std::optional<Family> familyFromText(const QString& text);

// One stored copy.
struct Stored {
    Family family = Family::speed;
    float rate = 1;
    float pitch = 1;
    QByteArray signature;

    bool operator==(const Stored&) const = default;
};

// The copies of a blob, in stored order. Never fails and never reads outside the
// bytes: 6 bytes or fewer, another magic, a version other than 1 or 2 or a count
// of 0 give none; a copy cut short, or one with an empty signature, ends the
// reading with the copies read before it. An unknown family code reads as speed.
// A version 1 copy's pitch is its rate for a speed copy, else 1.
QList<Stored> decode(const QByteArray& bytes);

// The blob of the copies, always version 2. At most 255 copies and each
// signature shorter than 4 GiB: anything more is a programming error that
// stops the process.
QByteArray encode(const QList<Stored>& copies);

}  // namespace Variants

}  // namespace sonark
