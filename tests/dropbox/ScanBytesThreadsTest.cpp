// Six threads reading through one windowed multi-range reader and its watch,
// ticked all the while, against the loopback fake server: every answer right
// and the counts of the reader, the watch and the window add up. Run under
// ThreadSanitizer by scripts/test.
#include "dropbox/WindowedBytes.h"

#include "ScanBytesKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace sonark::dropbox::scan_bytes_threads_test {
namespace {

TEST(ScanBytesThreads, SixReadersShareOneReaderAndItsWatch) {
    sonark::test::FakeHttpsServer server;
    sonark::test::TempDir folder;
    std::string contents(400'000, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = char((i * 131 + i / 251) & 0xFF);
    const std::string file = folder.file("video.mp4").toStdString();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(contents.data(), 1, contents.size(), out);
    std::fclose(out);
    server.serveFile(::sonark::dropbox::scan_rig::scanLinkPath, file);
    ScanSession::Pool sessions(sonark::test::TestHttp::options(server));
    MemorySettingsStore settings;
    RequestWindow window;
    DropboxPool pool(DropboxPool::Parts{nullptr, &window, nullptr, std::nullopt});
    ScanBytes::Parts parts;
    parts.sessions = &sessions;
    parts.settings = &settings;
    parts.pool = &pool;
    const auto scan = std::make_shared<ScanBytes>(
        QUrl(QString::fromStdString(sonark::test::TestHttp::url(::sonark::dropbox::scan_rig::scanLinkPath, "content.dropboxapi.test"))),
        qint64(contents.size()), true, parts);
    const auto watch = Watch::make();
    Watch::Ticker ticker;
    Watch::Ticker::Ticking ticking(ticker, watch);
    WindowedBytes::Parts windowed;
    windowed.window = &window;
    windowed.pool = &pool;
    WindowedBytes source(scan, RequestWindow::Kind::fetch, watch, windowed);

    constexpr int threads = 6;
    constexpr int reads = 6;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t)
        readers.emplace_back([&, t] {
            for (int r = 0; r < reads; ++r) {
                std::vector<ByteRange> ranges;
                for (int k = 0; k <= (t + r) % 4; ++k)
                    ranges.push_back({qint64((t * 50'000 + r * 7'000 + k * 9'000) % 390'000), 1'000 + 500 * k});
                const std::vector<QByteArray> got = source.readRanges(ranges, {});
                for (std::size_t k = 0; k < ranges.size(); ++k)
                    if (got[k] != QByteArray(contents.data() + ranges[k].offset, qsizetype(ranges[k].length))) ++wrong;
            }
        });
    for (std::thread& reader : readers) reader.join();

    EXPECT_EQ(wrong, 0);
    // The client can hold a whole answer before the server has noted what it
    // wrote: the count is read once every answer is noted.
    auto log = server.log();
    for (int waited = 0; waited < 5000 && !std::ranges::all_of(log, &sonark::test::FakeRequest::finished); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        log = server.log();
    }
    qint64 sent = 0;
    for (const auto& request : log) sent += qint64(request.bytesSent);
    EXPECT_EQ(scan->asked(), qint64(log.size()));
    EXPECT_EQ(scan->stats().requests, int(log.size()));
    EXPECT_EQ(scan->received(), sent);
    EXPECT_EQ(watch->bytes(), sent);
    EXPECT_EQ(watch->inFlight(), 0);
    EXPECT_FALSE(watch->why());
    EXPECT_EQ(window.inFlight(), 0);
    EXPECT_EQ(window.counts().answered, threads * reads);
}

}  // namespace
}  // namespace sonark::dropbox::scan_bytes_threads_test
