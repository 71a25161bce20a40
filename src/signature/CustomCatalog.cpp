#include "signature/CustomCatalog.h"

#include "signature/Analysis.h"
#include "signature/BassTable.h"
#include "signature/CatalogTable.h"
#include "signature/Landmarks.h"
#include "signature/PeakPicker.h"
#include "signature/SignatureFailure.h"

#include <algorithm>
#include <bit>

namespace sonark {

CustomCatalog::CustomCatalog(std::uint32_t crowded, std::uint32_t commonPast)
    : crowded_(crowded), commonPast_(commonPast) {}
CustomCatalog::~CustomCatalog() = default;

void CustomCatalog::addReference(const Signature& signature, MediaItem item) {
    std::lock_guard lock(mutex_);
    if (table_)
        throw SignatureFailure("A catalog cannot take references once matching has begun.", "catalog.frozen");
    if (items_.size() >= maxReferences)
        throw SignatureFailure("The catalog is full.", "catalog.full");
    if (signature.duration() > maxReferenceSeconds)
        throw SignatureFailure("The reference is too long for a catalog.", "catalog.tooLong");
    const auto ref = std::uint32_t(items_.size());
    for (const auto& t : indexedTriplets(signature)) {
        keys_.push_back(landmarks::key(landmarks::cellOf(t)));
        postings_.push_back(CatalogTable::pack(ref, t.anchorFrame, std::uint32_t(landmarks::fineOf(t))));
    }
    // A copy at another tempo adds nothing to the bass band: a query's bass
    // line is looked up in copies of its own (bassband::copyRates).
    if (item.number(MediaItem::rateKey).value_or(1.0) == 1.0)
        for (const auto& t : bassband::triplets(signature.bassPeaks(), bassband::referenceTargets))
            bass_.push_back(bassband::Table::entry(ref, t));
    items_.push_back(std::move(item));
    frames_.push_back(signature.frames());
    referencePeaks_.add(PeakThinner::thin(signature.peaks(), ReferencePeaks::perSecond), signature.frames());
}

std::vector<landmarks::Triplet> CustomCatalog::indexedTriplets(const Signature& signature) {
    return landmarks::make(PeakThinner::thin(signature.peaks(), PeakThinner::indexedPerSecond),
                           landmarks::Side::reference);
}

std::size_t CustomCatalog::referenceCount() const {
    std::lock_guard lock(mutex_);
    return table_ ? table_->items.size() : items_.size();
}

std::shared_ptr<const CatalogTable> CustomCatalog::freeze() const {
    std::lock_guard lock(mutex_);
    if (table_)
        return table_;
    auto table = std::make_shared<CatalogTable>();
    const std::size_t n = keys_.size();
    // A posting keeps no bit of its key, so every posting that shares a bucket
    // read by a query is counted as a vote, and nearly all of them belong to
    // other keys: those votes are chance, they cost most of a query's counting
    // and they crowd the regions worth verifying. A catalog of up to 2^21
    // postings (some 140 four-minute tracks) gets about a bucket a posting, at
    // most 8 MB of bounds: against 78 tracks of the development corpus a query
    // counts a third of the votes, matches in 27 % less time and finds as many
    // windows with fewer false matches. Larger ones get one to two postings a
    // bucket, up to 2^24 buckets (32 MB of bounds, which a shard of 3,000
    // references with their copies fills). Against two to four, the buckets
    // left empty below hold keys of half as many postings: at 30,000
    // references a query matched in 21 to 42 % less time, found the same
    // windows of the development corpora and made no chance match of the
    // synthesised songs no catalog holds (17 in 4,600 windows before), and the
    // shards, bounds and all, took 4 % less memory. The synthetic benchmark's
    // songs moved 4.5 % are found a little less often (0.99 to 0.96), the
    // development corpora's changed recordings as often. Never fewer than
    // 2^18 buckets (1 MB).
    const int dense = std::min(int(std::bit_width(n + 1)), 21);
    table->bits = std::clamp(std::max(int(std::bit_width(n / 2 + 1)), dense), 18, CatalogTable::mostBits);
    const std::size_t buckets = std::size_t(1) << table->bits;
    std::vector<std::uint32_t> counts(buckets, 0);
    for (std::uint32_t k : keys_)
        ++counts[table->bucket(k)];
    // Buckets over 32 times the mean load are skipped by queries; 16 lost too
    // much recall, 48 let chance matches in (bench_signature_engine against
    // 3,000 references). Nothing reads them, so they are kept empty: a full
    // catalog holds some of its postings there. Every bucket then holds at
    // most `crowded` postings, which keeps the table's packed starts within
    // their reach nearly everywhere (BucketStarts).
    const double mean = double(n) / double(buckets);
    table->crowded = crowded_ ? crowded_ : CatalogTable::crowdedFor(mean);
    table->commonPast = commonPast_ < table->crowded ? commonPast_ : 0;
    for (std::uint32_t& c : counts)
        if (c > table->crowded) {
            ++table->emptiedBuckets;
            table->emptiedPostings += c;
            c = 0;
        }
    table->starts = BucketStarts(counts);
    table->postings.resize(n - table->emptiedPostings);
    {
        std::vector<std::uint32_t> fill(buckets);
        for (std::size_t b = 0; b < buckets; ++b)
            fill[b] = table->starts[std::uint32_t(b)];
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t b = table->bucket(keys_[i]);
            if (counts[b])
                table->postings[fill[b]++] = postings_[i];
        }
        // Within a bucket, by fine pitch (then by reference and frame): a query
        // searches a range of pitches, and the postings of the cells at its
        // ends that lie outside it are then a head and a tail it skips.
        auto order = [](std::uint32_t p) { return std::uint64_t(CatalogTable::fineOf(p)) << 32 | p; };
        for (std::size_t b = 0; b < buckets; ++b)
            std::sort(table->postings.begin() + table->starts[std::uint32_t(b)],
                      table->postings.begin() + table->starts[std::uint32_t(b + 1)],
                      [&](std::uint32_t x, std::uint32_t y) { return order(x) < order(y); });
    }
    table->bass = std::make_shared<const bassband::Table>(bassband::Table::build(std::uint32_t(items_.size()), bass_));
    std::vector<std::uint64_t>().swap(bass_);
    table->items = std::move(items_);
    table->frames = std::move(frames_);
    table->referencePeaks = std::move(referencePeaks_);
    table->referencePeaks.shrink();
    std::vector<std::uint32_t>().swap(keys_);
    std::vector<std::uint32_t>().swap(postings_);
    std::size_t bytes = sizeof(CatalogTable) + table->starts.memoryBytes() + table->postings.capacity() * 4 +
                        table->frames.capacity() * 4 + table->referencePeaks.memoryBytes() +
                        table->bass->memoryBytes();
    for (const auto& item : table->items) {
        bytes += sizeof(MediaItem);
        for (const auto& [k, v] : item.properties()) {
            bytes += 64 + k.capacity();  // a map node
            if (const auto* s = std::get_if<std::string>(&v))
                bytes += s->capacity();
        }
    }
    table->memoryBytes = bytes;
    table_ = std::move(table);
    return table_;
}

std::size_t CustomCatalog::memoryBytes() const { return freeze()->memoryBytes; }

}  // namespace sonark
