#pragma once

#include <QList>

#include <memory>
#include <mutex>

namespace sonark {

// The live strip of the scan screen: one process-wide ring of level columns,
// each 0.05 s of the loudest local and remote level and the remote pieces
// fetched meanwhile. Written by the reading threads and the fetch callbacks,
// read by the screen. Times are the clock's awake seconds (steady: a calendar
// clock set back must not reorder or hide columns); a column whose `at` is 0
// was never opened.
//
// Lock order: the progress tracker's lock may be held while this lock is
// taken, never the reverse; a meter's lock is never held with this one.
class LiveLevels {
public:
    struct Column {
        float local = 0;
        float remote = 0;
        double at = 0;
        float pieces = 0;

        bool operator==(const Column&) const = default;
    };

    // The ring keeps this many closed columns (about 12 s of activity).
    static constexpr int ringSize = 240;
    static constexpr double columnSeconds = 0.05;

    static const std::shared_ptr<LiveLevels>& shared();

    // Empties the ring and zeroes the open column (the start of a scan run).
    void reset();
    // Rolls to `now`, then counts one fetched piece in the open column.
    void countPiece(double now);
    // Rolls to `now`, then raises the open column's channel to `level`.
    void noteLevel(double now, float level, bool remote);

    QList<Column> ring() const;
    Column current() const;
    // The closed columns with the open one appended, copied under one lock:
    // read apart, a column closing in between would show twice or not at all.
    QList<Column> snapshot() const;

private:
    // With lock_ held: when a column's time has passed, closes the open one
    // into the ring (dropping a never-opened one) and opens one at `now`. One
    // column per call, so a quiet stretch leaves no empty columns behind.
    void closeIfDue(double now);

    mutable std::mutex lock_;
    QList<Column> ring_;
    Column current_;
};

}  // namespace sonark
