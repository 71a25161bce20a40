/*
 * Puts each read that names at least one range behind a slot of the request window. Both public
 * entry points lead to the private read, which waits for the slot, tells the watch, runs the
 * request and gives the slot back with the answer time, or with none when the request threw. A
 * ScanBytes link reports bytes, refusals and silence through hooks while it fetches; another
 * source is timed from outside.
 */
#include "dropbox/WindowedBytes.h"

#include "dropbox/ScanBytes.h"
#include "foundation/concurrency/CurrentStop.h"

namespace sonark::dropbox {

WindowedBytes::WindowedBytes(std::shared_ptr<ByteSource> link, RequestWindow::Kind kind, std::shared_ptr<Watch> watch)
    : WindowedBytes(std::move(link), kind, std::move(watch), Parts{}) {}

WindowedBytes::WindowedBytes(std::shared_ptr<ByteSource> link, RequestWindow::Kind kind, std::shared_ptr<Watch> watch,
                             Parts parts)
    : link_(std::move(link)), kind_(kind), watch_(std::move(watch)), parts_(std::move(parts)) {}

QByteArray WindowedBytes::read(ByteRange range, std::stop_token stop) {
    return std::move(read(std::vector<ByteRange>{range}, true, std::move(stop)).front());
}

std::vector<QByteArray> WindowedBytes::readRanges(const std::vector<ByteRange>& ranges, std::stop_token stop) {
    // Nothing to ask: no slot either.
    if (ranges.empty()) return {};
    return read(ranges, false, std::move(stop));
}

std::vector<QByteArray> WindowedBytes::read(const std::vector<ByteRange>& ranges, bool single, std::stop_token stop) {
    stop = stopOrCurrent(std::move(stop));
    RequestWindow& window = parts_.window ? *parts_.window : RequestWindow::shared();
    DropboxPool& pool = parts_.pool ? *parts_.pool : DropboxPool::shared();
    const std::shared_ptr<Clock> clock = parts_.clock ? parts_.clock : Clock::shared();
    // Comes before the watch is told and the start time is taken, so waiting for a slot counts
    // neither as a read in flight nor as answer time.
    window.acquire(kind_, stop);
    if (watch_) watch_->started(clock->awake());
    // The watch counts the read in flight until it ends, however it ends.
    struct Flight {
        Watch* watch;
        ~Flight() {
            if (watch) watch->ended();
        }
    } flight{watch_.get()};
    const double start = clock->awake();
    std::vector<QByteArray> out;
    double ms;
    try {
        if (auto* scan = dynamic_cast<ScanBytes*>(link_.get())) {
            std::vector<RemoteAudio::Range> asked;
            asked.reserve(ranges.size());
            // Offset and length become start and end: offset 100 with length 50 is asked as 100 to
            // 150, the end being one past the last byte.
            for (const ByteRange& range : ranges) asked.push_back({range.offset, range.offset + range.length});
            ScanBytes::Hooks hooks;
            hooks.onBytes = [&](std::int64_t bytes) {
                if (watch_) watch_->received(bytes, clock->awake());
                if (bytes > 0) pool.noteReceived(bytes);
            };
            hooks.onRefused = [&](std::optional<double> retryAfter) { window.refused(retryAfter, false); };
            hooks.onSilent = [&] { window.timedOut(); };
            ScanBytes::Fetched fetched = scan->fetch(asked, hooks, stop);
            out = std::move(fetched.data);
            ms = fetched.waitMs;
        } else {
            if (single)
                out.push_back(link_->read(ranges.front(), stop));
            else
                out = link_->readRanges(ranges, stop);
            // Without hooks the first byte cannot be seen, so the whole read counts as answer
            // time, turned from seconds into milliseconds.
            ms = (clock->awake() - start) * 1000;
        }
    } catch (...) {
        window.finish(kind_, std::nullopt);
        throw;
    }
    window.finish(kind_, ms);
    return out;
}

}  // namespace sonark::dropbox
