#pragma once

#include <QtGlobal>

#include <memory>
#include <optional>

namespace sonark {

class Traffic;

// What the scan reads of the shared remote traffic: the link pool's rates and
// links, the request window's width, counts and requests in flight, and the
// playback traffic hold. Read-only; each reading takes its owner's own lock
// and releases it before returning, so no two of those locks are ever held
// together. A caller may hold the progress tracker's lock around a reading,
// never the reverse; the snapshot reads them all before it takes that lock.
//
// none() is the unavailable traffic: zeros, no size override and no hold
// (window 0, links 1); remote reading installs the real one as program(). The figures beyond the
// window's counts default to those answers, so a fake names only what it is
// about.
class RemoteTraffic {
public:
    // Running totals of the shared request window.
    struct Counts {
        qint64 answered = 0;
        qint64 refused = 0;
        qint64 timeouts = 0;

        bool operator==(const Counts&) const = default;
    };
    // The link pool's traffic over a span of recent seconds.
    struct Rates {
        double requestsPerSecond = 0;
        double bytesPerSecond = 0;

        bool operator==(const Rates&) const = default;
    };

    // The most links the pool suggests from the request window.
    static constexpr qint64 mostLinks = 12;

    virtual ~RemoteTraffic() = default;

    // The request window.
    virtual Counts windowCounts() const = 0;
    // The governor's current window (range requests allowed at once).
    virtual double windowWidth() const { return 0; }
    // Range requests in flight now.
    virtual qint64 windowInFlight() const { return 0; }

    // The link pool: rates over the last `seconds` (10 and 60 are kept).
    virtual Rates poolRates(double seconds) const {
        (void)seconds;
        return {};
    }
    // The user's pool size, when set.
    virtual std::optional<qint64> poolSizeOverride() const { return std::nullopt; }
    // Links held by fetches now.
    virtual qint64 heldLinks() const { return 0; }
    // The pool's per-link figure (range requests a link carries per video).
    virtual double perLink() const { return 0; }

    // The playback traffic hold: wall-clock seconds until which remote
    // fetches wait for a clip being played; none when no hold was set.
    virtual std::optional<double> holdUntil() const { return std::nullopt; }

    // The pool size the request window suggests: a quarter of its width
    // raised to a whole number, 1...12 (a width that is no number gives 1).
    static qint64 suggestedLinks(double width);
    // The link count: the size override when set, else the suggested size.
    qint64 links() const;

    // The port while no remote reading exists.
    static std::shared_ptr<RemoteTraffic> none();
    // The program's traffic: the one remote reading installed at start, else
    // none(). The model hands it to each scan's progress.
    static std::shared_ptr<RemoteTraffic> program();
    static void setProgram(std::shared_ptr<RemoteTraffic> traffic);

    // The playback hold as the wall time its remaining seconds reach (the
    // hold runs on the steady clock, the snapshot compares wall times).
    static std::optional<double> wallHoldUntil(const Traffic& traffic);
};

}  // namespace sonark
