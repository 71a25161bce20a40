#pragma once

// "reports.json": the crashes, hangs and unclean ends of this program's runs
// over the last 30 days, newest first, with the memory of what the user has
// forgotten so that it does not come back. Not kept in memory between uses:
// each operation reads the file, changes the value and writes it back; callers
// keep every operation on one serial queue.

#include "diagnostics/CrashSummary.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace sonark {

struct LoadedLedger;

// A run whose records the user has forgotten.
struct SessionMark {
    qint64 pid = 0;
    std::optional<double> launched;
    double date = 0;

    bool operator==(const SessionMark&) const = default;
};

struct CrashLedger {
    QList<CrashSummary> reports;          // newest first
    QMap<QString, double> forgotten;      // record id → that record's date
    std::optional<QList<SessionMark>> forgottenSessions;

    bool operator==(const CrashLedger&) const = default;

    static inline const QString fileName = QStringLiteral("reports.json");
    // What a report may be old before the next prune drops it: 30 days.
    static constexpr double keepSeconds = 2'592'000;

    // Drops the reports, forgotten ids and forgotten runs dated before now
    // minus 30 days (a date exactly at the cutoff stays); the number of
    // reports dropped.
    int prune(double now);
    // Adds one record, or lets it take the place of a weaker record of the
    // same run; false when it is refused (forgotten, known, or its run already
    // told by an equal or better source).
    bool add(const CrashSummary& s);
    // Adds those not older than 30 days, in order; the ones taken, as given.
    QList<CrashSummary> addAll(const QList<CrashSummary>& summaries, double now);

    // Adds the crash reports of `folder` ("Sonark*.report", regular files,
    // dated within the last 30 days) in file-name order; on a fresh ledger,
    // and for reports of test runs, as answered. The number added.
    static int scanReports(const QString& folder, CrashLedger& ledger, double now, bool fresh, const QString& bundleID);

    // Sorted keys, indented, optional values left out.
    QByteArray encode() const;
    // Strict reading: one bad record makes the whole file undecodable (none).
    static std::optional<CrashLedger> decode(const QByteArray& bytes);

    // How reading the file went: the launch check tells a missing ledger from
    // one it could not decode.
    enum class FileState { read, missing, undecodable };
    static LoadedLedger load(const QString& dir);

    // Writes dir/"reports.json" atomically (0600), making dir when missing;
    // a failure is ignored.
    void save(const QString& dir) const;

    // Forgets every report: its id and, for one that ended its run, the run
    // itself; writes the ledger without reports (also over a missing or
    // undecodable file). The number of reports forgotten.
    static int forgetAll(const QString& dir);
    // Marks the records answered and writes the ledger back, even unchanged
    // (an undecodable file becomes the empty ledger); a missing or unreadable
    // file is left alone.
    static void markAnswered(const QSet<QString>& ids, const QString& dir);
};

struct LoadedLedger {
    CrashLedger ledger;  // the empty ledger unless read
    CrashLedger::FileState state = CrashLedger::FileState::missing;
};

}  // namespace sonark
