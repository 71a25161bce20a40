// A playback stream reading for real: two playback byte readers of a movie
// whose index comes last, served by the loopback fake server (its own test
// authority), fetching the window around the playhead on the "dropbox-play"
// threads. What lands is the file's bytes; a cut answer and a 503 are asked
// again; the server sees no byte outside the window.
#include "dropbox/PlayTestKit.h"
#include "dropbox/StreamTestKit.h"

#include "dropbox/play/PlaySourcesRead.h"
#include "dropbox/stream/StreamFetcher.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <QFile>

#include <map>
#include <regex>

namespace sonark::stream_reads_test {
namespace {

using dropbox::play_rig::PlayRig;
using dropbox::play_rig::playLinkPath;
using stream_test::openedOf;
using stream_test::realMovie;

constexpr std::int64_t readsBlock = 256 * 1024;

struct ReadsRig {
    ReadsRig() : all(realMovie(false)) {
        const QString path = rig.folder.file(QStringLiteral("clip.mp4"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(all);
        file.close();
        rig.server.serveFile(playLinkPath, path.toStdString());
    }
    ~ReadsRig() {
        if (!stream)
            return;
        stream->close();
        EXPECT_TRUE(test::eventually([&] { return stream->snapshot().active.empty(); }));
    }
    void open() {
        auto sources = dropbox::PlayReads::make(rig.reader(all.size()));
        dropbox::PlayReads::add(*sources, rig.reader(all.size()));
        stream = DropboxStream::make(openedOf(all, readsBlock), std::make_shared<StreamFetcher>(sources, &threads));
        stream->setPlayhead(0);
    }
    // Every block of the window held whole and no fetch under way.
    bool windowHeld() {
        return test::eventually([&] {
            const auto s = stream->snapshot();
            if (!s.active.empty() || s.windowBlocks.empty())
                return false;
            for (const std::int64_t b : s.windowBlocks)
                if (!s.blocks.count(b) || !s.blocks.at(b).whole)
                    return false;
            return true;
        });
    }
    // The byte ranges the server was asked for (inclusive ends made exclusive).
    std::vector<RemoteAudio::Range> asked() const {
        std::vector<RemoteAudio::Range> out;
        const std::regex bytes("bytes=(\\d+)-(\\d+)");
        for (const auto& request : rig.server.log()) {
            std::smatch m;
            const std::string range = request.header("range");
            if (std::regex_match(range, m, bytes))
                out.push_back({std::stoll(m[1]), std::stoll(m[2]) + 1});
        }
        return out;
    }
    // How often each block was asked for; false when a range reached past
    // the window's blocks.
    bool countAsked(std::map<std::int64_t, int>& perBlock) {
        const auto s = stream->snapshot();
        const std::set<std::int64_t> window(s.windowBlocks.begin(), s.windowBlocks.end());
        bool inside = true;
        for (const auto& r : asked()) {
            for (std::int64_t b = r.lower / readsBlock; b <= (r.upper - 1) / readsBlock; ++b) {
                inside = inside && window.count(b);
                ++perBlock[b];
            }
        }
        return inside;
    }

    // Threads of the rig's own, which end with it: a thread that spoke TLS
    // keeps the library's state of that thread until it ends.
    ThreadPool threads{ThreadPool::Options{QStringLiteral("stream-reads"), dropboxPlayThreadCap, 0, 60}};
    PlayRig rig;
    QByteArray all;
    std::shared_ptr<DropboxStream> stream;
};

void expectTheFilesBytes(ReadsRig& r) {
    const auto s = r.stream->snapshot();
    ASSERT_FALSE(s.blocks.empty());
    for (const auto& [b, held] : s.blocks)
        EXPECT_TRUE(held.data == r.all.mid(held.start, held.count)) << "block " << b;
    EXPECT_FALSE(r.stream->failure());
}

TEST(StreamReads, TheWindowLandsAsTheFilesBytesEachBlockAskedOnce) {
    ReadsRig r;
    ASSERT_GT(r.all.size(), 8 * readsBlock);
    r.open();
    ASSERT_TRUE(r.windowHeld());
    expectTheFilesBytes(r);
    std::map<std::int64_t, int> perBlock;
    EXPECT_TRUE(r.countAsked(perBlock)) << "no byte outside the window";
    for (const auto& [b, times] : perBlock)
        EXPECT_EQ(times, 1) << "block " << b;
    // Both readers' requests went out on playback lanes of their own.
    EXPECT_GE(r.rig.server.connections(), 2);
}

TEST(StreamReads, ACutAnswerAndA503AreAskedAgainFromTheBlocksStart) {
    struct Case {
        const char* what;
        test::FakeFault fault;
    };
    test::FakeFault cut;  // the route's 206, its body ending early
    cut.routed = true;
    cut.cutAfter = 100'000;
    cut.noLength = true;
    test::FakeFault busy;
    busy.response.status = 503;
    const std::vector<Case> cases = {{"a 206 cut after 100 KB", cut}, {"a 503", busy}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadsRig r;
        r.rig.server.script(playLinkPath, c.fault);
        r.open();
        ASSERT_TRUE(r.windowHeld());
        expectTheFilesBytes(r);
        std::map<std::int64_t, int> perBlock;
        EXPECT_TRUE(r.countAsked(perBlock));
        int twice = 0;
        for (const auto& [b, times] : perBlock) {
            EXPECT_LE(times, 2) << "block " << b;
            twice += times == 2;
        }
        EXPECT_EQ(twice, 1) << "the one block that went wrong, asked again";
        // Asked again exactly as before: from the block's start.
        const auto ranges = r.asked();
        std::set<std::pair<std::int64_t, std::int64_t>> distinct;
        for (const auto& range : ranges)
            distinct.insert({range.lower, range.upper});
        EXPECT_EQ(distinct.size() + 1, ranges.size());
    }
}

}  // namespace
}  // namespace sonark::stream_reads_test
