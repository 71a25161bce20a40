/*
 * Takes the one sound track of a movie apart into samples and writes them back as a sparse file,
 * each sample a chunk at an offset the caller picks. The constructor loads the boxes and samples;
 * dataStart and write then rebuild the moov by the same recursive copy, so the size one reports is
 * the size the other writes. Callers read chunkSizes and dataStart first, choose offsets from
 * them, and pass those to write.
 */
#include "media/testing/SpreadMovie.h"

#include "media/MediaError.h"
#include "media/movie/SoundPlan.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <span>

namespace sonark::test {

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace RA = RemoteAudio;

[[noreturn]] void spreadFails(const std::string& what) {
    throw MediaError(MediaCode::writeFailed, "The spread test movie could not be made: " + what);
}

// Appends the lowest `width` bytes of `v`, highest byte first: 28 at width 4 gives 0, 0, 0, 28.
// Bits above the width are dropped.
void putBe(Bytes& out, std::uint64_t v, int width) {
    for (int k = width - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// The boxes on the way from the moov to the chunk table; they are rebuilt,
// everything else is copied as it is.
bool leadsToChunkTable(const std::string& type) {
    return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl";
}

// One sample per chunk: first chunk 1, 1 sample, sample description 1.
const Bytes kOneSamplePerChunk = {0, 0, 0, 28, 's', 't', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 1,
                                  0, 0, 0, 1,  0,   0,   0,   1,   0, 0, 0, 1};

// `box` of `bytes` again, its chunk offset table replaced by `table` and its
// sample-to-chunk table by one sample per chunk.
void rebuild(const RA::Box& box, std::span<const std::uint8_t> bytes, const Bytes& table, Bytes& out) {
    // A 32-bit "stco" also becomes the 64-bit table, so offsets past 4 GiB fit whatever the source
    // used.
    if (box.type == "stco" || box.type == "co64") {
        out.insert(out.end(), table.begin(), table.end());
        return;
    }
    if (box.type == "stsc") {
        out.insert(out.end(), kOneSamplePerChunk.begin(), kOneSamplePerChunk.end());
        return;
    }
    // The sample sizes and times copied here stay true because the samples keep their order and
    // length; only their places change.
    if (!leadsToChunkTable(box.type)) {
        out.insert(out.end(), bytes.begin() + box.start, bytes.begin() + box.end());
        return;
    }
    // The size is known only after the children are written, so four zero bytes hold its place.
    // `at` is an index because `out` may move as it grows.
    const std::size_t at = out.size();
    putBe(out, 0, 4);
    out.insert(out.end(), box.type.begin(), box.type.end());
    for (const RA::Box& kid : RA::boxes(box.start, box.header, box.size, bytes)) rebuild(kid, bytes, table, out);
    const std::uint64_t size = out.size() - at;
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(size >> (24 - 8 * k));
}

// 16 bytes of size, type, version and count, then 8 per offset: two offsets make a box of 32
// bytes.
Bytes chunkTable(const std::vector<std::int64_t>& offsets) {
    Bytes out;
    putBe(out, 16 + 8 * offsets.size(), 4);
    out.insert(out.end(), {'c', 'o', '6', '4', 0, 0, 0, 0});
    putBe(out, offsets.size(), 4);
    for (std::int64_t o : offsets) putBe(out, static_cast<std::uint64_t>(o), 8);
    return out;
}

Bytes rebuiltMoov(const Bytes& moov, const std::vector<std::int64_t>& offsets) {
    Bytes out;
    // `moov` begins at its own header, so positions count from 0 here, not from the start of the
    // source file.
    const RA::Box whole{"moov", 0, 8, static_cast<std::int64_t>(moov.size())};
    rebuild(whole, moov, chunkTable(offsets), out);
    return out;
}

}  // namespace

SpreadMovie::SpreadMovie(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.empty()) spreadFails("no source");
    const auto top = RA::boxes(0, 0, static_cast<std::int64_t>(file.size()), file);
    const RA::Box* ftyp = RA::firstBox(top, "ftyp");
    const RA::Box* moov = RA::firstBox(top, "moov");
    // A moov with the longer 64-bit size header is refused: the code below and rebuiltMoov take
    // its children to start at byte 8.
    if (!ftyp || !moov || moov->header != 8) spreadFails("no ftyp or moov");
    ftyp_.assign(file.begin() + ftyp->start, file.begin() + ftyp->end());
    moov_.assign(file.begin() + moov->start, file.begin() + moov->end());
    const auto kids = RA::boxes(0, 8, static_cast<std::int64_t>(moov_.size()), moov_);
    std::vector<RA::Box> traks;
    for (const RA::Box& k : kids)
        if (k.type == "trak") traks.push_back(k);
    // rebuild puts the same chunk table into each "trak", so a second track would be pointed at
    // this one's samples.
    if (traks.size() != 1) spreadFails("not one track");
    const RA::Track track = RA::soundTrack(moov_, traks);
    // The samples in order, each to become a chunk of its own.
    Bytes samples;
    // Chunk offsets are positions in the source file, while the box positions used below count
    // within moov_.
    for (const RA::Track::Chunk& c : track.chunks(moov_, static_cast<std::int64_t>(file.size())))
        samples.insert(samples.end(), file.begin() + c.offset, file.begin() + c.offset + c.size);
    const auto table = RA::boxes(track.stbl.start, track.stbl.header, track.stbl.size, moov_);
    const RA::Box* stsz = RA::firstBox(table, "stsz");
    if (!stsz) spreadFails("no stsz");
    const std::int64_t sampleSize = RA::uint32(stsz->payload() + 4, moov_);
    const std::int64_t count = RA::uint32(stsz->payload() + 8, moov_);
    std::int64_t at = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        // A common size other than 0 holds for all samples and no list follows. Otherwise sample i
        // has its own entry: sample 2 is read at payload + 20.
        const std::int64_t size = sampleSize ? sampleSize : RA::uint32(stsz->payload() + 12 + 4 * i, moov_);
        if (at + size > static_cast<std::int64_t>(samples.size())) spreadFails("samples past the chunks");
        sizes_.push_back(size);
        chunks_.emplace_back(samples.begin() + at, samples.begin() + at + size);
        at += size;
    }
}

std::int64_t SpreadMovie::dataStart() const {
    // Zeros do as offsets because an entry takes 8 bytes whatever its value. The 16 added below is
    // the mdat header that write puts down.
    const std::vector<std::int64_t> offsets(sizes_.size(), 0);
    return static_cast<std::int64_t>(ftyp_.size() + rebuiltMoov(moov_, offsets).size()) + 16;
}

void SpreadMovie::write(const std::string& path, const std::vector<std::int64_t>& offsets, std::int64_t length) const {
    if (offsets.size() != chunks_.size()) spreadFails("one offset per chunk");
    const Bytes moov = rebuiltMoov(moov_, offsets);
    Bytes head = ftyp_;
    head.insert(head.end(), moov.begin(), moov.end());
    const auto mdatStart = static_cast<std::int64_t>(head.size());
    // A 32-bit size of 1 says that the real size follows the type as 64 bits. That size counts the
    // header too, so the mdat ends exactly at `length`.
    putBe(head, 1, 4);
    head.insert(head.end(), {'m', 'd', 'a', 't'});
    putBe(head, static_cast<std::uint64_t>(length - mdatStart), 8);
    // Checked before the file is opened, so a refused layout leaves an existing file untouched.
    // With a length of 1000, a chunk of 100 bytes may start at 900 but not at 901.
    for (std::size_t i = 0; i < offsets.size(); ++i)
        if (offsets[i] < static_cast<std::int64_t>(head.size()) ||
            offsets[i] + static_cast<std::int64_t>(chunks_[i].size()) > length)
            spreadFails("a chunk outside the mdat");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) spreadFails("open");
    // The length is set first, so the file reaches `length` even when the last chunk ends earlier.
    // A short write counts as a failure.
    bool ok = ::ftruncate(fd, length) == 0 &&
              ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
    for (std::size_t i = 0; ok && i < offsets.size(); ++i)
        ok = ::pwrite(fd, chunks_[i].data(), chunks_[i].size(), offsets[i]) == static_cast<ssize_t>(chunks_[i].size());
    ::close(fd);
    // Thrown only after the close, so a failed write does not leak the descriptor.
    if (!ok) spreadFails("write");
}

}  // namespace sonark::test
