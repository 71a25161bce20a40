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
    // The shards hold the tracks alone, without their copies: the sessions
    // match each video's own copies instead (QueryCopies).
    bool queryCopies = false;

    // Every caller packs at most this many fingerprints into one catalog:
    // the engine's catalogs hold up to 4,096 references, and sessions cost
    // memory per fingerprint (see SessionPool::sessionsPerShard).
    static constexpr qint64 shardLimit = 3000;
    // Catalogs of more fingerprints than this, copies counted, leave the
    // copies out and match each video's own copies (the shards then hold a
    // seventh as much). Seven shards' worth: there the seven passes over the
    // tracks' shards match about as fast as the copies' shards do, and among
    // 30,000 and 100,000 fingerprints the catalog takes 180 and 463 MiB in
    // place of 1,130 and 3,500, and finds as many snippets, for a match 1.6
    // times as long among 30,000 and about as long among 100,000. Below it,
    // one shard matched seven times would cost up to six times the copies'
    // match.
    static constexpr qint64 copiesLimit = 7 * shardLimit;
    // The tracks alone fill their buckets less than tracks with copies, so
    // 32 times the mean load leaves fewer of their common keys empty (0.06 of
    // the development tracks' triplets, against 0.13 with the copies), and
    // music the catalog does not hold drew three chance finds where the
    // catalog with copies drew one. Buckets of more than 32 postings empty
    // as many, and draw that one.
    static constexpr std::uint32_t tracksAloneCrowded = 32;
    // Buckets of 32 to 128 postings are kept all the same, and read by the
    // passes of the video moved in key alone (SessionPool::match). A snippet
    // changed in key is heard through the video's moved peaks, whose
    // landmarks a noisy video keeps fewer of than a track's own copy does,
    // and the common keys' buckets hold many of those left: among a library
    // of 3,242 tracks, the development corpora lost 17 of 190 snippets
    // changed in key against 9 of 500 others (each against its catalog
    // alone), and 8 with those passes reading the common keys. Read by every
    // pass, they brought chance finds in music the catalog does not hold.
    static constexpr std::uint32_t tracksAloneKept = 128;

    // Packs the entries into shards and builds each shard's catalog. A track
    // whose own stored signature cannot be read is left out of its catalog and
    // journaled ("match.unreadableTrack"); it still counts in its shard's
    // numbers, as a track without a signature does. Throws the engine's
    // SignatureFailure when the engine refuses a reference.
    // Past `copies` fingerprints (copies counted), the tracks are packed
    // without their copies and `queryCopies` is set.
    static CatalogSnapshot build(std::span<const IndexTracks::CatalogEntry> entries, qint64 epoch, qint64 limit,
                                 qint64 copies = copiesLimit);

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
// `crowded` and `commonPast` as CustomCatalog takes them.
std::shared_ptr<const CustomCatalog> makeCatalog(std::span<const IndexTracks::CatalogEntry> entries,
                                                 std::uint32_t crowded = 0, std::uint32_t commonPast = 0);

}  // namespace Fingerprint

}  // namespace sonark
