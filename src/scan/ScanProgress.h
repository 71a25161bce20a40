#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

// What the screens show of a scan: one plain value with every count, rate and
// estimate, the videos in hand and the latest finds, compared field by field.
// Dates are wall-clock seconds since 1970. The empty value has phase idle, all
// numbers 0, optionals absent and lists empty.
struct ScanProgress {
    enum class Phase { idle, listing, scanning, pausing, paused, stopping, rematching, done };

    struct Lane {
        qint64 total = 0;
        qint64 done = 0;
        qint64 inFlight = 0;
        qint64 found = 0;  // finished read videos of the lane with a find
        std::optional<double> etaSeconds;
        std::optional<double> perMinute;
        double progress = 0;  // 0...1

        bool operator==(const Lane&) const = default;
    };

    // Remote videos read whole instead of by ranges.
    struct WholeLane {
        qint64 total = 0;
        qint64 done = 0;
        qint64 inFlight = 0;
        qint64 bytesLeft = 0;
        double bytesPerSecond = 0;
        std::optional<QString> waits;  // why whole-file reads wait

        bool operator==(const WholeLane&) const = default;
    };

    // Remote fetches held after the connection stopped answering.
    struct Held {
        double since = 0;
        double until = 0;
        qint64 files = 0;

        bool operator==(const Held&) const = default;
    };

    struct Find {
        QString videoID;
        QString name;
        bool remote = false;
        QStringList trackIDs;  // in hit order
        double clipStart = 0;
        double at = 0;

        // videoID, "|", the track ids joined by ",".
        QString id() const { return videoID + u'|' + trackIDs.join(u','); }
        bool operator==(const Find&) const = default;
    };

    // One video in hand.
    struct Item {
        enum class Place { local, dropbox, cloud };

        QString id;  // the video id
        QString name;
        bool remote = false;
        std::optional<double> fraction;  // 0...1 of a fetch or download
        QString stage;
        QString strategy;     // the read plan's strategy of a remote video
        QList<float> meter;   // sound levels, filled only in snapshots
        std::optional<QString> path;
        qint64 piecesDone = 0;
        qint64 piecesPlanned = 0;
        Place place = Place::local;
        std::optional<qint64> bytes;  // estimated download size of an iCloud video

        bool operator==(const Item&) const = default;
    };

    Phase phase = Phase::idle;
    qint64 total = 0;
    qint64 done = 0;
    qint64 found = 0;       // distinct recording keys that had a find
    qint64 recordings = 0;  // distinct recording keys read
    qint64 skipped = 0;
    qint64 retry = 0;
    qint64 lanes = 0;
    qint64 sessions = 0;
    QStringList active;
    std::optional<double> startedAt;
    double activeSeconds = 0;
    double audioSeconds = 0;
    std::optional<double> videosPerMinute;
    std::optional<double> etaSeconds;
    QString message;
    Lane local;
    Lane remote;
    Lane cloud;
    qint64 cloudLanes = 0;
    qint64 cloudBytes = 0;
    double cloudBytesPerSecond = 0;
    qint64 cloudStalls = 0;
    std::optional<qint64> cloudLowDiskFree;
    qint64 deferred = 0;
    qint64 window = 0;
    qint64 links = 0;
    qint64 linksInUse = 0;
    double requestsPerSecond = 0;
    double bytesPerSecond = 0;
    double requestsPerMinuteRate = 0;
    qint64 refused = 0;
    qint64 timeouts = 0;
    bool playbackHold = false;
    std::optional<Held> held;
    WholeLane whole;
    qint64 scanNumber = 0;
    QList<Item> items;
    QList<Find> finds;  // the last 12, oldest first
    qint64 findsTotal = 0;

    bool operator==(const ScanProgress&) const = default;
};

// The phase is stored by its name ("idle", "scanning", ...).
QString toText(ScanProgress::Phase phase);
std::optional<ScanProgress::Phase> phaseFromText(const QString& text);

}  // namespace sonark
