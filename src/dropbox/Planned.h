#pragma once

// The plan stage of a remote sound read: the temporary link, the plan of the
// movie's sound (from the plan cache or from the movie's head and index), the
// byte ranges chosen and how they go out in requests; then what the fetch
// asks of it: its share of the link pool, its time allowance, its
// parallelism, its byte source, its traffic, and a fresh link when the old
// one expired.

#include "core/FetchContext.h"
#include "dropbox/DropboxPool.h"
#include "dropbox/RequestWindow.h"
#include "dropbox/ScanBytes.h"
#include "dropbox/Watch.h"
#include "dropbox/remote/DropboxAudio.h"
#include "dropbox/remote/DropboxPlans.h"
#include "footage/DropboxPorts.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/Clock.h"
#include "platform/http/ScanSession.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark::WholeSpan {
class Reads;
}

namespace sonark::dropbox {

// What a planned read consults; empty members take the program's own.
struct PlannedParts {
    std::shared_ptr<Clock> clock;            // default: the kit's clock of the moment
    RequestWindow* window = nullptr;         // default: the shared window
    DropboxPool* pool = nullptr;             // default: the shared link pool
    SettingsStore* settings = nullptr;       // default: the shared settings (tunables)
    ScanSession::Pool* sessions = nullptr;   // default: the shared sessions
    LinkTraffic* traffic = nullptr;          // default: the installed link side's counts
    Watch::Ticker* ticker = nullptr;         // default: the program's ticker
    WholeSpan::Reads* whole = nullptr;       // default: the shared whole-read allowance
    // The multi-range support check; default: the program's shared one.
    std::function<void(const QUrl& url, qint64 length, std::stop_token stop)> checkMultiRange;
};

// What one read planned, and the link it reads through.
//
// Threads: made on the reading thread; afterwards only the link and the
// traffic marks change, under `lock_`. A reader's counters are read under the
// reader's own lock, one at a time, while `lock_` is held (lock order: this
// lock, then the reader's).
class Planned {
public:
    // Requests sent and bytes received.
    struct Traffic {
        qint64 asked = 0;
        qint64 received = 0;
        bool operator==(const Traffic&) const = default;
    };

    using Parts = PlannedParts;

    // What is fixed once the plan is made.
    struct Facts {
        QString target;   // a Dropbox path, or a shared-link video id "l:" + source + ":" + key
        QString version;  // the revision the read asked for, or empty
        QString key;      // the plan key
        DropboxPlans::Plan prepared;
        qint64 length = 0;
        std::vector<RemoteAudio::Range> ranges;
        std::vector<std::vector<std::size_t>> batches;
        bool multi = false;
        Strategy strategy = Strategy::single;
        qint64 planRequests = 0;
        qint64 planBytes = 0;
        bool planCached = false;
        qint64 linkMs = 0;
        qint64 planMs = 0;
        bool sliver = false;
        std::optional<qint64> rangeRequests;
        double started = 0;  // wall time, seconds since 1970
    };

    // The largest sound a plan takes, and the size the movies' folder is
    // trimmed to before each plan.
    static constexpr std::int64_t soundCap = 536'870'912;
    // The pool share of one request: at most this much of one request.
    static constexpr std::int64_t requestBytes = 4'194'304;

    // Plans the read of `target` (`size`: the length the caller knows, used
    // when the link reports none). Throws Dropbox::Failure linkPausedToday
    // for a shared-link video whose link reached today's ceiling (before any
    // request), the link's and the plan's failures, TimeoutError from the
    // planning watch, RemoteAudio::Failure tooInterleaved (or a link's
    // Placeholder) when no range choice is possible, CancellationError when
    // `stop` (else the thread's current stop) is requested. A failed fresh
    // plan of a shared-link video still counts its traffic.
    static std::shared_ptr<Planned> make(const QString& target, qint64 size, const QString& version,
                                         Dropbox& dropbox, const FetchContext* context, std::stop_token stop = {},
                                         Parts parts = {});

    // `told`: the reader's traffic already counted (the plan's own).
    Planned(Facts facts, Dropbox& dropbox, std::shared_ptr<ScanBytes> link, Traffic told, Parts parts = {});

    const Facts& facts() const { return facts_; }
    bool isLink() const;

    // What a `single` read asks of the link pool: 6 requests' worth of the
    // longest range (or batch of them, 4 MiB at most), all the ranges, and
    // twice the sound.
    qint64 poolBytes() const;
    // The fetch's expected duration in seconds.
    double estimatedSeconds() const;
    // Requests the fetch keeps in flight at once.
    int inflight() const;
    // The windowed byte source of the fetch over the current link.
    std::shared_ptr<ByteSource> source(std::shared_ptr<Watch> watch) const;
    // Requests and bytes since the last call (or since the plan was made).
    Traffic untoldTraffic();
    // Requests and bytes of every reader the plan used, earlier ones included.
    Traffic totalTraffic() const;
    // A reader over a fresh temporary link. Throws RemoteAudio::Failure
    // sizeChanged, after dropping the read's partial file, when the file now
    // has another size; the link's failures go on.
    void renewLink(std::stop_token stop = {});
    // Swaps in another reader; the old one's traffic stays in the totals.
    void useLink(std::shared_ptr<ScanBytes> link);
    std::shared_ptr<ScanBytes> link() const;

private:
    std::shared_ptr<Clock> clock() const;
    RequestWindow& window() const;
    DropboxPool& pool() const;
    SettingsStore& settings() const;

    const Facts facts_;
    Dropbox& dropbox_;
    const Parts parts_;

    mutable std::mutex lock_;
    std::shared_ptr<ScanBytes> link_;
    Traffic earlier_;
    Traffic told_;
};

// The bodies received so far for one fetch, by index into the plan's ranges.
// Bodies arrive from concurrent requests: one lock guards them.
class Pieces {
public:
    // Starts with the bodies taken over from a partial file.
    explicit Pieces(DropboxPlans::Bodies bodies = {});

    void add(std::size_t index, QByteArray body);
    DropboxPlans::Bodies bodies() const;
    // The bytes that were present when the fetch began.
    qint64 resumedBytes() const { return resumed_; }
    // The bytes of every body now.
    qint64 totalBytes() const;

private:
    mutable std::mutex lock_;
    DropboxPlans::Bodies bodies_;
    const qint64 resumed_;
};

// The pause before retry n of a planned read's reader: 2^(n−1) s.
double plannedRetryDelay(int retry);

}  // namespace sonark::dropbox
