/*
 * Measures how fast a remote file arrives with different numbers of parallel reads and keeps the
 * cheapest setting that is nearly as fast as the best. run() takes the trials one after another
 * and blocks its caller; in each, worker threads draw chunk numbers from one shared count and add
 * received bytes to another, while a watchdog thread enforces the time limit. best() then picks
 * from the results, save() writes the choice to the settings, and loadPlaySpeedTest() reads it
 * back.
 */
#include "playback/DropboxSpeedTest.h"

#include "foundation/Journal.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/Clock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

namespace sonark {

// With 10, 19 and 20 MB/s for 1, 4 and 8 connections the bar is 18, so 4 is chosen: 8 gains too
// little and 1 falls short.
std::optional<DropboxSpeedTest::Result> DropboxSpeedTest::best(const std::vector<Result>& results) {
    if (results.empty()) return std::nullopt;
    double top = 0;
    for (const Result& r : results) top = std::max(top, r.mbps);
    if (!(top > 0)) return std::nullopt;
    std::optional<Result> chosen;
    for (const Result& r : results) {
        if (!(r.mbps >= 0.9 * top)) continue;
        if (!chosen || r.conns < chosen->conns) chosen = r;
    }
    return chosen;
}

// loadPlaySpeedTest() takes the date as the sign that a test is stored, so it is written after the
// values it vouches for.
void DropboxSpeedTest::save(SettingsStore& settings, int lanes, double mbps, double now) {
    settings.set(QString::fromLatin1(lanesKey), qint64(lanes));
    settings.set(QString::fromLatin1(rateKey), mbps);
    settings.set(QString::fromLatin1(testedAtKey), now);
}

namespace {

// A count shared by the workers of one trial, each change under its lock.
class SpeedCounted {
public:
    // Returns the count before raising it, so each index goes to one worker only. The count may
    // run past the last chunk, as every worker that finds none left has drawn once more.
    qint64 takeNext() {
        std::lock_guard guard(lock_);
        return n_++;
    }
    void add(qint64 amount) {
        std::lock_guard guard(lock_);
        n_ += amount;
    }
    qint64 value() const {
        std::lock_guard guard(lock_);
        return n_;
    }

private:
    mutable std::mutex lock_;
    qint64 n_ = 0;
};

// The trial's workers read the chunks in turn until none is left or the trial
// is stopped.
void speedWorker(int lane, ByteSource& reader, const std::vector<ByteRange>& chunks, SpeedCounted& next,
                 SpeedCounted& bytes, std::stop_token stop) {
    const TaskLocal<int>::Binding laneBinding(playLane, std::make_shared<const int>(lane));
    while (!stop.stop_requested()) {
        const qint64 index = next.takeNext();
        if (index >= qint64(chunks.size())) return;
        try {
            const PlaybackTrafficBinding playback(true);
            // Bytes count only once read() returns; a read that throws adds nothing.
            bytes.add(reader.read(chunks[std::size_t(index)], stop).size());
        } catch (...) {
            // A failed chunk only lowers the trial's count (the reader
            // journals the request that went wrong).
        }
    }
}

}  // namespace

// For a start of 0, 4 chunks and a length of 2,500,000 this gives two full chunks and one of
// 402,848 bytes; the fourth would start past the end and is left out.
std::vector<ByteRange> DropboxSpeedTest::chunksOf(qint64 start, int chunks, qint64 length) {
    std::vector<ByteRange> out;
    for (int i = 0; i < chunks; ++i) {
        const qint64 at = start + i * chunkBytes;
        if (at >= length) continue;
        out.push_back({at, std::min(chunkBytes, length - at)});
    }
    return out;
}

std::vector<DropboxSpeedTest::Result> DropboxSpeedTest::run(const PlayBytesMaker& makeReader, const QUrl& url,
                                                            qint64 length, SettingsStore& settings,
                                                            std::stop_token stop) {
    std::vector<Result> results;
    std::shared_ptr<ByteSource> reader;
    try {
        reader = makeReader(url, length);
    } catch (...) {
        return results;
    }
    if (!reader) return results;
    const std::shared_ptr<Clock> clock = Clock::shared();
    const qint64 quarter = std::max<qint64>(length, 0) / 4;
    qint64 start = quarter;
    for (const Trial& trial : trials) {
        const std::vector<ByteRange> chunks = chunksOf(start, trial.chunks, length);
        const qint64 end = start + trial.chunks * chunkBytes;
        // The next trial reads on where this one ends, or starts again at the quarter when less
        // than a full chunk would follow. In a 16 MiB file the trials start at 4, 8 and again 4
        // MiB.
        start = length >= end + chunkBytes ? end : quarter;
        if (chunks.empty()) continue;
        if (stop.stop_requested()) break;

        const double began = clock->awake();
        SpeedCounted next;
        SpeedCounted bytes;
        std::stop_source trialStop;
        // Passes the caller's stop on to this trial; if it was already requested, the callback
        // runs right here.
        std::stop_callback followCaller(stop, [&trialStop] { trialStop.request_stop(); });
        std::stop_source watchdogStop;
        std::thread watchdog([clock, &trialStop, token = watchdogStop.get_token()] {
            if (clock->sleep(trialLimit, token)) trialStop.request_stop();
        });
        {
            const int workers = std::min<int>(trial.conns, int(chunks.size()));
            // The end of this block joins the workers, so the byte count is final when read below.
            // They watch trialStop, not the jthreads' own stop sources, so the join lets them
            // finish their chunks.
            std::vector<std::jthread> running;
            running.reserve(std::size_t(workers));
            for (int w = 0; w < workers; ++w)
                running.emplace_back([w, &reader, &chunks, &next, &bytes, token = trialStop.get_token()] {
                    speedWorker(w, *reader, chunks, next, bytes, token);
                });
        }
        // Wakes the watchdog early, so a quick trial need not wait out the limit. It must be
        // joined before trialStop, which it holds by reference, goes out of scope.
        watchdogStop.request_stop();
        watchdog.join();

        Result result;
        result.conns = trial.conns;
        result.seconds = std::max(clock->awake() - began, 0.001);
        result.bytes = bytes.value();
        result.mbps = double(result.bytes) / result.seconds / 1'000'000;
        results.push_back(result);
        journal(QStringLiteral("dropbox.speedtest"), {{QStringLiteral("conns"), result.conns},
                                                      {QStringLiteral("MBps"), result.mbps},
                                                      {QStringLiteral("bytes"), result.bytes},
                                                      {QStringLiteral("ms"), qint64(std::floor(result.seconds * 1000))}});
    }
    // When no trial received a byte nothing is saved, and an earlier outcome stays stored.
    if (const std::optional<Result> chosen = best(results)) {
        save(settings, chosen->conns, chosen->mbps, clock->wall());
        journal(QStringLiteral("dropbox.speedtest"),
                {{QStringLiteral("best"), chosen->conns}, {QStringLiteral("MBps"), chosen->mbps}});
    }
    return results;
}

std::optional<PlaySpeedTest> loadPlaySpeedTest(const SettingsStore& settings) {
    const std::optional<SettingValue> at = settings.value(QString::fromLatin1(DropboxSpeedTest::testedAtKey));
    if (!at) return std::nullopt;
    double seconds = 0;
    if (const double* d = std::get_if<double>(&*at))
        seconds = *d;
    else if (const qint64* i = std::get_if<qint64>(&*at))
        seconds = double(*i);
    else
        return std::nullopt;  // a text or flag is no date
    PlaySpeedTest test;
    const qint64 lanes = settings.integer(QString::fromLatin1(DropboxSpeedTest::lanesKey), 0);
    // Clamped before narrowing, so a stored value outside the range of int cannot wrap; a negative
    // one reads as 0.
    test.lanes = int(std::clamp<qint64>(lanes, 0, std::numeric_limits<int>::max()));
    test.mbps = settings.doubleValue(QString::fromLatin1(DropboxSpeedTest::rateKey), 0);
    test.at = seconds;
    return test;
}

}  // namespace sonark
