#pragma once

// The records of the usage-event store and their two files in the data
// folder's "Diagnostics": "analytics.json" (the install's state) and
// "analytics-queue.json" (events waiting for upload). Both are plain JSON with
// ISO 8601 dates in UTC. Pure; any thread.

#include "diagnostics/UsageValue.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace sonark::usage {

inline constexpr const char* stateFileName = "analytics.json";
inline constexpr const char* queueFileName = "analytics-queue.json";

// One crash, hang or unclean end already counted.
struct Counted {
    QString id;
    double date = 0;
    std::optional<qint64> pid;
    std::optional<double> launched;
    bool endedApp = false;

    bool operator==(const Counted&) const = default;
    QJsonObject toJson() const;
    static std::optional<Counted> fromJson(const QJsonValue& json);
};

// The persisted state of the install.
struct State {
    QString installID;  // upper-case UUID; empty while the gate is closed
    qint64 seq = 0;     // events made under this identifier
    std::optional<double> lastOpen;
    std::optional<double> countingSince;
    QList<Counted> counted;

    bool operator==(const State&) const = default;
    QByteArray toJson() const;
    // Requires "installID", "seq" and "counted"; none otherwise.
    static std::optional<State> fromJson(const QByteArray& bytes);
};

// One usage event, as uploaded.
struct Event {
    QString installID;
    std::optional<QString> eventID;
    std::optional<qint64> seq;
    QString clientTS;
    QString name;
    Props props;
    QString appVersion;
    QString build;
    QString ios;
    QString device;

    bool operator==(const Event&) const = default;
    // All ten keys; a missing id or sequence number is written as null.
    QJsonObject toJson() const;
    // "event_id" and "seq" may be missing or null; every other key is required.
    static std::optional<Event> fromJson(const QJsonValue& json);
};

// The queue file: an array of events, oldest first. One bad element makes the
// whole file unreadable (none).
QByteArray queueToJson(const QList<Event>& events);
std::optional<QList<Event>> queueFromJson(const QByteArray& bytes);

// A new identifier: a UUID in its upper-case 36-character form.
QString newIdentifier();

// What every event says about the program and the machine.
struct Stamps {
    QString appVersion;  // "0.1.0", or "?"
    QString build;       // "linux-" + the build number, or "linux-?"
    QString ios;         // the system's name and version: "Debian GNU/Linux 12"
    QString device;      // the machine's model, or "PC"

    bool operator==(const Stamps&) const = default;
    // Reads the system's files: made once at start-up.
    static Stamps current();
};

}  // namespace sonark::usage
