#pragma once

// The Dropbox playback speed test's choice and its stored outcome. The test
// reads a Dropbox video with 1, 4 and 8 connections; the fewest connections
// that come close to the best rate are what clips start with, kept in the
// settings for the playback stream and shown by the settings window.
#include <QString>

#include <optional>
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
