#pragma once

#include "signature/Landmarks.h"
#include "signature/MediaItem.h"
#include "signature/ReferencePeaks.h"
#include "signature/Signature.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sonark {

class CatalogTable;

// A catalog of reference signatures, each standing for one media item. Built by
// adding references; the first session opened on it (or `freeze`) builds the
// lookup table, after which it never changes and any number of sessions on any
// threads share it.
class CustomCatalog {
public:
    // Buckets of more than `crowded` postings are left empty; 0 leaves those of
    // more than 32 times the mean load (at least 32).
    // With `commonPast`, buckets of more than that many postings (and at most
    // `crowded`) are kept for the sessions that reach them.
    explicit CustomCatalog(std::uint32_t crowded = 0, std::uint32_t commonPast = 0);
    ~CustomCatalog();
    CustomCatalog(const CustomCatalog&) = delete;
    CustomCatalog& operator=(const CustomCatalog&) = delete;

    // Adds one reference. Throws SignatureFailure, adding nothing, when the
    // catalog already holds `maxReferences`, when the reference covers more than
    // `maxReferenceSeconds`, or when sessions were opened on it already.
    void addReference(const Signature& signature, MediaItem item);
    // The triplets a reference's signature is indexed by: those of its
    // strongest peaks, `PeakThinner::indexedPerSecond` a second.
    static std::vector<landmarks::Triplet> indexedTriplets(const Signature& signature);

    std::size_t referenceCount() const;
    // Builds the lookup table when not yet built; returns it.
    std::shared_ptr<const CatalogTable> freeze() const;
    // Bytes the built catalog holds (its table, postings and items); freezes it.
    std::size_t memoryBytes() const;

    // Limits of the posting format: 12 bits of reference, 17 bits of frame.
    static constexpr std::size_t maxReferences = 4096;
    static constexpr double maxReferenceSeconds = 1310.0;

private:
    const std::uint32_t crowded_;
    const std::uint32_t commonPast_;
    mutable std::mutex mutex_;
    // Pending until frozen, then moved into the table.
    mutable std::vector<std::uint32_t> keys_;      // one hash key per reference triplet
    mutable std::vector<std::uint32_t> postings_;  // the posting of that triplet
    mutable std::vector<MediaItem> items_;
    mutable std::vector<std::uint32_t> frames_;
    mutable ReferencePeaks referencePeaks_;  // peak-level check of candidates
    mutable std::vector<std::uint64_t> bass_;  // bass triplets (bassband::Table::entry)
    mutable std::shared_ptr<const CatalogTable> table_;
};

}  // namespace sonark
