/*
 * Turns catalog entries into the shards the matcher reads. build() first counts all fingerprints,
 * copies included, and past its threshold goes on with a stripped list of the entries.
 * packShards() then orders the list and cuts it, and makeCatalog() decodes each cut's stored
 * signature bytes into one engine catalog. Damaged bytes cost only the track or copy they belong
 * to, while the counts come from the entries, not from what a catalog took in.
 */
#include "index/IndexTracks.h"
#include "recognition/CatalogSnapshot.h"

#include "foundation/Journal.h"
#include "signature/MediaItem.h"
#include "signature/Signature.h"
#include "signature/SignatureFailure.h"

#include <QVariantMap>

#include <algorithm>
#include <span>
#include <tuple>

namespace sonark {

namespace {

// A view, not a copy: `data` must outlive the span.
std::span<const std::uint8_t> bytesOf(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())};
}

MediaItem itemFor(const IndexTracks::CatalogEntry& entry, const QString& family, double rate, double pitch) {
    MediaItem item;
    item.set(std::string(MediaItem::titleKey), entry.title.toStdString());
    item.set(std::string(MediaItem::recordingKey), entry.id.toStdString());
    item.set("sonark.family", family.toStdString());
    item.set(std::string(MediaItem::rateKey), rate);
    item.set("sonark.pitch", pitch);
    return item;
}

}  // namespace

std::shared_ptr<const CustomCatalog> Fingerprint::makeCatalog(std::span<const IndexTracks::CatalogEntry> entries,
                                                              std::uint32_t crowded, std::uint32_t commonPast) {
    auto catalog = std::make_shared<CustomCatalog>(crowded, commonPast);
    for (const IndexTracks::CatalogEntry& entry : entries) {
        if (entry.signature.isEmpty())
            continue;
        Signature own;
        try {
            own = Signature::fromData(bytesOf(entry.signature));
        } catch (const SignatureFailure& failure) {
            // One damaged row must not stop every scan and re-match: the track
            // is simply not matchable until it is read again.
            journal(QStringLiteral("match.unreadableTrack"),
                    {{QStringLiteral("track"), entry.id}, {QStringLiteral("error"), QString::fromStdString(failure.code())}});
            // This leaves before the copies are reached, so a track whose own signature is damaged
            // has no reference at all, even when its copies could be read.
            continue;
        }
        catalog->addReference(own, itemFor(entry, QStringLiteral("orig"), 1.0, 1.0));
        for (const Variants::Stored& copy : entry.variants) {
            Signature signature;
            try {
                signature = Signature::fromData(bytesOf(copy.signature));
            } catch (const SignatureFailure&) {
                continue;  // only this copy is lost
            }
            catalog->addReference(signature, itemFor(entry, Variants::toText(copy.family), double(copy.rate),
                                                     double(copy.pitch)));
        }
    }
    // The catalog becomes const here, so every reference has to be added before this point.
    return catalog;
}

std::vector<std::vector<IndexTracks::CatalogEntry>> CatalogSnapshot::packShards(std::span<const IndexTracks::CatalogEntry> entries,
                                                                         qint64 limit) {
    // Lower-cases the names once per entry instead of at every comparison. `entry` points into the
    // caller's span, so entries are copied only when they go into a shard.
    struct Keyed {
        QString artist;
        QString release;
        const IndexTracks::CatalogEntry* entry;
    };
    std::vector<Keyed> sorted;
    sorted.reserve(entries.size());
    for (const IndexTracks::CatalogEntry& entry : entries)
        sorted.push_back({entry.artist.toLower(), entry.release.toLower(), &entry});
    // Puts each release of an artist in one unbroken run, which the grouping below relies on.
    // Title is compared with case, and id comes last because std::sort keeps no order among
    // equals.
    std::sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) {
        if (const int c = a.artist.compare(b.artist); c != 0) return c < 0;
        if (const int c = a.release.compare(b.release); c != 0) return c < 0;
        if (const int c = a.entry->title.compare(b.entry->title); c != 0) return c < 0;
        return a.entry->id < b.entry->id;
    });

    std::vector<std::vector<IndexTracks::CatalogEntry>> shards;
    std::vector<IndexTracks::CatalogEntry> open;
    qint64 n = 0;
    auto close = [&] {
        shards.push_back(std::move(open));
        // A moved-from vector has no promised content, so it is cleared before it is filled again.
        open.clear();
        n = 0;
    };
    for (std::size_t first = 0; first < sorted.size();) {
        std::size_t end = first;
        qint64 s = 0;
        while (end < sorted.size() && sorted[end].artist == sorted[first].artist &&
               sorted[end].release == sorted[first].release) {
            s += fingerprintsOf(*sorted[end].entry);
            ++end;
        }
        // A group that doesn't fit starts a new shard rather than being split. With a limit of
        // 3,000 and 2,800 packed, a group of 200 still goes in, while one of 300 closes the shard
        // and opens the next.
        if (n > 0 && n + s > limit && !open.empty())
            close();
        if (s <= limit) {
            for (std::size_t i = first; i < end; ++i)
                open.push_back(*sorted[i].entry);
            n += s;
        } else {
            // With a limit of 10, three entries of 7 give three shards, and the last stays open,
            // so a following group of 3 can still join it. An entry that alone exceeds the limit
            // gets a shard to itself, over the limit.
            for (std::size_t i = first; i < end; ++i) {
                const qint64 f = fingerprintsOf(*sorted[i].entry);
                if (n > 0 && n + f > limit && !open.empty())
                    close();
                open.push_back(*sorted[i].entry);
                n += f;
            }
        }
        first = end;
    }
    if (!open.empty())
        close();
    return shards;
}

CatalogSnapshot CatalogSnapshot::build(std::span<const IndexTracks::CatalogEntry> entries, qint64 epoch, qint64 limit,
                                       qint64 copies) {
    CatalogSnapshot snapshot;
    snapshot.epoch = epoch;
    snapshot.tracks = qint64(entries.size());
    qint64 all = 0;
    for (const auto& entry : entries)
        all += fingerprintsOf(entry);
    // The entries without their copies; the signatures' bytes are shared, not copied.
    std::vector<IndexTracks::CatalogEntry> tracksAlone;
    // Strictly more: 3,000 tracks with six copies each make 21,000 fingerprints and keep their
    // copies under the default threshold. One more such track makes 21,007, and the shards then
    // hold 3,001 fingerprints, one per track.
    if (all > copies) {
        snapshot.queryCopies = true;
        tracksAlone.assign(entries.begin(), entries.end());
        for (auto& entry : tracksAlone)
            entry.variants.clear();
        // The span now views `tracksAlone`, which is declared outside this block because the
        // packing below still reads it.
        entries = tracksAlone;
    }
    for (const auto& packed : packShards(entries, limit)) {
        Shard shard;
        // The engine's `crowded` takes tracksAloneKept (128) and its `commonPast` takes
        // tracksAloneCrowded (32); catalogs with copies leave both at 0.
        shard.catalog = snapshot.queryCopies ? Fingerprint::makeCatalog(packed, tracksAloneKept, tracksAloneCrowded)
                                             : Fingerprint::makeCatalog(packed);
        shard.tracks = qint64(packed.size());
        for (const auto& entry : packed)
            shard.fingerprints += fingerprintsOf(entry);
        snapshot.fingerprints += shard.fingerprints;
        snapshot.shards.push_back(std::move(shard));
    }
    return snapshot;
}

}  // namespace sonark
