#pragma once

// Playback streams whose fetches run for real, on the "dropbox-play" threads,
// through play sources of scripted readers: each read of a block may take a
// while of the (fake) clock, fail, or come back short, and every read is
// logged with its reader, lane and whether it counted as playback.

#include "dropbox/StreamTestKit.h"

#include "core/NetworkFailure.h"
#include "dropbox/play/PlaySourcesRead.h"
#include "dropbox/stream/StreamFetcher.h"
#include "footage/DropboxPorts.h"
#include "foundation/concurrency/Clock.h"

#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace sonark::stream_fetch_kit {

// What one read of a block does; steps of a block are used up in order,
// then the default applies.
struct ReadStep {
    double latency = 0;             // seconds of the clock before it answers
    std::exception_ptr failure;     // thrown after the latency
    std::int64_t shortBy = 0;       // bytes missing at the answer's end

    static ReadStep late(double seconds) { return {seconds, nullptr, 0}; }
    static ReadStep failing(std::exception_ptr error, double seconds = 0) { return {seconds, std::move(error), 0}; }
    static ReadStep cut(std::int64_t missing) { return {0, nullptr, missing}; }
};

struct ReadLogged {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    int reader = 0;
    int lane = 0;
    bool playback = false;
};

// The script and the log, shared by every reader of one stream.
class ReadScript {
public:
    explicit ReadScript(QByteArray all, std::int64_t blockSize) : all_(std::move(all)), blockSize_(blockSize) {}

    void on(std::int64_t block, ReadStep step) {
        std::lock_guard guard(lock_);
        steps_[block].push_back(std::move(step));
    }
    void byDefault(ReadStep step) {
        std::lock_guard guard(lock_);
        default_ = std::move(step);
    }
    std::vector<ReadLogged> log() const {
        std::lock_guard guard(lock_);
        return log_;
    }
    std::size_t reads() const {
        std::lock_guard guard(lock_);
        return log_.size();
    }

    QByteArray read(int reader, ByteRange range, std::stop_token stop) {
        ReadStep step;
        {
            std::lock_guard guard(lock_);
            log_.push_back({range.offset, range.length, reader, currentPlayLane(), countsAsPlayback()});
            auto& queued = steps_[range.offset / blockSize_];
            if (queued.empty()) {
                step = default_;
            } else {
                step = queued.front();
                queued.pop_front();
            }
        }
        if (step.latency > 0)
            Clock::shared()->sleep(step.latency, stop);
        if (stop.stop_requested())
            throw NetworkFailure(NetworkFailure::Code::cancelled);
        if (step.failure)
            std::rethrow_exception(step.failure);
        return all_.mid(range.offset, std::max<std::int64_t>(range.length - step.shortBy, 0));
    }

    const QByteArray& all() const { return all_; }

private:
    const QByteArray all_;
    const std::int64_t blockSize_;
    mutable std::mutex lock_;
    std::map<std::int64_t, std::deque<ReadStep>> steps_;
    ReadStep default_;
    std::vector<ReadLogged> log_;
};

class ScriptedReader final : public ByteSource {
public:
    ScriptedReader(std::shared_ptr<ReadScript> script, int id) : script_(std::move(script)), id_(id) {}
    qint64 length() const override { return script_->all().size(); }
    QByteArray read(ByteRange range, std::stop_token stop) override { return script_->read(id_, range, stop); }
    std::vector<QByteArray> readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) override {
        return readRangesOneByOne(*this, ranges, stop);
    }

private:
    std::shared_ptr<ReadScript> script_;
    int id_;
};

// Sources of `readers` scripted readers over one script.
inline std::shared_ptr<PlaySources> scriptedSources(const std::shared_ptr<ReadScript>& script, int readers) {
    auto sources = dropbox::PlayReads::make(std::make_shared<ScriptedReader>(script, 0));
    for (int i = 1; i < readers; ++i)
        dropbox::PlayReads::add(*sources, std::make_shared<ScriptedReader>(script, i));
    return sources;
}

// A hand movie (30 s of 0.1 s samples of 1,000 bytes, one per chunk) in
// blocks of 1,000 bytes, streamed through scripted sources.
struct ScriptedStream {
    explicit ScriptedStream(int lanes = 3, int readers = 2, int samples = 300)
        : all(stream_test::handMovie(samples, 1, 1000)),
          script(std::make_shared<ReadScript>(all, 1000)),
          sources(scriptedSources(script, readers)) {
        auto opened = stream_test::openedOf(all, 1000, 64);
        opened.lanes = lanes;
        stream = DropboxStream::make(std::move(opened), sources);
    }
    ~ScriptedStream() {
        // Every fetch lands, the stopped ones too, before the next case.
        stream->close();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stream->snapshot().active.empty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The block of the sample playing at `seconds`.
    static std::int64_t blockAt(double seconds) { return (72 + std::llround(seconds * 10) * 1000) / 1000; }

    QByteArray all;
    std::shared_ptr<ReadScript> script;
    std::shared_ptr<PlaySources> sources;
    std::shared_ptr<DropboxStream> stream;
};

}  // namespace sonark::stream_fetch_kit
