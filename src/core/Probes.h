#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace sonark {

// The probes of a reference track: fingerprints of short stretches taken at
// chosen points, kept in the track's `probe_sigs` column as one count byte,
// then per probe its start (32-bit float, seconds), the signature length
// (unsigned 32-bit) and the signature bytes, little-endian.
namespace Probes {

// One probe snippet of a track.
struct Probe {
    double at = 0;  // seconds into the track
    QByteArray signature;

    bool operator==(const Probe&) const = default;
};

// A track as the probe comparison sees it.
struct Track {
    QString id;
    qint64 seq = 0;       // insertion order in the catalog
    double duration = 0;  // seconds
    QByteArray signature; // the whole-track fingerprint
    QList<Probe> probes;

    bool operator==(const Track&) const = default;
};

// The probes of a blob, in stored order. Never fails and never reads outside
// the bytes: none, empty bytes or a count of 0 give no probes; a probe cut
// short ends the reading with the probes read before it.
QList<Probe> decode(const std::optional<QByteArray>& bytes);

// The blob of the probes: the count byte (at most 255; later probes are not
// written), then each probe with its start narrowed to a 32-bit float. No
// probes give the single byte 0. A signature of 4 GiB or more is a programming
// error that stops the process.
QByteArray encode(const QList<Probe>& probes);

// How one catalog track stands to another that its probes found.
enum class Relation {
    same,     // the same recording
    version,  // another version of it, sharing material
};

// "same", "version".
QString toText(Relation relation);
// Exact text; any other text gives none.
std::optional<Relation> relationFromText(const QString& text);

// A compared pair of tracks: `first` is the id of the track added earlier
// (lower seq).
struct Pair {
    QString first;
    QString second;
    Relation relation = Relation::same;

    bool operator==(const Pair&) const = default;
};

}  // namespace Probes

}  // namespace sonark
