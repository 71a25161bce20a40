#pragma once

// A video that lies only in Dropbox, played from blocks fetched by byte
// ranges around the playhead. The player's byte input asks the stream for
// byte ranges (LoadingRequest); the stream answers them from the file's
// first bytes (the head), its index (the "moov" box), both fetched at open,
// and blocks: fixed-size slices of the file fetched while the clip plays.
//
// Every field lives on the stream's own SerialQueue; the planner (plan) runs
// there on every event (a request, a landing, a control, its re-check timer)
// and decides which blocks the stream wants: a window of movie times around
// the playhead and a pending seek, turned into byte ranges by the movie index
// and then into block numbers. The exceptions are the three hand-over flags
// (under handLock) and the first failure (under failureLock), which the
// player reads from its own thread; both locks are leaves.
//
// Times are the kit clock's awake time, so a calendar change never ages a
// seek or turns a waiting request into a far read.

#include "core/RemoteAudioRange.h"
#include "dropbox/stream/LoadingRequest.h"
#include "foundation/concurrency/SerialQueue.h"
#include "media/movie/MovieIndex.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <stop_token>
#include <variant>
#include <vector>

namespace sonark {

struct PlaySources;  // footage/DropboxPorts.h
class SettingsStore;

class DropboxStream : public std::enable_shared_from_this<DropboxStream> {
public:
    using Range = RemoteAudio::Range;
    using Request = std::shared_ptr<LoadingRequest>;

    enum class Mode {
        filling,  // the player plays or wants to: the whole window is fetched
        paused,   // 1 s in front of the playhead, and what requests need
    };

    // What opening the stream found out; the stream never changes it.
    struct Opened {
        std::int64_t length = 0;    // the file's bytes
        QString name;               // the video's name in Dropbox
        std::int64_t blockSize = 1'048'576;
        double seconds = 0;         // the movie's length; 0 when unknown
        QByteArray head;            // bytes 0 ..< head.size()
        QByteArray moov;            // the whole "moov" box
        Range moovRange;            // its file offsets
        std::int64_t moovHeader = 8;
        std::vector<Range> media;   // every top-level "mdat", in file order
        double playhead = 0;
        int lanes = 3;
        std::int64_t bytes = 0;     // received by the open
        std::int64_t requests = 0;  // reads of the open
    };

    // One ranged read the stream starts: its blocks (ascending), the bytes
    // from ..< to, whether it fetches whole blocks, and its serial, lane
    // (0 to 7) and link index.
    struct Fetch {
        std::vector<std::int64_t> group;
        std::int64_t from = 0;
        std::int64_t to = 0;
        bool whole = true;
        int serial = 0;
        int lane = 0;
        int link = 0;
    };

    // How fetches run: a task off the stream's queue that reads the bytes
    // and hands them back through landed(), a stopped one too (its lane is
    // freed there). `stop` is requested when the stream no longer wants the
    // fetch. The program's is StreamFetcher, over the play sources.
    class Fetcher {
    public:
        virtual ~Fetcher() = default;
        virtual int links() = 0;  // the readers the fetches rotate over
        virtual void start(std::weak_ptr<DropboxStream> stream, const Fetch& fetch, std::stop_token stop) = 0;
        // Asks, off the stream's queue, for one more reader to rotate over;
        // `after` runs once the asking ended, whatever came of it. Without a
        // way to add readers, `after` runs at once.
        virtual void grow(std::function<void()> after) { after(); }
    };

    // The outcome of a fetch: its bytes or its failure.
    using Outcome = std::variant<QByteArray, std::exception_ptr>;

    static std::shared_ptr<DropboxStream> make(Opened opened, std::shared_ptr<Fetcher> fetcher);
    // Fetches through `sources` on the "dropbox-play" threads (StreamFetcher.h).
    static std::shared_ptr<DropboxStream> make(Opened opened, std::shared_ptr<PlaySources> sources);

    // Opens the stream of the video behind `sources`, to play from `at`
    // seconds: reads its head, the headers of its top-level boxes and its
    // index (nothing of its media), checks that the index reads around `at`,
    // and makes the stream over those sources. Every read goes through the
    // sources on link 0, marked as playback. `settings` (none: the shared
    // store) holds the lanes the speed test found. Throws
    // DropboxMoment::Failure (notMovie, fragmented, unsupported "too many
    // boxes", "truncated box", "index N MB", the index reader's reasons),
    // RemoteAudio::Failure (corrupt "box T size", truncated) and the reads'
    // failures; a failed open leaves nothing behind.
    static std::shared_ptr<DropboxStream> open(std::shared_ptr<PlaySources> sources, const QString& name, double at,
                                               std::stop_token stop = {}, SettingsStore* settings = nullptr);
    // The reading half of open(): what the stream would be made of.
    static Opened readOpening(PlaySources& sources, const QString& name, double at, std::stop_token stop,
                              SettingsStore* settings = nullptr);

    // What opening decides from what it read.
    // The seconds of the index checked for a start at `at`: max(at − 2, 0)
    // to at + 12 (a start that is not a number counts as 0).
    static std::pair<double, double> checkedSpan(double at);
    // Two seconds at the movie's average rate, held within 1 MiB to 4 MiB;
    // 1 MiB when the length in seconds is unknown.
    static std::int64_t blockSizeFor(std::int64_t length, double seconds);
    // The lanes stored by the speed test: 2 to 8; 3 when none is stored, it
    // is not above 0, or it is no integer.
    static int lanesFor(const SettingsStore& settings);
    ~DropboxStream();
    DropboxStream(const DropboxStream&) = delete;
    DropboxStream& operator=(const DropboxStream&) = delete;

    // Fixed at open; read from any thread.
    std::int64_t length() const { return length_; }
    std::int64_t blockSize() const { return blockSize_; }
    double seconds() const { return seconds_; }
    const QString& name() const { return name_; }
    SerialQueue& queue() const { return *queue_; }

    // --- From any thread -------------------------------------------------

    // The byte input asks for bytes: true when the stream takes the request
    // (it ends it now or later), false after close. Served at once when it
    // can be; waits for the queue.
    bool take(const Request& request);
    // The byte input gives a request up: it ends at once and leaves the
    // stream on its queue, without a planner run.
    void cancel(const Request& request);

    // A fetch ended; posted onto the queue (see land()).
    void landed(Fetch fetch, Outcome outcome, double elapsed);

    // The player's controls, run on the queue in call order.
    void setPlayhead(double seconds);
    void seek(double seconds);
    void followSeeks();
    void setMode(Mode mode);
    void extendAhead(double seconds);
    void close();

    // Finishes true once every block of the next `seconds` past the playhead
    // is held whole; false when `timeout` seconds pass first, a fetch fails
    // or the stream closes. Finished exactly once, from the stream's queue.
    // `answered`, when given, is called with the answer there too, as the
    // future finishes: a caller on another thread hands the answer over
    // itself, so no continuation of Qt's crosses threads.
    QFuture<bool> ready(double seconds, double timeout, std::function<void(bool)> answered = {});

    // What the stream fetched: bytes and reads, the open's included, and the
    // bytes per second over the time some fetch was under way (0 until it
    // measured 50 ms). Wait for the queue; never call them from a job of it.
    struct Stats {
        std::int64_t bytes = 0;
        std::int64_t requests = 0;
        double rate = 0;
    };
    Stats stats() const;
    struct LaneSettings {
        int lanes = 0;
        int perRequest = 0;
    };
    LaneSettings laneSettings() const;

    // Read by the player from its own thread.
    bool soonHere() const;
    bool aheadHere() const;
    bool seekPending() const;
    std::exception_ptr failure() const;

    // A copy of the planner's state (tests and diagnostics); waits for the
    // queue, never called on it.
    struct Held {
        std::int64_t start = 0;
        std::int64_t count = 0;
        std::int64_t used = 0;
        bool whole = false;
        QByteArray data;
        friend bool operator==(const Held&, const Held&) = default;
    };
    struct Snapshot {
        double playhead = 0;
        Mode mode = Mode::filling;
        double ahead = 0;
        double windowAt = 0;  // the playhead the window was computed for
        std::vector<Range> window;
        std::vector<std::int64_t> windowBlocks;
        std::optional<double> seekAt;
        bool seekFromReads = false;
        std::set<std::int64_t> seekSet;
        std::vector<Request> reads;
        std::vector<Request> arrived;
        std::vector<Request> farReads;
        std::map<std::int64_t, Held> blocks;
        std::int64_t keptBytes = 0;
        std::map<std::int64_t, int> inFlight;  // block → serial of its fetch
        std::map<int, int> active;             // serial → lane
        std::set<std::int64_t> failedBlocks;
        std::vector<std::int64_t> soonBlocks;
        std::vector<std::int64_t> aheadBlocks;
        bool closed = false;
        double busy = 0;
        int lanes = 0;
        int perRequest = 0;
        std::size_t waiters = 0;
        bool growingLinks = false;
        double lastTune = 0;
    };
    Snapshot snapshot() const;

    // --- On the queue only -----------------------------------------------

    void plan();
    void updateWindow();
    Range blockSpan(std::int64_t b) const;
    std::vector<std::int64_t> blockIndexes(const std::vector<Range>& ranges) const;
    bool isWhole(std::int64_t b) const;
    void trim();
    void noteBusy();

    // Serving: the working lists of one planner run.
    struct Direct {
        std::int64_t block = 0;
        std::int64_t from = 0;
        std::int64_t to = 0;
    };
    struct Far {
        Request request;
        std::int64_t offset = 0;
        double arrival = 0;
    };
    struct Work {
        std::vector<std::int64_t> wanted;
        std::vector<Direct> direct;
        std::vector<Far> far;
        std::optional<double> wake;
    };
    bool takeOnQueue(const Request& request);
    void cancelOnQueue(const Request& request);
    bool serve(const Request& request, double now, Work& work);
    bool isFar(const LoadingRequest& request) const;
    bool isWanted(std::int64_t b) const;

    // Fetching: which bytes, and the stream's bookkeeping of a fetch.
    void fetchBlock(std::int64_t b);
    Range fetchSpan(std::int64_t b) const;
    void startFetch(std::vector<std::int64_t> group, std::int64_t from, std::int64_t to, bool whole);
    void land(const Fetch& fetch, const Outcome& outcome, double elapsed);
    void touch(std::int64_t b);

    // Throughput: after a landing, one step up of lanes (to 8), then of
    // blocks per fetch (2, then 4), while the window starves and the lanes
    // bring less than the movie needs; at most one step per 2 s.
    void tune();
    void growLinks();
    // One wait of ready(): answered once, by its blocks, a failure, close
    // or its timer, whichever comes first.
    struct ReadyWait;
    void checkReady(double seconds, const std::shared_ptr<ReadyWait>& wait);

    // Blocks past this many bytes are evicted, least recently used first,
    // outside the window only.
    static constexpr std::int64_t kKeptCap = 134'217'728;

private:
    DropboxStream(Opened opened, std::shared_ptr<Fetcher> fetcher);

    struct Block {
        std::int64_t start = 0;
        QByteArray data;
        std::int64_t used = 0;
        bool whole = false;
    };
    struct Waiter {
        std::set<std::int64_t> blocks;
        std::function<void(bool)> done;
        // Whether the wait was answered already (its time ran out): such a
        // waiter is dropped at the next plan instead of being kept, with the
        // caller's continuation, for as long as the stream stalls.
        std::function<bool()> answered;
    };
    struct Landed {
        double t = 0;
        std::int64_t bytes = 0;
        double seconds = 0;
    };

    std::vector<Range> rangesOf(double from, double to) const;
    double timeOfOffset(std::int64_t offset);
    void forget(const Request& request);
    bool heldWhole(const std::vector<std::int64_t>& blocks) const;
    std::int64_t headCount() const { return head_.size(); }
    bool inMoov(std::int64_t offset) const { return offset >= moovRange_.lower && offset < moovRange_.upper; }
    bool inOneMedia(const Range& span) const;
    void setFailure(std::exception_ptr error);
    void answerWaiters(bool value);

    // Fixed at open.
    const std::int64_t length_;
    const QString name_;
    const std::int64_t blockSize_;
    const double seconds_;
    const QByteArray head_;
    const QByteArray moov_;
    const Range moovRange_;
    const std::int64_t moovHeader_;
    const std::vector<Range> media_;
    const std::shared_ptr<Fetcher> fetcher_;

    // The queue's alone.
    double playhead_ = 0;
    Mode mode_ = Mode::filling;
    double ahead_ = 12.0;
    std::vector<Range> window_;
    std::vector<std::int64_t> windowBlocks_;
    double windowAt_;
    double windowAhead_ = 0;
    Mode windowMode_ = Mode::paused;
    std::optional<double> windowSeek_;
    std::set<std::int64_t> windowSet_;
    std::optional<double> seekAt_;
    bool seekFromReads_ = false;
    double seekWanted_;
    std::set<std::int64_t> seekSet_;
    std::map<Request, double> arrived_;
    std::set<Request> farReads_;
    bool followsSeeks_ = false;
    bool rechecking_ = false;
    std::optional<MovieIndex::ChunkTimes> chunkTimes_;
    bool chunkTimesTried_ = false;
    std::map<std::int64_t, Block> blocks_;
    std::int64_t keptBytes_ = 0;
    std::int64_t useCounter_ = 0;
    std::map<std::int64_t, std::stop_source> inFlight_;
    std::map<std::int64_t, int> inFlightSerial_;
    int serial_ = 0;
    std::map<std::int64_t, std::exception_ptr> failedBlocks_;
    std::vector<Request> reads_;
    std::vector<Waiter> waiters_;
    bool closed_ = false;
    std::vector<std::int64_t> soonBlocks_;
    std::vector<std::int64_t> aheadBlocks_;
    std::int64_t bytes_ = 0;
    std::int64_t requests_ = 0;
    int nextLink_ = 0;
    int lanes_ = 3;
    int perRequest_ = 1;
    std::map<int, int> active_;
    std::vector<Landed> recent_;
    double lastTune_;
    bool growingLinks_ = false;
    std::optional<double> busySince_;
    double busy_ = 0;

    // Read by the player's thread.
    mutable std::mutex handLock_;
    bool soonHere_ = true;
    bool aheadHere_ = false;
    bool seekPending_ = false;
    mutable std::mutex failureLock_;
    std::exception_ptr failure_;

    // Last, so that it goes first: no job runs while the fields go.
    const std::unique_ptr<SerialQueue> queue_;
};

}  // namespace sonark
