#pragma once

#include "footage/DropboxPorts.h"
#include "foundation/concurrency/Clock.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace sonark {
class Index;
}

namespace sonark::links {

// Every read through a shared link counts against the Dropbox allowance of
// whoever shared it, so each link's requests and received bytes are counted
// here, stored in the link's row of the library (running totals and the day's
// counts), and reading through a link stops for the rest of the day once the
// day's counts reach a ceiling (raised for one day at the user's word).
//
// Counting is cheap and stays in memory; the counts reach the library in one
// batch per link a few seconds later (a flush scheduled by the first count
// that finds none pending, 3 s on the traffic's clock, on a pool thread that
// holds the traffic weakly), at the end of a scan run and at exit.
//
// Threads: any thread may call anything. lock_ guards every field below it and
// is a leaf lock: no index statement, journal line, change callback or
// scheduling happens while it is held. today() and atCeiling() read the
// link's row: they block on the index, never call them on the main thread.
//
// Make it with std::make_shared: the delayed flush holds it through a weak
// pointer (one made otherwise never flushes by itself).
class LinkTraffic final : public sonark::LinkTraffic, public std::enable_shared_from_this<LinkTraffic> {
public:
    struct Count {
        qint64 requests = 0;
        qint64 bytes = 0;
        bool operator==(const Count&) const = default;
    };
    // A link's counts of one day (stored and pending) and its ceiling that day.
    struct Today {
        Count counts;
        Count ceiling;
        bool raised = false;  // the raised ceiling applies
        bool operator==(const Today&) const = default;
    };

    // Per link and calendar day; bytes are decimal (6 GB and 18 GB).
    static constexpr Count dailyCeiling{30'000, 6'000'000'000};
    static constexpr Count raisedCeiling{90'000, 18'000'000'000};
    // How long counts wait in memory before a scheduled flush stores them.
    static constexpr double flushDelay = 3;
    // Counting calls back at most this often (awake seconds); every flush
    // calls back once more.
    static constexpr double changeEvery = 1;

    using JournalFunction = std::function<void(const QString& event, const QVariantMap& fields)>;
    struct Parts {
        std::shared_ptr<Clock> clock;  // default: the kit's clock when made
        JournalFunction journal;       // default: the program's journal
    };
    explicit LinkTraffic(Parts parts = {});
    ~LinkTraffic() override;
    LinkTraffic(const LinkTraffic&) = delete;
    LinkTraffic& operator=(const LinkTraffic&) = delete;

    // The open library, or none once it closes (the model sets it). Held
    // weakly: the traffic never keeps a closed library alive. Counts made
    // without one wait in memory; the first count after it is set schedules
    // their flush.
    void setIndex(const std::shared_ptr<Index>& index);
    // Called, outside the lock and from any thread, when counts changed: at
    // most once a second while counting, and after every flush.
    void setChanged(std::function<void()> changed);

    // Adds to the link's pending counts (negative numbers count as 0; sums
    // stop at the largest 64-bit value). Nothing happens when both are 0.
    void count(const QString& linkSourceID, qint64 requests, qint64 bytes) override;
    // Writes every pending count to the library, one statement per link, the
    // batch credited to the day the flush runs. Without a library the taken
    // counts are dropped. A failed statement loses that link's batch (writing
    // it again could count it twice), the other links are still written, and
    // one "index.writeFailed" what=linkTraffic line names the failure. Blocks.
    void flush();
    // The link's counts on the day of `now` (seconds since 1970), stored plus
    // pending, and its ceiling that day. Blocks on the library.
    Today today(const QString& linkSourceID, double now);
    // Whether the link reached its ceiling on the day of `now` (either count,
    // inclusive). The first time on a day journals "link.paused". Blocks.
    bool atCeiling(const QString& linkSourceID, double now) override;
    // Drops the link's pending counts and its paused day (a removed link).
    void forget(const QString& linkSourceID);
    // Drops the link's paused day only (its ceiling was raised), so that
    // reaching the raised ceiling is journaled again.
    void forgetSaid(const QString& linkSourceID);

    // The pending counts of a link (tests and the links screens).
    Count pending(const QString& linkSourceID) const;

private:
    struct Reading {
        Today today;
        QString hash;  // the link's hash; empty without a row
    };
    Reading read(const QString& linkSourceID, double now);
    void scheduleFlush();

    const std::shared_ptr<Clock> clock_;
    const JournalFunction journal_;
    // Ends the wait of a scheduled flush when the traffic goes.
    std::stop_source stop_;

    mutable std::mutex lock_;
    QHash<QString, Count> pending_;  // counted since the last flush took its batch
    std::weak_ptr<Index> index_;
    bool flushing_ = false;          // a flush is scheduled and has not started
    std::optional<double> posted_;   // awake time of the last callback by counting
    QHash<QString, QString> said_;   // link → the day its pause was last journaled
    std::function<void()> changed_;
};

}  // namespace sonark::links
