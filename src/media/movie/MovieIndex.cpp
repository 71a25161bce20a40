#include "media/movie/MovieIndex.h"

#include "media/movie/SoundPlan.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

namespace sonark::MovieIndex {

namespace {

using RemoteAudio::firstBox;
using RemoteAudio::uint32;

// A running total of sample times must stay exact in a double.
constexpr std::int64_t kTickLimit = std::int64_t{1} << 53;
// Samples per chunk beyond this are no real movie's; the bound also keeps
// the chunk walk's sample index far from overflow.
constexpr std::int64_t kMaxPerChunk = 1'000'000;
// At most this many edits are looked at for the leading empty ones.
constexpr std::int64_t kMaxEdits = 64;
// A window of more samples than this (64 MiB of ranges) is refused rather
// than listed: a moment holds a few thousand, and an index of a fixed sample
// size can claim billions in a few bytes.
constexpr std::size_t kMaxSampleRanges = std::size_t{1} << 22;

[[noreturn]] void failIndexValues() { throw MovieFailure::unsupported("index values"); }

std::int64_t plus(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) failIndexValues();
    return r;
}

std::int64_t minus(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) failIndexValues();
    return r;
}

std::int64_t times(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) failIndexValues();
    return r;
}

// Truncates a double toward zero; one that does not fit 64 bits fails.
std::int64_t truncated(double v) {
    if (!(v > -9.2e18 && v < 9.2e18)) failIndexValues();
    return static_cast<std::int64_t>(v);
}

// An 8-byte unsigned field; one that does not fit a signed 64-bit value fails.
std::int64_t wide(std::int64_t offset, Bytes moov) {
    const std::int64_t high = uint32(offset, moov);
    const std::int64_t low = uint32(offset + 4, moov);
    if (high & 0x8000'0000) failIndexValues();
    return (high << 32) | low;
}

std::int64_t signed32(std::int64_t offset, Bytes moov) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(uint32(offset, moov)));
}

std::vector<Box> kidsOf(const Box& box, Bytes moov) { return RemoteAudio::boxes(box.start, box.header, box.size, moov); }

// A table of `count` entries of `width` bytes from `entries`, checked against
// its box's end when first used.
struct Table {
    std::int64_t entries = 0;
    std::int64_t count = 0;
};

Table tableOf(const Box& box, std::int64_t countAt, std::int64_t entriesAt, std::int64_t width, Bytes moov,
              const char* reason) {
    Table t{box.payload() + entriesAt, uint32(box.payload() + countAt, moov)};
    // count < 2^32 and width <= 12: no overflow.
    if (box.end() < t.entries + t.count * width) throw MovieFailure::unsupported(reason);
    return t;
}

// A movie time in seconds as ticks of a timescale, after the track's offset.
std::int64_t tickAt(double seconds, std::int64_t scale, std::int64_t offset) {
    const double t = seconds > 0 ? seconds : 0;  // NaN counts as 0
    const double product = t * static_cast<double>(scale);
    // Beyond the last possible sample time every window ends alike.
    const std::int64_t ticks = product >= static_cast<double>(kTickLimit) ? kTickLimit : static_cast<std::int64_t>(product);
    return plus(offset, ticks);
}

// The movie's children after the checks every operation but duration makes,
// and its timescale.
struct Movie {
    std::vector<Box> kids;
    std::int64_t scale = 0;
};

std::int64_t headerScale(const Box& header, Bytes moov) {
    const bool v1 = RemoteAudio::byte(header.payload(), moov) == 1;
    return uint32(header.payload() + (v1 ? 20 : 12), moov);
}

Movie openMovie(Bytes moov, std::int64_t header) {
    Movie m;
    m.kids = RemoteAudio::boxes(0, header, static_cast<std::int64_t>(moov.size()), moov);
    if (firstBox(m.kids, "cmov")) throw MovieFailure::unsupported("compressed index");
    const Box* mvhd = firstBox(m.kids, "mvhd");
    if (!mvhd) throw MovieFailure::notMovie();
    m.scale = headerScale(*mvhd, moov);
    if (m.scale == 0) throw MovieFailure::unsupported("movie timescale");
    return m;
}

// One usable track: its boxes down to the sample table.
struct Trak {
    Box trak;
    std::vector<Box> mdiaKids;
    Box stbl;
    std::vector<Box> tables;  // the stbl's children
    std::int64_t scale = 0;   // media timescale, at least 1

    const Box* table(std::string_view type) const { return firstBox(tables, type); }
};

// Calls `visit` with every trak of the movie that has mdia, mdhd, minf and
// stbl and a media timescale of at least 1, in order; `visit` returns false
// to stop.
template <typename Visit>
void eachTrak(const Movie& movie, Bytes moov, Visit&& visit) {
    for (const Box& box : movie.kids) {
        if (box.type != "trak") continue;
        Trak t;
        t.trak = box;
        const std::vector<Box> kids = kidsOf(box, moov);
        const Box* mdia = firstBox(kids, "mdia");
        if (!mdia) continue;
        t.mdiaKids = kidsOf(*mdia, moov);
        const Box* mdhd = firstBox(t.mdiaKids, "mdhd");
        const Box* minf = firstBox(t.mdiaKids, "minf");
        if (!mdhd || !minf) continue;
        const std::vector<Box> minfKids = kidsOf(*minf, moov);
        const Box* stbl = firstBox(minfKids, "stbl");
        if (!stbl) continue;
        t.stbl = *stbl;
        t.scale = headerScale(*mdhd, moov);
        if (t.scale < 1) continue;
        t.tables = kidsOf(*stbl, moov);
        if (!visit(t)) return;
    }
}

// The samples a tick falls in, by a walk of "stts": `first` and `last` for
// two ticks (the last sample for a tick beyond the track, -1 before any
// sample has a time). Fails "stts" for a short table and "sample times" for
// a total that overflows or reaches 2^53.
struct TickSamples {
    std::int64_t first = 0;
    std::int64_t last = -1;
    bool lastSet = false;
};

TickSamples samplesAt(const Box& stts, Bytes moov, std::int64_t fromTick, std::int64_t toTick) {
    const Table t = tableOf(stts, 4, 8, 8, moov, "stts");
    TickSamples out;
    std::int64_t ticks = 0, samples = 0;
    for (std::int64_t e = 0; e < t.count; ++e) {
        const std::int64_t count = uint32(t.entries + 8 * e, moov);
        const std::int64_t delta = uint32(t.entries + 8 * e + 4, moov);
        std::int64_t end = 0;
        if (__builtin_mul_overflow(count, delta, &end) || __builtin_add_overflow(end, ticks, &end) || end >= kTickLimit)
            throw MovieFailure::unsupported("sample times");
        if (delta != 0) {
            if (fromTick >= ticks) out.first = samples + std::min((fromTick - ticks) / delta, count - 1);
            if (toTick >= ticks) {
                out.last = samples + std::min((toTick - ticks) / delta, count - 1);
                out.lastSet = true;
            }
        }
        ticks = end;
        samples += count;
    }
    return out;
}

// The sync sample at or before `n` by "stss"; `n` itself without one; 0
// when no entry qualifies.
std::int64_t syncAtOrBefore(const Trak& t, std::int64_t n, Bytes moov) {
    const Box* stss = t.table("stss");
    if (!stss) return n;
    const Table table = tableOf(*stss, 4, 8, 4, moov, "stss");
    std::int64_t found = 0;
    for (std::int64_t e = 0; e < table.count; ++e) {
        const std::int64_t sample = uint32(table.entries + 4 * e, moov) - 1;
        if (sample > n) break;
        found = sample;
    }
    return found;
}

// The sample sizes ("stsz"): one for all, or one per sample in a checked table.
struct Sizes {
    std::int64_t fixed = 0;
    std::int64_t count = 0;
    std::int64_t entries = 0;

    std::int64_t of(std::int64_t n, Bytes moov) const { return fixed != 0 ? fixed : uint32(entries + 4 * n, moov); }
};

Sizes sizesOf(const Box& stsz, Bytes moov) {
    Sizes s;
    s.fixed = uint32(stsz.payload() + 4, moov);
    s.count = uint32(stsz.payload() + 8, moov);
    s.entries = stsz.payload() + 12;
    if (s.fixed == 0 && stsz.end() < s.entries + 4 * s.count) throw MovieFailure::unsupported("stsz");
    return s;
}

// The walk of the chunks: the "stsc" entry in effect and each chunk's offset
// and first sample.
class Chunks {
public:
    Chunks(const Box& stsc, const Box& offsets, Bytes moov) : moov_(moov), wide_(offsets.type == "co64") {
        stsc_ = Table{stsc.payload() + 8, uint32(stsc.payload() + 4, moov)};
        if (stsc_.count < 1 || stsc.end() < stsc_.entries + 12 * stsc_.count) throw MovieFailure::unsupported("stsc");
        chunks_ = tableOf(offsets, 4, 8, wide_ ? 8 : 4, moov, "chunk table");
    }

    std::int64_t count() const noexcept { return chunks_.count; }

    // Samples per chunk of chunk `c` (from 0), for chunks visited in order.
    std::int64_t perChunk(std::int64_t c) {
        while (entry_ + 1 < stsc_.count && uint32(stsc_.entries + 12 * (entry_ + 1), moov_) <= c + 1) ++entry_;
        const std::int64_t n = uint32(stsc_.entries + 12 * entry_ + 4, moov_);
        if (n < 1 || n > kMaxPerChunk) throw MovieFailure::unsupported("stsc entry");
        return n;
    }

    // One past the last chunk of the run the entry in effect at chunk `c`
    // describes (after perChunk(c)).
    std::int64_t runEnd() const {
        if (entry_ + 1 >= stsc_.count) return chunks_.count;
        return std::min(uint32(stsc_.entries + 12 * (entry_ + 1), moov_) - 1, chunks_.count);
    }

    std::int64_t offset(std::int64_t c) const {
        return wide_ ? wide(chunks_.entries + 8 * c, moov_) : uint32(chunks_.entries + 4 * c, moov_);
    }

private:
    Bytes moov_;
    bool wide_;
    Table stsc_;
    Table chunks_;
    std::int64_t entry_ = 0;
};

const Box* offsetTable(const Trak& t) {
    const Box* stco = t.table("stco");
    return stco ? stco : t.table("co64");
}

void checkInFile(std::int64_t lower, std::int64_t upper, std::int64_t fileLength) {
    if (lower < 0 || upper > fileLength) throw MovieFailure::unsupported("sample past the end");
}

}  // namespace

std::int64_t editOffset(Bytes moov, const Box& trak, std::int64_t movieScale, std::int64_t mediaScale) {
    const std::vector<Box> trakKids = kidsOf(trak, moov);
    const Box* edts = firstBox(trakKids, "edts");
    if (!edts) return 0;
    const std::vector<Box> edtsKids = kidsOf(*edts, moov);
    const Box* elst = firstBox(edtsKids, "elst");
    if (!elst) return 0;
    const bool v1 = RemoteAudio::byte(elst->payload(), moov) == 1;
    const std::int64_t count = std::min(uint32(elst->payload() + 4, moov), kMaxEdits);
    const std::int64_t width = v1 ? 20 : 12;
    std::int64_t empty = 0;
    for (std::int64_t e = 0; e < count; ++e) {
        const std::int64_t at = elst->payload() + 8 + width * e;
        const std::int64_t segment = v1 ? wide(at, moov) : uint32(at, moov);
        const std::int64_t mediaTime =
            v1 ? static_cast<std::int64_t>((static_cast<std::uint64_t>(uint32(at + 8, moov)) << 32) |
                                           static_cast<std::uint64_t>(uint32(at + 12, moov)))
               : signed32(at + 4, moov);
        if (mediaTime < 0) {
            empty = plus(empty, segment);
            continue;
        }
        const double lead = static_cast<double>(mediaScale) * (static_cast<double>(empty) / static_cast<double>(movieScale));
        return minus(mediaTime, truncated(lead));
    }
    return 0;
}

void trackRanges(Bytes moov, const Box& stbl, std::int64_t fileLength, std::int64_t fromTick, std::int64_t toTick,
                 bool wholeChunks, std::vector<Range>& out) {
    Trak t;
    t.stbl = stbl;
    t.tables = kidsOf(stbl, moov);
    const Box* stts = t.table("stts");
    const Box* stsc = t.table("stsc");
    if (!stts || !stsc) return;
    const Box* stsz = t.table("stsz");
    if (!stsz) {
        if (t.table("stz2")) throw MovieFailure::unsupported("compact sample sizes");
        return;
    }
    const Box* offsets = offsetTable(t);
    if (!offsets) return;

    const TickSamples window = samplesAt(*stts, moov, fromTick, toTick);
    const std::int64_t last = window.last;
    if (last < window.first) return;
    const std::int64_t first = syncAtOrBefore(t, window.first, moov);

    const Sizes sizes = sizesOf(*stsz, moov);
    Chunks chunks(*stsc, *offsets, moov);
    std::int64_t s = 0;  // the chunk's first sample
    for (std::int64_t c = 0; c < chunks.count(); ++c) {
        const std::int64_t per = chunks.perChunk(c);
        if (s > last) break;
        // The chunks of this run that end before the window are stepped
        // over at once: near the end of a long movie they are nearly all.
        if (const std::int64_t before = std::min((first - s) / per, chunks.runEnd() - c); before > 0) {
            s += before * per;
            c += before - 1;
            continue;
        }
        const std::int64_t end = s + per;  // past the chunk's last sample
        if (end > first) {
            std::int64_t at = chunks.offset(c);
            if (wholeChunks) {
                const std::int64_t lo = std::max(s, first);
                const std::int64_t hi = std::min({last, end - 1, sizes.count - 1});
                if (hi >= lo) {
                    for (std::int64_t i = s; i < lo; ++i) at = plus(at, sizes.of(i, moov));
                    std::int64_t upper = at;
                    for (std::int64_t i = lo; i <= hi; ++i) upper = plus(upper, sizes.of(i, moov));
                    if (upper > at) {
                        checkInFile(at, upper, fileLength);
                        out.push_back({at, upper});
                    }
                }
            } else {
                // Samples past sample_count are neither ranges nor advances.
                const std::int64_t stop = std::min({end, last + 1, sizes.count});
                for (std::int64_t i = s; i < stop; ++i) {
                    const std::int64_t size = sizes.of(i, moov);
                    const std::int64_t next = plus(at, size);
                    if (i >= first && size > 0) {
                        checkInFile(at, next, fileLength);
                        if (out.size() >= kMaxSampleRanges) throw MovieFailure::unsupported("too many samples");
                        out.push_back({at, next});
                    }
                    at = next;
                }
            }
        }
        s = end;
    }
}

Range sampleSpan(Bytes moov, const Box& stbl, std::int64_t n, std::int64_t fileLength) {
    Trak t;
    t.stbl = stbl;
    t.tables = kidsOf(stbl, moov);
    const Box* stsc = t.table("stsc");
    if (!stsc) throw MovieFailure::unsupported("stsc");
    const Box* stsz = t.table("stsz");
    if (!stsz) throw MovieFailure::unsupported("compact sample sizes");
    const Box* offsets = offsetTable(t);
    if (!offsets) throw MovieFailure::unsupported("chunk table");
    if (n < 0 || n >= uint32(stsz->payload() + 8, moov)) throw MovieFailure::unsupported("sample past the table");
    const Sizes sizes = sizesOf(*stsz, moov);
    Chunks chunks(*stsc, *offsets, moov);
    std::int64_t s = 0;
    for (std::int64_t c = 0; c < chunks.count(); ++c) {
        const std::int64_t end = s + chunks.perChunk(c);
        if (n < end) {
            std::int64_t at = chunks.offset(c);
            for (std::int64_t i = s; i < n; ++i) at = plus(at, sizes.of(i, moov));
            const std::int64_t size = sizes.of(n, moov);
            const std::int64_t upper = plus(at, size);
            if (size <= 0) throw MovieFailure::unsupported("sample past the end");
            checkInFile(at, upper, fileLength);
            return {at, upper};
        }
        s = end;
    }
    throw MovieFailure::unsupported("sample past the chunks");
}

std::int64_t decodeTime(Bytes moov, const Box& stts, std::int64_t n) {
    const std::int64_t count = uint32(stts.payload() + 4, moov);
    std::int64_t ticks = 0, samples = 0;
    for (std::int64_t e = 0; e < count; ++e) {
        const std::int64_t k = uint32(stts.payload() + 8 + 8 * e, moov);
        const std::int64_t d = uint32(stts.payload() + 12 + 8 * e, moov);
        if (n < samples + k) return plus(ticks, times(d, n - samples));
        ticks = plus(ticks, times(k, d));
        samples += k;
    }
    return ticks;
}

std::int64_t compositionOffset(Bytes moov, const Box& stbl, std::int64_t n) {
    const std::vector<Box> tables = kidsOf(stbl, moov);
    const Box* ctts = firstBox(tables, "ctts");
    if (!ctts) return 0;
    const Table t = tableOf(*ctts, 4, 8, 8, moov, "ctts");
    std::int64_t samples = 0;
    for (std::int64_t e = 0; e < t.count; ++e) {
        samples = plus(samples, uint32(t.entries + 8 * e, moov));
        if (n < samples) return signed32(t.entries + 8 * e + 4, moov);
    }
    return 0;
}

std::vector<Range> sampleRanges(Bytes moov, std::int64_t header, std::int64_t fileLength, bool wholeChunks, double from,
                                double to) {
    const Movie movie = openMovie(moov, header);
    std::vector<Range> ranges;
    eachTrak(movie, moov, [&](const Trak& t) {
        const std::int64_t offset = editOffset(moov, t.trak, movie.scale, t.scale);
        trackRanges(moov, t.stbl, fileLength, tickAt(from, t.scale, offset), tickAt(to, t.scale, offset), wholeChunks,
                    ranges);
        return true;
    });
    if (ranges.empty()) throw MovieFailure::notMovie();
    return RemoteAudio::merged(ranges, kJoinGap);
}

std::optional<Keyframe> keyframe(Bytes moov, std::int64_t header, std::int64_t fileLength, double at) {
    const Movie movie = openMovie(moov, header);
    std::optional<Keyframe> found;
    eachTrak(movie, moov, [&](const Trak& t) {
        const Box* hdlr = firstBox(t.mdiaKids, "hdlr");
        if (!hdlr || RemoteAudio::fourCC(hdlr->payload() + 8, moov) != "vide") return true;
        const Box* stts = t.table("stts");
        if (!stts) return true;
        const std::int64_t offset = editOffset(moov, t.trak, movie.scale, t.scale);
        const std::int64_t target = tickAt(at, t.scale, offset);
        const TickSamples samples = samplesAt(*stts, moov, target, target);
        if (!samples.lastSet) return true;
        const std::int64_t n = syncAtOrBefore(t, samples.last, moov);
        const Range range = sampleSpan(moov, t.stbl, n, fileLength);
        const std::int64_t shown = minus(plus(decodeTime(moov, *stts, n), compositionOffset(moov, t.stbl, n)), offset);
        found = Keyframe{range, std::max(static_cast<double>(shown) / static_cast<double>(t.scale), 0.0)};
        return false;
    });
    return found;
}

ChunkTimes chunkTimes(Bytes moov, std::int64_t header) {
    const Movie movie = openMovie(moov, header);
    ChunkTimes out;
    std::vector<std::size_t> runs;  // where each track's chunks start in `out`
    eachTrak(movie, moov, [&](const Trak& t) {
        const Box* stts = t.table("stts");
        const Box* stsc = t.table("stsc");
        const Box* offsets = offsetTable(t);
        if (!stts || !stsc || !offsets) return true;
        const std::int64_t offset = editOffset(moov, t.trak, movie.scale, t.scale);
        const Table times = tableOf(*stts, 4, 8, 8, moov, "stts");
        runs.push_back(out.offsets.size());
        Chunks chunks(*stsc, *offsets, moov);
        // The count is checked against the bytes, so the reserve is bounded by them.
        out.offsets.reserve(out.offsets.size() + static_cast<std::size_t>(chunks.count()));
        out.seconds.reserve(out.seconds.size() + static_cast<std::size_t>(chunks.count()));
        std::int64_t entry = 0, passed = 0, ticks = 0;  // the stts walk
        std::int64_t s = 0;
        const double scale = static_cast<double>(t.scale);
        for (std::int64_t c = 0; c < chunks.count(); ++c) {
            const std::int64_t per = chunks.perChunk(c);
            std::int64_t time = ticks;
            while (entry < times.count) {
                const std::int64_t k = uint32(times.entries + 8 * entry, moov);
                const std::int64_t d = uint32(times.entries + 8 * entry + 4, moov);
                if (s < passed + k) {
                    time = ticks + d * (s - passed);  // below k * d: no overflow
                    break;
                }
                std::int64_t next = 0;
                if (__builtin_mul_overflow(k, d, &next) || __builtin_add_overflow(next, ticks, &next) ||
                    next >= kTickLimit)
                    throw MovieFailure::unsupported("sample times");
                ticks = next;
                passed += k;
                ++entry;
                time = ticks;
            }
            out.offsets.push_back(chunks.offset(c));
            out.seconds.push_back(std::max(static_cast<double>(minus(time, offset)) / scale, 0.0));
            s += per;
        }
        return true;
    });
    if (out.offsets.empty()) throw MovieFailure::notMovie();
    if (!std::is_sorted(out.offsets.begin(), out.offsets.end())) {
        // Interleaved tracks: order by offset through an index, so each
        // column is copied once. Every entry took 4 index bytes, so the
        // count fits 32 bits.
        std::vector<std::uint32_t> order(out.offsets.size());
        std::iota(order.begin(), order.end(), 0u);
        const auto byOffset = [&](std::uint32_t a, std::uint32_t b) { return out.offsets[a] < out.offsets[b]; };
        runs.push_back(out.offsets.size());
        bool runsSorted = true;
        for (std::size_t r = 0; r + 1 < runs.size() && runsSorted; ++r)
            runsSorted = std::is_sorted(out.offsets.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                                        out.offsets.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]));
        if (runsSorted) {
            // Each track's chunks are in file order, as muxers write them:
            // merge the runs pairwise (stable, so earlier tracks go first).
            for (std::size_t width = 1; width + 1 < runs.size(); width *= 2)
                for (std::size_t r = 0; r + width + 1 < runs.size(); r += 2 * width) {
                    const auto at = [&](std::size_t k) {
                        return order.begin() + static_cast<std::ptrdiff_t>(runs[std::min(k, runs.size() - 1)]);
                    };
                    std::inplace_merge(at(r), at(r + width), at(r + 2 * width), byOffset);
                }
        } else {
            std::stable_sort(order.begin(), order.end(), byOffset);
        }
        std::vector<std::int64_t> offsets(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) offsets[i] = out.offsets[order[i]];
        out.offsets = std::move(offsets);
        std::vector<double> seconds(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) seconds[i] = out.seconds[order[i]];
        out.seconds = std::move(seconds);
    }
    return out;
}

double duration(Bytes moov, std::int64_t header) {
    const std::vector<Box> kids = RemoteAudio::boxes(0, header, static_cast<std::int64_t>(moov.size()), moov);
    const Box* mvhd = firstBox(kids, "mvhd");
    if (!mvhd) throw MovieFailure::notMovie();
    const bool v1 = RemoteAudio::byte(mvhd->payload(), moov) == 1;
    const std::int64_t scale = uint32(mvhd->payload() + (v1 ? 20 : 12), moov);
    double length = 0;
    if (v1)
        length = static_cast<double>(uint32(mvhd->payload() + 24, moov)) * 4294967296.0 +
                 static_cast<double>(uint32(mvhd->payload() + 28, moov));
    else
        length = static_cast<double>(uint32(mvhd->payload() + 16, moov));
    return scale < 1 ? 0 : length / static_cast<double>(scale);
}

}  // namespace sonark::MovieIndex
