// Byte-range reads through the scan session (judged at the head, body into
// one reserved buffer) from the fake server's file serving on loopback TLS,
// on one kept-alive connection: a single range of state.range(0) bytes, and
// 32 ranges of state.range(0) bytes each in one multi-part answer, parsed and
// cut into the 32 slices as the readers do.
#include "platform/http/ScanSession.h"
#include "platform/ranges/Multipart.h"
#include "support/FakeHttpsServer.h"
#include "support/TestHttp.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace sonark;
using test::FakeHttpsServer;
using test::TestHttp;

namespace {

constexpr std::int64_t fileSize = std::int64_t(64) << 20;

// A 64 MB file in a fresh temporary folder, removed with it.
class BenchFile {
public:
    BenchFile() {
        char folder[] = "/tmp/sonark-bench-range-XXXXXX";
        if (!::mkdtemp(folder)) throw std::runtime_error("no temporary folder");
        folder_ = folder;
        path_ = folder_ + "/video.mp4";
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131);
        for (std::int64_t written = 0; written < fileSize; written += std::int64_t(block.size()))
            std::fwrite(block.data(), 1, block.size(), file);
        std::fclose(file);
    }
    ~BenchFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

HttpRequest rangeRequest(const std::vector<RemoteAudio::Range>& ranges) {
    std::string header = "bytes=";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        header += (i ? "," : "");
        header += std::to_string(ranges[i].lower) + "-" + std::to_string(ranges[i].upper - 1);
    }
    HttpRequest request;
    request.url = TestHttp::url("/2/temp/bench", "content.dropboxapi.test");
    request.headers = {{"Range", header}};
    return request;
}

// One read of `ranges`, cut into slices when there are several; the bytes
// the caller got.
std::int64_t readChecked(ScanSession& session, const std::vector<RemoteAudio::Range>& ranges) {
    const auto reply = session.fetch(rangeRequest(ranges), ranges);
    if (reply.refused || reply.error || reply.status != 206) throw std::runtime_error("bench read failed");
    if (ranges.size() == 1) return reply.data.size();
    std::int64_t got = 0;
    for (const auto& slice : Multipart::slices(ranges, Multipart::parse(reply.data, *reply.boundary), fileSize,
                                               Multipart::allowance))
        got += slice.size();
    return got;
}

void runReads(benchmark::State& state, std::size_t count) {
    const BenchFile file;
    FakeHttpsServer server;
    server.serveFile("/2/temp/bench", file.path());
    ScanSession session(TestHttp::options(server));
    const std::int64_t length = state.range(0);
    std::vector<RemoteAudio::Range> ranges;
    // Spread over the file as a movie's sound chunks are.
    const std::int64_t stride = fileSize / std::int64_t(count);
    for (std::size_t i = 0; i < count; ++i) ranges.push_back({std::int64_t(i) * stride, std::int64_t(i) * stride + length});
    readChecked(session, ranges);  // the connection is open before timing
    std::int64_t bytes = 0;
    for (auto _ : state) bytes += readChecked(session, ranges);
    state.SetBytesProcessed(bytes);
    state.counters["requests/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["connections"] = server.connections();
}

void BM_OneRange(benchmark::State& state) { runReads(state, 1); }
BENCHMARK(BM_OneRange)->Arg(16 << 10)->Arg(256 << 10)->Arg(4 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ThirtyTwoRanges(benchmark::State& state) { runReads(state, 32); }
BENCHMARK(BM_ThirtyTwoRanges)->Arg(16 << 10)->Arg(128 << 10)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
