#pragma once

// Which journal lines become anonymous usage events, and which of their
// fields travel: a fixed table of routed events (numbers, words from closed
// lists, short codes), three events that are only summed until a scan ends,
// and one paced event. Nothing else leaves, and no free text ever does.
//
// Called from inside the journal on the writing thread: it never journals,
// never waits on another thread, and holds a lock only for one update of a
// tally or a pace. Pure apart from those two; any thread.

#include "diagnostics/UsageValue.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>

namespace sonark::usage {

// How one journal event becomes a usage event.
struct Route {
    QString name;                      // the usage event's name
    QSet<QString> numbers;             // fields sent as numbers or yes/no
    QHash<QString, QSet<QString>> words;  // fields sent only as one of their listed words
    QSet<QString> codes;               // fields sent as tokens
};

// One usage event a journal line yields.
struct BridgedEvent {
    QString name;
    Props props;
    bool operator==(const BridgedEvent&) const = default;
};

// The table, by journal event name (built once, never changed).
const QHash<QString, Route>& routes();
// The journal event names in table order (80 of them).
const QStringList& routedEvents();
// The words of "why" of "scan.start": the scan asks' names and "unsaid".
const QSet<QString>& scanStartReasons();

// At most one "ui.slow" a minute.
class Paced {
public:
    explicit Paced(double every = 60) : every_(every) {}
    // Whether an event may leave at `now` (seconds); remembers it when so.
    // A clock set back lets one through and starts again from there.
    bool allow(double now);

private:
    std::mutex lock_;  // guards last_ (a leaf lock, held for one decision)
    std::optional<double> last_;
    double every_;
};

// Dropbox reads, failed reads and failed files, summed until a scan ends.
class Tally {
public:
    void noteRead(qint64 bytes, bool sliver);
    void noteReadFailed();
    void noteFile(bool permanent, const QString& why);
    // The sums as "dropbox.read"'s properties (empty when nothing was read
    // or failed), starting again from nothing.
    Props takeReads();
    // The sums as "scan.fileFailed"'s properties (empty without a failed
    // file), starting again from nothing.
    Props takeFiles();

private:
    std::mutex lock_;  // guards every sum (a leaf lock, held for one update or one take)
    qint64 reads_ = 0, bytes_ = 0, slivers_ = 0, failures_ = 0, files_ = 0, permanent_ = 0;
    QHash<QString, qint64> whys_;
};

// The process's tally and pace (the test report keeps its own).
Tally& sharedTally();
Paced& sharedPaced();

// The route of the table applied to one journal event; none without a route.
std::optional<BridgedEvent> routed(const QString& event, const QVariantMap& fields);
// Every usage event one journal event yields at `now` (seconds): none, one,
// or for "scan.end" up to three (the tally taken with it).
QList<BridgedEvent> route(const QString& event, const QVariantMap& fields, double now, Tally& tally, Paced& paced);

}  // namespace sonark::usage
