#include "media/movie/SoundPlan.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>
#include <optional>
#include <string_view>

namespace sonark::RemoteAudio {

namespace {

// Bounds on what a sample table may ask for, so a damaged or hostile index
// cannot make the planner walk or hold absurd lists: 10 million chunks is
// about 60 hours of 48 kHz AAC with one frame per chunk; 50 million per-sample
// sizes is far past any real movie's sound (a 10-hour 48 kHz AAC track has
// 1.7 million); a chunk of more than a million samples is no real muxer's.
constexpr std::int64_t kMaxChunks = 10'000'000;
constexpr std::int64_t kMaxVariableSamples = 50'000'000;
constexpr std::int64_t kMaxSamplesPerChunk = 1'000'000;

// The sample entry formats of uncompressed sound. QuickTime describes them with
// a sample size of 1 and counts that are not bytes, so their chunk sizes
// cannot be worked out from the tables alone.
constexpr std::array<std::string_view, 8> kUncompressedFormats = {"lpcm", "sowt", "twos", "raw ",
                                                                   "in24", "in32", "fl32", "fl64"};

bool isUncompressed(const std::string& format) {
    return std::find(kUncompressedFormats.begin(), kUncompressedFormats.end(), format) != kUncompressedFormats.end();
}

std::vector<Box> childrenOf(const Box& parent, Bytes moov) {
    return boxes(parent.start, parent.header, parent.size, moov);
}

}  // namespace

Track soundTrack(Bytes moov, const std::vector<Box>& traks) {
    std::optional<Track> first;
    std::optional<Track> firstEnabled;
    for (const Box& trak : traks) {
        const std::vector<Box> kids = childrenOf(trak, moov);
        const Box* mdia = firstBox(kids, "mdia");
        if (!mdia) continue;
        const std::vector<Box> media = childrenOf(*mdia, moov);
        const Box* hdlr = firstBox(media, "hdlr");
        if (!hdlr || fourCC(hdlr->payload() + 8, moov) != "soun") continue;
        const Box* minf = firstBox(media, "minf");
        if (!minf) continue;
        const std::vector<Box> info = childrenOf(*minf, moov);
        const Box* stbl = firstBox(info, "stbl");
        if (!stbl) continue;
        // Bit 0 of the track header's flags; a trak without one counts as enabled.
        const Box* tkhd = firstBox(kids, "tkhd");
        const bool enabled = !tkhd || (byte(tkhd->payload() + 3, moov) & 1) != 0;
        const std::vector<Box> table = childrenOf(*stbl, moov);
        const Box* offsets = firstBox(table, "stco");
        const bool is64 = !offsets;
        if (!offsets) offsets = firstBox(table, "co64");
        if (!offsets) continue;
        Track track{trak, *stbl, offsets->payload() + 8, offsets->end(), is64};
        if (!first) first = track;
        if (enabled && !firstEnabled) firstEnabled = std::move(track);
    }
    if (firstEnabled) return *firstEnabled;
    if (first) return *first;
    throw MovieFailure::noAudio();
}

std::vector<Track::Chunk> Track::chunks(Bytes moov, std::int64_t length) const {
    const std::vector<Box> table = childrenOf(stbl, moov);
    const Box* stsz = firstBox(table, "stsz");
    const Box* stsc = firstBox(table, "stsc");
    if (!stsz || !stsc) throw MovieFailure::corrupt("sample tables");

    const std::int64_t p = stsz->payload();
    const std::int64_t sampleSize = uint32(p + 4, moov);
    const std::int64_t sampleCount = uint32(p + 8, moov);
    const std::int64_t sizes = p + 12;  // the per-sample sizes when sampleSize is 0
    if (sampleSize == 0) {
        if (sampleCount > kMaxVariableSamples) throw MovieFailure::corrupt("sample count");
        if (sizes + 4 * sampleCount > stsz->end()) throw MovieFailure::corrupt("stsz");
    }
    if (sampleSize == 1) {
        const Box* stsd = firstBox(table, "stsd");
        if (stsd && isUncompressed(fourCC(stsd->payload() + 12, moov)))
            throw MovieFailure::unsupported("uncompressed audio");
    }

    const std::int64_t q = stsc->payload();
    const std::int64_t entryCount = uint32(q + 4, moov);
    const std::int64_t entries = q + 8;
    if (entryCount < 1 || entries + 12 * entryCount > stsc->end()) throw MovieFailure::corrupt("stsc");
    std::int64_t previous = 0;
    for (std::int64_t i = 0; i < entryCount; ++i) {
        const std::int64_t firstChunk = uint32(entries + 12 * i, moov);
        const std::int64_t perChunk = uint32(entries + 12 * i + 4, moov);
        if (firstChunk < 1 || firstChunk <= previous || perChunk < 1 || perChunk > kMaxSamplesPerChunk)
            throw MovieFailure::corrupt("stsc entry");
        if (i == 0 && firstChunk != 1) throw MovieFailure::corrupt("stsc start");
        previous = firstChunk;
    }

    const std::int64_t chunkCount = uint32(offsetsTable - 4, moov);
    const std::int64_t width = is64 ? 8 : 4;
    if (chunkCount > kMaxChunks || offsetsTable + width * chunkCount > tableEnd || tableEnd > box.end() ||
        tableEnd > static_cast<std::int64_t>(moov.size()))
        throw MovieFailure::corrupt("chunk table");

    std::vector<Chunk> out;
    out.reserve(static_cast<std::size_t>(chunkCount));
    // The entry in force and where the next one starts: the search only moves on.
    std::int64_t entry = 0;
    std::int64_t perChunk = uint32(entries + 4, moov);
    std::int64_t nextFirst =
        entryCount > 1 ? uint32(entries + 12, moov) : std::numeric_limits<std::int64_t>::max();
    std::int64_t samplesSoFar = 0;
    for (std::int64_t n = 1; n <= chunkCount; ++n) {
        while (nextFirst <= n) {
            ++entry;
            perChunk = uint32(entries + 12 * entry + 4, moov);
            nextFirst = entry + 1 < entryCount ? uint32(entries + 12 * (entry + 1), moov)
                                               : std::numeric_limits<std::int64_t>::max();
        }
        const std::int64_t samples = perChunk;
        if (samplesSoFar + samples > sampleCount) throw MovieFailure::corrupt("samples past table");
        std::int64_t size = 0;
        if (sampleSize != 0) {
            // At most 2^32 - 1 times 10^6: no overflow, checked all the same.
            if (__builtin_mul_overflow(sampleSize, samples, &size)) throw MovieFailure::corrupt("chunk past end of file");
        } else {
            const std::int64_t from = sizes + 4 * samplesSoFar;
            for (std::int64_t s = 0; s < samples; ++s) size += uint32(from + 4 * s, moov);
        }
        const std::int64_t at = offsetsTable + width * (n - 1);
        const std::int64_t offset = is64 ? uint64(at, moov) : uint32(at, moov);
        std::int64_t end = 0;
        if (__builtin_add_overflow(offset, size, &end) || end > length)
            throw MovieFailure::corrupt("chunk past end of file");
        out.push_back(Chunk{offset, size});
        samplesSoFar += samples;
    }
    return out;
}

std::int64_t soundBytes(const std::vector<Track::Chunk>& chunks, std::int64_t limit) {
    std::int64_t total = 0;
    for (const Track::Chunk& c : chunks)
        if (__builtin_add_overflow(total, c.size, &total))
            throw MovieFailure::tooBig(std::numeric_limits<std::int64_t>::max());
    if (chunks.empty() || total < 1) throw MovieFailure::noAudio();
    if (total > limit) throw MovieFailure::tooBig(total);
    return total;
}

std::vector<Range> Prepared::ranges() const {
    std::vector<Range> out;
    out.reserve(chunks.size());
    for (const Track::Chunk& c : chunks) out.push_back(Range{c.offset, c.offset + c.size});
    return out;
}

std::vector<Range> merged(std::span<const Range> ranges, std::int64_t gap) {
    // Chunk tables are nearly always in file order already: a check costs one
    // pass, while a sorted copy of ten million ranges is 160 MB and most of a
    // second (bench/movie_plan).
    const auto byLower = [](const Range& a, const Range& b) { return a.lower < b.lower; };
    std::vector<Range> sorted;
    if (!std::is_sorted(ranges.begin(), ranges.end(), byLower)) {
        sorted.assign(ranges.begin(), ranges.end());
        std::stable_sort(sorted.begin(), sorted.end(), byLower);
        ranges = sorted;
    }
    std::vector<Range> out;
    for (const Range& r : ranges) {
        if (r.upper <= r.lower) continue;
        assert(r.lower >= 0);
        if (!out.empty()) {
            Range& last = out.back();
            const std::int64_t upper = std::max(last.upper, r.upper);
            if (r.lower - last.upper < gap && upper - last.lower <= kMaxMergedBytes) {
                last.upper = upper;
                continue;
            }
        }
        out.push_back(r);
    }
    return out;
}

std::vector<std::vector<std::size_t>> batches(const std::vector<std::size_t>& order, const std::vector<Range>& ranges,
                                              std::int64_t perRequest) {
    std::vector<std::vector<std::size_t>> out;
    std::vector<std::size_t> batch;
    std::int64_t bytes = 0;
    const auto cap = static_cast<std::size_t>(std::max<std::int64_t>(perRequest, 1));
    for (const std::size_t index : order) {
        assert(index < ranges.size());
        const std::int64_t length = ranges[index].length();
        if (!batch.empty() && (batch.size() >= cap || bytes > kMaxMergedBytes || length > kMaxMergedBytes - bytes)) {
            out.push_back(std::move(batch));
            batch.clear();
            bytes = 0;
        }
        batch.push_back(index);
        bytes += length;
    }
    if (!batch.empty()) out.push_back(std::move(batch));
    return out;
}

}  // namespace sonark::RemoteAudio
