#include "recognition/WindowReader.h"

#include "foundation/concurrency/CallLatch.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/SleepAwake.h"
#include "foundation/concurrency/Threads.h"
#include "foundation/concurrency/TimeoutError.h"
#include "foundation/concurrency/WithTimeout.h"
#include "media/Audio.h"
#include "recognition/WindowCutter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace sonark::WindowReader {

namespace {

// The default limit: a fixed allowance for opening and setting up, plus the
// seconds to read, of which at least 30 count.
constexpr double kLimitBase = 45;
constexpr double kLimitLeast = 30;
// A file's size estimates its length at this many bytes a second (16 Mbit/s,
// a high camera bit rate) when the length did not load.
constexpr double kBytesPerSecond = 2000000;
// A read that failed after this share of the expected samples keeps them:
// the end of a damaged file rarely matters to matching, an early break does.
constexpr double kKeptShare = 0.9;

// The outcome of one read: claimed by the first of the decode, the watchdog
// (the caller) and the hub.
struct ReadCall : sonark::detail::CallLatch {
    std::optional<Output> value;
    // The stop flag: the only way the watchdog and the hub reach the decode;
    // it also interrupts the decoder's blocking file reads.
    std::stop_source stop;
};

float rootMeanSquare(std::span<const float> block) {
    double sum = 0;
    for (float s : block) sum += double(s) * double(s);
    return static_cast<float>(std::sqrt(sum / static_cast<double>(block.size())));
}

bool keepsFailedRead(AssetReader::Status status, const MediaError* error, double expectedSeconds,
                     std::int64_t samples) {
    // A passing cause is never kept, so the scan tries the video again. A
    // network cause is kept here, unlike in the whole-track decode: a video
    // read from a share that broke near its end still has its windows.
    if (Audio::hasPassingCode(error)) return false;
    return status == AssetReader::Status::failed && expectedSeconds > 0 &&
           static_cast<double>(samples) >= expectedSeconds * kKeptShare * static_cast<double>(WindowCutter::rate);
}

}  // namespace

double defaultLimit(std::optional<double> maxSeconds, std::int64_t size, double assetSeconds) {
    double seconds;
    if (assetSeconds > 0) {
        seconds = maxSeconds && assetSeconds > *maxSeconds ? *maxSeconds : assetSeconds;
    } else {
        const double most = maxSeconds ? *maxSeconds : std::numeric_limits<double>::infinity();
        seconds = std::min(most, static_cast<double>(std::max<std::int64_t>(size, 0)) / kBytesPerSecond);
    }
    return kLimitBase + std::max(kLimitLeast, seconds);
}

Output decodeWindows(Asset& asset, std::optional<double> maxSeconds, std::stop_token stop, const Meter& meter,
                     double expectedSeconds, double assetSeconds) {
    std::unique_ptr<AssetReader> reader = asset.makeReader(maxSeconds, stop);
    if (stop.stop_requested()) throw Failure::cancelled();
    if (!reader->start()) {
        if (const MediaError* error = reader->error()) throw *error;
        throw Failure::unreadable("start");
    }

    WindowCutter cutter(expectedSeconds);
    for (;;) {
        if (stop.stop_requested()) {
            reader->cancel();
            throw Failure::cancelled();
        }
        const std::span<const float> block = reader->next();
        if (block.empty()) break;
        cutter.append(block);
        if (meter) meter(rootMeanSquare(block));
    }
    if (stop.stop_requested()) throw Failure::cancelled();

    const AssetReader::Status status = reader->status();
    if (status != AssetReader::Status::completed) {
        const MediaError* error = reader->error();
        if (!keepsFailedRead(status, error, expectedSeconds, cutter.total())) {
            if (error) throw *error;
            throw Failure::unreadable("status " + std::to_string(static_cast<int>(status)));
        }
    }
    return cutter.finish(assetSeconds);
}

Output read(std::shared_ptr<Asset> asset, ReadOptions options) {
    const std::shared_ptr<CancelHub> cancel = options.cancel;

    // 1. The audio track: no hub here, a hub that fired is noticed once the
    //    load is over.
    bool hasAudio = false;
    try {
        hasAudio = withTimeout(trackLoadLimit, [asset](std::stop_token stop) { return asset->loadAudioTrack(stop); });
    } catch (const TimeoutError&) {
        throw Failure::tooSlow(trackLoadLimit);
    } catch (...) {
        if (cancel && cancel->isCancelled()) throw Failure::cancelled();
        throw;
    }
    if (!hasAudio) throw Failure::noSound();

    // 2. The length: any failure, the time limit included, only loses it.
    double loaded = 0;
    try {
        loaded = withTimeout(lengthLoadLimit, [asset](std::stop_token stop) { return asset->loadSeconds(stop); });
    } catch (...) {
        loaded = 0;
    }

    // 3, 4. Expected length and the overall limit.
    const double assetSeconds = std::isfinite(loaded) && loaded >= 0 ? loaded : 0;
    const double expected = options.maxSeconds ? std::min(assetSeconds, *options.maxSeconds) : assetSeconds;
    const double limit = options.deadline ? *options.deadline : defaultLimit(options.maxSeconds, options.size, assetSeconds);

    // 5. A read slot; the hub ends the wait.
    const std::shared_ptr<Slots> readSlots = options.readSlots ? options.readSlots : Slots::shared();
    if (!readSlots->acquire(cancel, options.first)) throw Failure::cancelled();

    // 6. From here a slot is held; the decode gives it back when it ends,
    //    whoever decided the read.
    auto call = std::make_shared<ReadCall>();
    const auto clock = Clock::shared();

    const QUuid token = QUuid::createUuid();
    bool registered = false;
    if (cancel) {
        auto onCancel = [call] {
            if (call->claim()) {
                call->stop.request_stop();
                call->finish(std::make_exception_ptr(Failure::cancelled()));
            }
        };
        if (cancel->add(token, onCancel))
            onCancel();  // fired before: decided at once, the decode still gives the slot back
        else
            registered = true;
    }

    ReadThreads::shared().enqueue([call, asset, readSlots, cancel, token, registered, maxSeconds = options.maxSeconds,
                                   meter = std::move(options.meter), expected, assetSeconds] {
        // The error is handed over after its handler ends (see withTimeout).
        std::exception_ptr failure;
        std::optional<Output> output;
        try {
            output = decodeWindows(*asset, maxSeconds, call->stop.get_token(), meter, expected, assetSeconds);
        } catch (...) {
            failure = std::current_exception();
        }
        // The slot goes back before the answer does, so a caller that reads
        // again at once finds it free.
        readSlots->release();
        if (call->claim()) {
            if (failure) {
                call->finish(std::move(failure));
            } else {
                call->value = std::move(*output);
                call->finish();
            }
        }
        // Otherwise a late answer or error is dropped.
        if (registered) cancel->remove(token);
    });

    // The watchdog runs on the caller's thread: it waits the limit unless the
    // call is decided first.
    const bool elapsed = waitAwake(limit, call->timerStop(), *clock);
    if (elapsed && call->claim()) {
        call->stop.request_stop();
        call->finish(std::make_exception_ptr(Failure::tooSlow(limit)));
    }
    if (std::exception_ptr error = call->awaitFinish()) std::rethrow_exception(error);
    return std::move(*call->value);
}

}  // namespace sonark::WindowReader
