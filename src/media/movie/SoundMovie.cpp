#include "media/movie/SoundMovie.h"

#include "media/FfmpegSupport.h"
#include "media/MediaError.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <numeric>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

namespace sonark::RemoteAudio {

namespace {

constexpr std::int64_t kMax32 = 0xffff'ffff;
// Big enough that a movie of small AAC chunks goes to the disk in few system
// calls, small beside the sound the read holds.
constexpr std::size_t kWriteBuffer = 1 << 20;

[[noreturn]] void writeFailed(int error) {
    throw ff::toMediaError(AVERROR(error), MediaCode::writeFailed, "The sound-only movie could not be written.");
}

// `path` + ".part", written through a buffer and renamed to `path` once on the
// disk. Removed when dropped before that.
class PartFile {
public:
    explicit PartFile(std::string path) : path_(std::move(path)), part_(soundMoviePartPath(path_)) {
        // Never through a link at the part's name; a stale part of the same
        // name (a killed write) is overwritten.
        fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) writeFailed(errno);
        buffer_.reserve(kWriteBuffer);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() {
        if (fd_ < 0) return;
        ::close(fd_);
        ::unlink(part_.c_str());
    }

    void put(Bytes bytes) {
        if (buffer_.size() + bytes.size() > kWriteBuffer) flush();
        if (bytes.size() >= kWriteBuffer) {
            writeAll(bytes);
        } else {
            buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        }
        written_ += static_cast<std::int64_t>(bytes.size());
    }
    void putBig(std::uint64_t value, int width) {
        std::uint8_t b[8];
        for (int i = 0; i < width; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
        put(Bytes(b, static_cast<std::size_t>(width)));
    }
    void putType(const char (&type)[5]) { put(Bytes(reinterpret_cast<const std::uint8_t*>(type), 4)); }

    std::int64_t written() const { return written_; }

    // The bytes on the disk, then under the movie's name; the folder's entry
    // too, so a crash right after cannot bring the part file back.
    void commit() {
        flush();
        if (::fsync(fd_) != 0) writeFailed(errno);
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0 || ::rename(part_.c_str(), path_.c_str()) != 0) {
            const int error = errno;
            ::unlink(part_.c_str());
            writeFailed(error);
        }
        const std::size_t slash = path_.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);  // best effort: the movie is complete under its name either way
            ::close(dir);
        }
    }

private:
    void flush() {
        writeAll(buffer_);
        buffer_.clear();
    }
    void writeAll(Bytes bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                writeFailed(errno);
            }
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
    }

    std::string path_;
    std::string part_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    std::int64_t written_ = 0;
};

struct Plan {
    SoundMovieLayout layout;
    std::int64_t tableAt = 0;  // the first entry, inside the trak
    std::int64_t width = 4;
};

Plan planOf(const Prepared& p) {
    const Box& trak = p.track.box;
    const std::int64_t moovSize = static_cast<std::int64_t>(p.moov.size());
    Plan out;
    out.width = p.track.is64 ? 8 : 4;
    out.tableAt = p.track.offsetsTable - trak.start;
    const auto count = static_cast<std::int64_t>(p.chunks.size());
    bool trakKept = false;
    std::int64_t kept = 0;
    for (const Box& kid : p.kids) {
        if (kid.start < 0 || kid.size < 0 || kid.end() > moovSize) readPastEnd();
        if (kid.type != "trak") {
            kept += kid.size;
        } else if (kid.start == trak.start) {
            trakKept = true;
            kept += kid.size;
        }
    }
    // The trak as copied is the box at trak.start of trak.size bytes: it must
    // be that child, and hold the whole table.
    if (!trakKept || trak.start < 0 || trak.end() > moovSize || out.tableAt < 0 ||
        out.tableAt + count * out.width > trak.size)
        throw MovieFailure::corrupt("chunk table");
    std::int64_t audio = 0;
    for (const Track::Chunk& c : p.chunks) {
        if (c.size < 0) throw MovieFailure::corrupt("chunk size");
        audio += c.size;  // no overflow: each chunk lies in a file of at most 2^63 bytes
    }
    out.layout.moovSize = 8 + kept;
    out.layout.firstChunk = static_cast<std::int64_t>(p.ftyp.size()) + out.layout.moovSize + 8;
    out.layout.length = out.layout.firstChunk + audio;
    // 32-bit box sizes, and 32-bit entries of an "stco" table. The planner
    // refuses sound above 512 MiB, so a real plan always fits.
    const std::int64_t lastEntry = p.chunks.empty() ? 0 : out.layout.length - p.chunks.back().size;
    if (out.layout.moovSize > kMax32 || audio + 8 > kMax32 || (!p.track.is64 && lastEntry > kMax32))
        throw MovieFailure::tooBig(audio);
    return out;
}

// Writes the movie, asking `bytesOf` for each chunk's bytes in table order
// (it throws when it has none); checks each against the chunk's size.
template <typename BytesOf>
std::int64_t write(const Prepared& p, const std::string& path, BytesOf&& bytesOf) {
    const Plan plan = planOf(p);
    const Bytes moov(p.moov);
    PartFile file(path);
    file.put(p.ftyp);
    file.putBig(static_cast<std::uint64_t>(plan.layout.moovSize), 4);
    file.putType("moov");
    for (const Box& kid : p.kids) {
        if (kid.type == "trak" && kid.start != p.track.box.start) continue;
        if (kid.type != "trak") {
            file.put(moov.subspan(static_cast<std::size_t>(kid.start), static_cast<std::size_t>(kid.size)));
            continue;
        }
        const auto start = static_cast<std::size_t>(kid.start);
        const auto tableAt = static_cast<std::size_t>(plan.tableAt);
        const auto tableBytes = p.chunks.size() * static_cast<std::size_t>(plan.width);
        file.put(moov.subspan(start, tableAt));
        std::int64_t at = plan.layout.firstChunk;
        for (const Track::Chunk& c : p.chunks) {
            file.putBig(static_cast<std::uint64_t>(at), static_cast<int>(plan.width));
            at += c.size;
        }
        file.put(moov.subspan(start + tableAt + tableBytes, static_cast<std::size_t>(kid.size) - tableAt - tableBytes));
    }
    file.putBig(static_cast<std::uint64_t>(plan.layout.length - plan.layout.firstChunk + 8), 4);
    file.putType("mdat");
    for (std::size_t i = 0; i < p.chunks.size(); ++i) {
        const Bytes bytes = bytesOf(i, p.chunks[i]);
        if (static_cast<std::int64_t>(bytes.size()) != p.chunks[i].size) throw MovieFailure::corrupt("chunk size");
        file.put(bytes);
    }
    assert(file.written() == plan.layout.length);
    file.commit();
    return plan.layout.length;
}

// The fetched range that holds a whole chunk. Ranges are sorted by lower bound
// once (they nearly always come sorted); each lookup tries the range of the
// previous chunk, then binary-searches, so ten million chunks over tens of
// thousands of ranges cost a few hundred million steps, not 10^11.
class RangeFinder {
public:
    explicit RangeFinder(std::span<const Range> ranges) : ranges_(ranges), order_(ranges.size()) {
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        const auto byLower = [&](std::size_t a, std::size_t b) { return ranges_[a].lower < ranges_[b].lower; };
        if (!std::is_sorted(order_.begin(), order_.end(), byLower))
            std::stable_sort(order_.begin(), order_.end(), byLower);
        // The highest upper bound of each sorted prefix: the walk back over
        // overlapping ranges stops where no earlier range reaches far enough.
        reach_.resize(order_.size());
        std::int64_t most = std::numeric_limits<std::int64_t>::min();
        for (std::size_t k = 0; k < order_.size(); ++k) reach_[k] = most = std::max(most, ranges_[order_[k]].upper);
    }

    std::optional<std::size_t> find(std::int64_t lower, std::int64_t upper) {
        if (last_ && holds(*last_, lower, upper)) return last_;
        auto it = std::upper_bound(order_.begin(), order_.end(), lower,
                                   [&](std::int64_t at, std::size_t r) { return at < ranges_[r].lower; });
        for (auto k = static_cast<std::size_t>(it - order_.begin()); k > 0 && reach_[k - 1] >= upper; --k) {
            if (ranges_[order_[k - 1]].upper >= upper) return last_ = order_[k - 1];
        }
        return std::nullopt;
    }

private:
    bool holds(std::size_t r, std::int64_t lower, std::int64_t upper) const {
        return ranges_[r].lower <= lower && upper <= ranges_[r].upper;
    }

    std::span<const Range> ranges_;
    std::vector<std::size_t> order_;
    std::vector<std::int64_t> reach_;
    std::optional<std::size_t> last_;
};

}  // namespace

std::string soundMoviePartPath(const std::string& path) { return path + ".part"; }

SoundMovieLayout soundMovieLayout(const Prepared& plan) { return planOf(plan).layout; }

std::int64_t soundMovie(const Prepared& plan, std::span<const Range> ranges, std::span<const Bytes> bodies,
                        const std::string& path) {
    RangeFinder finder(ranges);
    return write(plan, path, [&](std::size_t, const Track::Chunk& c) -> Bytes {
        if (c.size == 0) return {};  // holds no bytes: no range needed
        const std::optional<std::size_t> r = finder.find(c.offset, c.offset + c.size);
        if (!r) throw MovieFailure::corrupt("chunk outside fetched ranges");
        const Bytes body = *r < bodies.size() ? bodies[*r] : Bytes();
        const auto from = static_cast<std::size_t>(c.offset - ranges[*r].lower);
        if (from >= body.size()) return {};
        return body.subspan(from, std::min(static_cast<std::size_t>(c.size), body.size() - from));
    });
}

std::int64_t soundMovieFromCutter(const Prepared& plan, const ChunkBodies& chunks, const std::string& path) {
    return write(plan, path, [&](std::size_t i, const Track::Chunk&) -> Bytes {
        const std::optional<Bytes> bytes = chunks(i);
        if (!bytes) throw MovieFailure::corrupt("chunk missing");
        return *bytes;
    });
}

}  // namespace sonark::RemoteAudio
