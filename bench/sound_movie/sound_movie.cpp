// The sound-only movie of a 400 MiB sound plan, as a single read writes it:
// a sparse movie (ftyp, a moov built by HandMoov with a co64 table, an mdat of
// holes past 4 GiB) is planned, its merged ranges are read from the file into
// bodies, and each run writes the movie from them (streamed into the part
// file, flushed to the disk and renamed). Two shapes of the same 400 MiB:
// 6,400 chunks of 64 KiB with 1 MiB of picture between them, and 1,398,101
// AAC-sized chunks of 300 bytes, 64 bytes apart. Each run reports the time and
// the peak resident memory the write added above the bodies (VmHWM after
// resetting it, less the resident memory before), the sound's and the
// bodies' size (the bodies hold the gaps that merging joined).
#include "media/movie/SoundMovie.h"
#include "media/testing/HandMoov.h"

#include "../PeakMemory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using sonark::test::HandMoov;
namespace RA = sonark::RemoteAudio;

constexpr std::int64_t kSound = 400LL << 20;

using sonark::bench::resetPeakKb;
using sonark::bench::statusKb;

std::string folder() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp");
}

// A plan of `chunks` chunks of `size` bytes, `stride` bytes apart from 4 GiB
// on, over a sparse file written at `path`; and the bodies of its merged
// ranges read back from that file.
struct Fetched {
    RA::Prepared plan;
    std::vector<RA::Range> ranges;
    std::vector<std::vector<std::uint8_t>> bodies;
    std::vector<RA::Bytes> views;
};

Fetched fetched(std::uint32_t chunks, std::uint32_t size, std::int64_t stride, const std::string& path) {
    HandMoov::Trak t;
    t.sampleSize = size;
    t.sizes.clear();
    t.sampleCount = chunks;
    t.stsc = {{1, 1}};
    std::vector<std::uint64_t> offsets(chunks);
    const std::int64_t first = std::int64_t{1} << 32;
    for (std::uint32_t i = 0; i < chunks; ++i) offsets[i] = std::uint64_t(first + std::int64_t{i} * stride);
    t.stco.reset();
    t.co64 = std::move(offsets);
    const HandMoov::Bytes moov = HandMoov::moovOf(t);
    const HandMoov::Bytes ftyp = HandMoov::box("ftyp", HandMoov::text("isomisom"));
    const std::int64_t length = first + std::int64_t{chunks} * stride;

    // The file: ftyp, moov, an mdat header running to the end, holes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    HandMoov::Bytes head = HandMoov::cat({ftyp, moov, HandMoov::be32(1), HandMoov::text("mdat"),
                                          HandMoov::be64(std::uint64_t(length - std::int64_t(ftyp.size() + moov.size())))});
    if (fd < 0 || ::write(fd, head.data(), head.size()) != ssize_t(head.size()) || ::ftruncate(fd, length) != 0)
        std::abort();
    ::close(fd);

    Fetched out;
    RA::Prepared& p = out.plan;
    p.length = length;
    p.ftyp = ftyp;
    p.moov = moov;
    p.kids = RA::boxes(0, 8, std::int64_t(moov.size()), p.moov);
    std::vector<RA::Box> traks;
    for (const RA::Box& b : p.kids)
        if (b.type == "trak") traks.push_back(b);
    p.track = RA::soundTrack(p.moov, traks);
    p.chunks = p.track.chunks(p.moov, length);
    p.audioBytes = RA::soundBytes(p.chunks, 1LL << 29);
    out.ranges = RA::merged(p.ranges(), 32'768);
    const int in = ::open(path.c_str(), O_RDONLY);
    for (const RA::Range& r : out.ranges) {
        std::vector<std::uint8_t> body(std::size_t(r.length()));
        if (::pread(in, body.data(), body.size(), r.lower) != ssize_t(body.size())) std::abort();
        out.bodies.push_back(std::move(body));
    }
    ::close(in);
    for (const auto& b : out.bodies) out.views.emplace_back(b);
    return out;
}

void runWrite(benchmark::State& state, std::uint32_t chunks, std::uint32_t size, std::int64_t stride) {
    const std::string source = folder() + "/bench_sound_movie_source.mov";
    const std::string movie = folder() + "/bench_sound_movie.mov";
    const Fetched f = fetched(chunks, size, stride, source);
    std::int64_t peak = 0;
    std::int64_t length = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t before = resetPeakKb();
        state.ResumeTiming();
        length = RA::soundMovie(f.plan, f.ranges, f.views, movie);
        state.PauseTiming();
        peak = std::max(peak, statusKb("VmHWM") - before);
        std::remove(movie.c_str());
        state.ResumeTiming();
    }
    std::remove(source.c_str());
    state.counters["chunks"] = double(f.plan.chunks.size());
    state.counters["ranges"] = double(f.ranges.size());
    double bodies = 0;
    for (const auto& b : f.bodies) bodies += double(b.size());
    state.counters["sound_MB"] = double(f.plan.audioBytes) / 1e6;
    state.counters["bodies_MB"] = bodies / 1e6;
    state.counters["movie_MB"] = double(length) / 1e6;
    state.counters["peak_added_MB"] = double(peak) / 1024.0;
}

void BM_write400MiBIn64KiBChunks(benchmark::State& state) {
    runWrite(state, std::uint32_t(kSound / 65'536), 65'536, 65'536 + (1 << 20));
}
void BM_write400MiBIn300ByteChunks(benchmark::State& state) {
    runWrite(state, std::uint32_t(kSound / 300), 300, 364);
}

BENCHMARK(BM_write400MiBIn64KiBChunks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_write400MiBIn300ByteChunks)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
