// The sound chunk plan at the table sizes it accepts: a moov of 10,000,000
// chunks (one constant-size sample each, 32-bit offsets) and one of
// 50,000,000 variable-size samples in 10,000,000 chunks (64-bit offsets);
// then merging and batching the 10,000,000 chunk ranges. Each run reports
// the time and the peak resident memory the planning itself added (VmHWM
// after resetting it, less the resident memory before).
#include "media/movie/SoundPlan.h"
#include "media/testing/HandMoov.h"

#include "../PeakMemory.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <limits>
#include <string>

namespace {

using sonark::test::HandMoov;
namespace RA = sonark::RemoteAudio;

// With chunks 400 bytes apart from 48, the last offset is 48 + 9,999,999 * 400 = 3,999,999,648,
// still under 2^32, so the table fits 32-bit offsets. A larger count or spacing must keep to that
// bound.
constexpr std::uint32_t kChunks = 10'000'000;
constexpr std::uint32_t kVariableSamples = 50'000'000;

using sonark::bench::resetPeakKb;
using sonark::bench::statusKb;

// Built on the first call and kept for the life of the process, so later runs pay nothing for it
// and its bytes count as memory already resident.
const HandMoov::Bytes& chunkMoov() {
    static const HandMoov::Bytes moov = [] {
        HandMoov::Trak t;
        t.sampleSize = 371;  // an AAC frame at 96 kbit/s and 48 kHz is about 256-400 bytes
        t.sizes.clear();
        t.sampleCount = kChunks;
        // One run starting at chunk 1 with one sample per chunk covers the whole table, so the
        // sample count must equal the number of offsets.
        t.stsc = {{1, 1}};
        std::vector<std::uint64_t> offsets(kChunks);
        for (std::uint32_t i = 0; i < kChunks; ++i) offsets[i] = 48 + std::uint64_t{i} * 400;
        t.stco = std::move(offsets);
        return HandMoov::moovOf(t);
    }();
    return moov;
}

const HandMoov::Bytes& sampleMoov() {
    static const HandMoov::Bytes moov = [] {
        HandMoov::Trak t;
        t.sizes.resize(kVariableSamples);
        // The product wraps at 32 bits and its top 8 bits, modulo 150, give repeatable sizes of
        // 250 to 399 bytes: i = 0 gives 250, i = 1 gives 250 + 158 % 150 = 258.
        for (std::uint32_t i = 0; i < kVariableSamples; ++i) t.sizes[i] = 250 + (i * 2654435761u >> 24) % 150;
        t.stsc = {{1, 5}};
        std::vector<std::uint64_t> offsets(kVariableSamples / 5);
        // Five samples take at most 5 * 399 = 1,995 bytes, so chunks 4,000 bytes apart never
        // overlap. The last offset, 39,999,996,048, needs more than 32 bits, hence `co64`.
        for (std::size_t i = 0; i < offsets.size(); ++i) offsets[i] = 48 + std::uint64_t{i} * 4000;
        t.stco.reset();
        t.co64 = std::move(offsets);
        return HandMoov::moovOf(t);
    }();
    return moov;
}

std::vector<RA::Track::Chunk> planMoov(const HandMoov::Bytes& moov) {
    std::vector<RA::Box> traks;
    // The scan starts at 8, past the moov's own box header.
    for (const RA::Box& b : RA::boxes(0, 8, static_cast<std::int64_t>(moov.size()), moov))
        if (b.type == "trak") traks.push_back(b);
    const RA::Track track = RA::soundTrack(moov, traks);
    auto chunks = track.chunks(moov, std::int64_t{1} << 45);
    // The byte total is part of the measured work; its result is used only to keep the call from
    // being optimized away.
    benchmark::DoNotOptimize(RA::soundBytes(chunks, std::numeric_limits<std::int64_t>::max()));
    return chunks;
}

void runPlan(benchmark::State& state, const HandMoov::Bytes& moov) {
    std::int64_t peak = 0;
    std::size_t chunks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t before = resetPeakKb();
        state.ResumeTiming();
        auto plan = planMoov(moov);
        state.PauseTiming();
        chunks = plan.size();
        peak = std::max(peak, statusKb("VmHWM") - before);
        // Freed while the clock is stopped, so the release is not timed and the next round's
        // starting memory does not include this plan.
        plan = {};
        state.ResumeTiming();
    }
    state.counters["chunks"] = static_cast<double>(chunks);
    state.counters["moov_MB"] = static_cast<double>(moov.size()) / 1e6;
    state.counters["peak_added_MB"] = static_cast<double>(peak) / 1024.0;
}

void BM_plan10MChunks(benchmark::State& state) { runPlan(state, chunkMoov()); }
void BM_plan50MVariableSamples(benchmark::State& state) { runPlan(state, sampleMoov()); }

void BM_mergeAndBatch10MChunks(benchmark::State& state) {
    RA::Prepared plan;
    plan.chunks = planMoov(chunkMoov());
    // The plan and its ranges are made once, before the loop, so they are neither timed nor
    // counted in the added peak.
    const std::vector<RA::Range> ranges = plan.ranges();
    std::size_t merged = 0, requests = 0;
    std::int64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::int64_t before = resetPeakKb();
        state.ResumeTiming();
        // Neighbouring ranges lie 400 - 371 = 29 bytes apart, far less than 32,768.
        const auto joined = RA::merged(ranges, 32'768);
        std::vector<std::size_t> order(joined.size());
        // The order holds indexes into `joined`, here simply first to last.
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        const auto batches = RA::batches(order, joined, 32);
        state.PauseTiming();
        merged = joined.size();
        requests = batches.size();
        peak = std::max(peak, statusKb("VmHWM") - before);
        state.ResumeTiming();
    }
    state.counters["merged"] = static_cast<double>(merged);
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["peak_added_MB"] = static_cast<double>(peak) / 1024.0;
}

BENCHMARK(BM_plan10MChunks)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_plan50MVariableSamples)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_mergeAndBatch10MChunks)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
