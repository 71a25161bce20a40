#pragma once

// The Dropbox playback speed test's choice and its stored outcome. The test
// reads a Dropbox video with 1, 4 and 8 connections; the fewest connections
// that come close to the best rate are what clips start with, kept in the
// settings for the playback stream and shown by the settings window.
#include "footage/DropboxPorts.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <stop_token>
#include <vector>

namespace sonark {

class SettingsStore;

namespace DropboxSpeedTest {

inline constexpr char lanesKey[] = "dropbox.play.lanes";
inline constexpr char rateKey[] = "dropbox.play.MBps";
// Seconds since 1970.
inline constexpr char testedAtKey[] = "dropbox.play.testedAt";

// One trial.
struct Result {
    int conns = 0;        // connections at once (1, 4 or 8)
    double mbps = 0;      // decimal megabytes per second
    qint64 bytes = 0;     // bytes received
    double seconds = 0;   // the trial's duration, never below 0.001
    bool operator==(const Result&) const = default;
};

// The recommended trial: among those within 90 % of the best rate, the one
// with the fewest connections (the first of equals). None for an empty list
// or when nothing arrived at all.
std::optional<Result> best(const std::vector<Result>& results);

// Stores the recommendation and the moment `now` (seconds since 1970).
void save(SettingsStore& settings, int lanes, double mbps, double now);

inline constexpr qint64 chunkBytes = 1'048'576;
// Each trial ends this long after it started, with what arrived by then.
inline constexpr double trialLimit = 15;

// One trial of the table: connections at once and 1 MiB chunks asked.
struct Trial {
    int conns = 0;
    int chunks = 0;
};
inline constexpr Trial trials[] = {{1, 4}, {4, 8}, {8, 8}};

// The chunks of one trial from `start` in a file of `length` bytes: those
// that start inside the file, each 1 MiB or up to the end of the file.
std::vector<ByteRange> chunksOf(qint64 start, int chunks, qint64 length);

// Measures how fast the file at `url` (a temporary link) of `length` bytes
// comes down for playback: the trials in order, each reading its chunks from
// a quarter into the file on, through one reader made by `makeReader`, with as
// many worker threads as the trial has connections (never more than its
// chunks). Worker w reads with play lane w and the playback mark; failed reads
// only lower the trial's bytes. Each trial is stopped 15 s (kit clock) after
// it started, or when `stop` is requested. Journals "dropbox.speedtest" per
// trial and for the best, which is stored with save(). Never throws; a file
// too short for any chunk gives no trial and an empty list.
std::vector<Result> run(const PlayBytesMaker& makeReader, const QUrl& url, qint64 length, SettingsStore& settings,
                        std::stop_token stop = {});

}  // namespace DropboxSpeedTest

// The stored outcome of the last test.
struct PlaySpeedTest {
    int lanes = 0;
    double mbps = 0;
    double at = 0;  // seconds since 1970
    bool operator==(const PlaySpeedTest&) const = default;
};

// The last stored test; none while no test date is stored, whatever else is
// (lanes and rate read as 0 when absent).
std::optional<PlaySpeedTest> loadPlaySpeedTest(const SettingsStore& settings);

}  // namespace sonark
