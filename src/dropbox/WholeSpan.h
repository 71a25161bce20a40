#pragma once

// Whole-video reads: a video whose sound is woven too finely into its picture
// is read in a few large pieces and its sound chunks cut out as they arrive.
// Reads bounds them: a daily allowance in gigabytes, the videos the user
// approved for a whole read, no whole reads over a metered connection, two
// at a time, a memory of how fast recent whole reads ran and of the videos
// whose whole read was too slow, and the totals shown to the user. Cutter
// cuts the chunks out of one read's pieces.
//
// Settings (all in the settings store):
//   "dropbox.wholeSpanGBPerDay"  integer  the allowance in GB (10^9 bytes)
//   "dropbox.wholeSpan"          bool     an older on/off switch; only read
//   "dropbox.wholeSpanOnce"      text     the approved ids, a JSON array of
//                                         texts, sorted; only ever grows
//   "dropbox.wholeSpanDay"       text     the day the day count belongs to
//   "dropbox.wholeSpanDayBytes"  integer  bytes read whole on that day
//   "dropbox.wholeSpanBytes"     integer  bytes read whole in all
//   "dropbox.wholeSpanFiles"     integer  whole reads in all

#include "core/WholeSpan.h"
#include "foundation/SettingsStore.h"
#include "foundation/concurrency/Clock.h"
#include "media/movie/SoundMovie.h"
#include "media/movie/SoundPlan.h"
#include "platform/NetworkPath.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace sonark {
class Turns;
namespace dropbox {
class DropboxPool;
}
}  // namespace sonark

namespace sonark::WholeSpan {

inline constexpr qint64 defaultGigabytesPerDay = 50;
inline constexpr qint64 bytesPerGigabyte = 1'000'000'000;
// Whole reads that fetch at once.
inline constexpr int turnCount = 2;
// A speed sample older than this (awake seconds) is no estimate any more.
inline constexpr double speedLife = 600;
// The whole-read speed assumed without a young sample, bytes per second.
inline constexpr double assumedSpeed = 10'000'000;
// Requests per second of one link when the pool has measured none.
inline constexpr double assumedPerLink = 5;

inline constexpr char metered[] = "this computer is on a mobile or metered network";

// The allowance in GB as `settings` hold it: "dropbox.wholeSpanGBPerDay"
// when set (a number as stored, a text read as one; anything else 0), else 0
// when "dropbox.wholeSpan" is set and false, else 50.
qint64 gigabytesPerDay(const SettingsStore& settings);

// The totals of whole reads, as stored.
struct Totals {
    qint64 bytes = 0;
    qint64 files = 0;
    qint64 today = 0;
    bool operator==(const Totals&) const = default;
};

// Whether a whole read is expected to be faster than a read by ranges, and
// the seconds the whole read is expected to take.
struct Preference {
    bool whole = false;
    double seconds = 0;
};

// The whole reads of the process.
//
// Threads: any thread. lock_ guards the slow ids and the speed estimate and
// makes each record() and allowOnce() one step against the settings (two
// whole reads ending together would otherwise each read the day's bytes and
// one count would be lost). It is a leaf lock apart from the settings
// store's own; the pool's lock is taken only after it is released, and the
// journal line and the change note go out without it.
class Reads {
public:
    struct Parts {
        std::shared_ptr<SettingsStore> settings;  // default: the shared settings store
        std::shared_ptr<Clock> clock;             // default: the kit's clock of the moment
        std::shared_ptr<NetworkPath> path;        // default: the system's path
        dropbox::DropboxPool* pool = nullptr;     // default: the shared pool
        // Told after each recorded whole read; default: the shared client's
        // wholeSpanChanged note (queued to the main thread).
        std::function<void()> changed;
    };

    Reads();
    explicit Reads(Parts parts);
    Reads(const Reads&) = delete;
    Reads& operator=(const Reads&) = delete;

    // The process's one, made on first use.
    static Reads& shared();

    // The allowance in GB: "dropbox.wholeSpanGBPerDay" when set, else 0 when
    // "dropbox.wholeSpan" is set and false, else 50. 0: no whole reads but of
    // approved videos; below 0: no limit.
    qint64 gigabytesPerDay() const;
    // Stores the allowance.
    void setGigabytesPerDay(qint64 gigabytes);
    // The approved ids; empty when the stored value is not a JSON array.
    std::set<QString> approvedOnce() const;
    // Stores the union of the approved ids and `ids` (empty ones left out),
    // sorted.
    void allowOnce(const QStringList& ids);
    // The same through the reads over `settings`: the process's own when they
    // are the shared store, else a reads of their own.
    static void allowOnceIn(const std::shared_ptr<SettingsStore>& settings, const QStringList& ids);
    // Today in the local calendar: year, month and day without leading
    // zeros, joined by "-" ("2026-3-7").
    QString today() const;
    // The day's bytes when the stored day is today, else 0.
    qint64 bytesToday() const;
    Totals totals() const;

    // "today's whole-video budget (2 GB) is spent: the rest are read
    // tomorrow" once today's bytes reach a positive allowance; the same for
    // every video, approved ones included. None otherwise.
    std::optional<QString> spentReason(const QString& videoID = {}) const;
    // Why the network path forbids whole reads now: a metered connection.
    std::optional<QString> networkBlock() const;
    // Reading `bytes` whole against `requests` range requests: never for a
    // video found too slow; else at the young speed estimate (or 10 MB/s)
    // against the pool's requests per link (or 5 per second).
    Preference preferWhole(qint64 bytes, qint64 requests, const QString& videoID) const;

    // Counts one finished whole read of `bytes` that took `ms`: the totals,
    // the day's bytes (a new day starts from these), the journal line
    // "dropbox.wholeSpan" and the change note.
    void record(qint64 bytes, qint64 ms);
    // A whole read received `bytes` in `seconds`: the speed estimate becomes
    // the sample when it is missing or its last sample is 600 s old or
    // older, else the mean of the two.
    void sampleSpeed(qint64 bytes, double seconds);
    // The estimate in bytes per second while its sample is young.
    std::optional<double> speed() const;
    // Remembers a video as too slow to read whole, for the run (empty ids
    // are ignored).
    void noteSlow(const QString& videoID);
    bool isSlow(const QString& videoID) const;

    // The turns of whole reads: two at a time.
    const std::shared_ptr<Turns>& turns() const { return turns_; }

private:
    struct Speed {
        double bytesPerSecond = 0;
        double at = 0;  // awake time of the last sample
    };

    SettingsStore& settings() const;
    std::shared_ptr<Clock> clock() const;
    const NetworkPath& path() const;
    dropbox::DropboxPool& pool() const;
    QString dayOf(double wall) const;
    qint64 bytesTodayAt(double wall) const;

    const Parts parts_;
    const std::shared_ptr<Turns> turns_;
    mutable std::mutex lock_;
    std::set<QString> slowIDs_;
    std::optional<Speed> speed_;
};

// Cuts the sound chunks of one whole read out of its pieces (large byte
// ranges of the file) as they arrive. Its fields are touched under lock(),
// which the caller holds around each cut() and each reading.
class Cutter {
public:
    // Places every chunk in the piece that holds it whole, found by binary
    // search over the pieces by their lower bounds. A chunk no piece holds
    // (the pieces come from the planner, the chunks from outside bytes)
    // throws RemoteAudio::Failure corrupt "chunk outside piece". An empty
    // chunk needs no piece: its body is empty from the start.
    Cutter(const RemoteAudio::Prepared& prepared, std::vector<RemoteAudio::Range> pieces);

    std::mutex& lock() const { return lock_; }

    // Cuts the chunks of piece `piece` from its bytes, in offset order. A
    // chunk that does not lie inside the bytes throws corrupt "chunk outside
    // piece"; chunks cut before it stay cut. A piece index out of range
    // throws the same.
    void cut(std::size_t piece, const QByteArray& data);

    // Bytes of the pieces cut so far.
    qint64 fetched() const { return fetched_; }
    const std::set<std::size_t>& cutPieces() const { return cutPieces_; }
    // The chunks in chunk-table order of the plan, in each piece.
    const std::vector<std::vector<std::size_t>>& byPiece() const { return byPiece_; }
    const std::vector<std::optional<QByteArray>>& chunks() const { return chunks_; }
    // One optional body per chunk, for the sound-only movie; valid while the
    // cutter lives.
    RemoteAudio::ChunkBodies bodies() const;

private:
    std::vector<RemoteAudio::Track::Chunk> plan_;
    std::vector<RemoteAudio::Range> pieces_;
    mutable std::mutex lock_;
    std::vector<std::optional<QByteArray>> chunks_;
    std::vector<std::vector<std::size_t>> byPiece_;
    qint64 fetched_ = 0;
    std::set<std::size_t> cutPieces_;
};

}  // namespace sonark::WholeSpan
