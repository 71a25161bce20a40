#pragma once

#include "index/Index.h"
#include "index/IndexTracks.h"
#include "signature/CustomCatalog.h"

#include <QtGlobal>

#include <memory>
#include <span>
#include <vector>

namespace sonark {

// The matcher's read-only view of the catalog at one epoch: the reference
// tracks and their speed, stretch and pitch copies packed into shards, each
// one catalog of the signature engine. Immutable once built; shared by every
// matcher session of a scan or re-match.
struct CatalogSnapshot {
    struct Shard {
        std::shared_ptr<const CustomCatalog> catalog;
        qint64 tracks = 0;        // entries packed into the shard
        qint64 fingerprints = 0;  // sum over those entries of (copies + 1)
    };

    std::vector<Shard> shards;  // in packing order
    qint64 epoch = 0;           // the catalog epoch the snapshot stands for
    qint64 tracks = 0;          // entries given
    qint64 fingerprints = 0;    // sum of the shards' fingerprints

    // Every caller packs at most this many fingerprints into one catalog:
    // the engine's catalogs hold up to 4,096 references, and sessions cost
    // memory per fingerprint (see SessionPool::sessionsPerShard).
    static constexpr qint64 shardLimit = 3000;

    // Packs the entries into shards and builds each shard's catalog. A track
    // whose own stored signature cannot be read is left out of its catalog and
    // journaled ("match.unreadableTrack"); it still counts in its shard's
    // numbers, as a track without a signature does. Throws the engine's
    // SignatureFailure when the engine refuses a reference.
    static CatalogSnapshot build(std::span<const IndexTracks::CatalogEntry> entries, qint64 epoch, qint64 limit);

    // The entries sorted by artist and release (case ignored), title and id,
    // cut into groups of one release of one artist, and packed in order into
    // shards of at most `limit` fingerprints; a group is split, by entries,
    // only when it alone holds more than `limit`.
    static std::vector<std::vector<IndexTracks::CatalogEntry>> packShards(std::span<const IndexTracks::CatalogEntry> entries,
                                                                    qint64 limit);

    // A track's fingerprints: its own signature and one per stored copy.
    static qint64 fingerprintsOf(const IndexTracks::CatalogEntry& entry) { return 1 + qint64(entry.variants.size()); }
};

namespace Fingerprint {

// The engine catalog of some tracks: each track's own signature as "orig"
// (rate 1, pitch 1) and each readable copy under its family, rate and pitch,
// every reference carrying the track's id and title. A track with empty
// signature bytes is not matchable and is skipped silently; one whose bytes
// cannot be read is skipped and journaled; a copy whose bytes cannot be read
// is skipped silently. Throws SignatureFailure when the engine refuses a
// reference.
std::shared_ptr<const CustomCatalog> makeCatalog(std::span<const IndexTracks::CatalogEntry> entries);

}  // namespace Fingerprint

}  // namespace sonark
