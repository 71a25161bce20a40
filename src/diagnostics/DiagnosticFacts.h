#pragma once

// What the system's diagnostics (here: the hang watchdog's records) tell of
// one crash, hang, CPU or disk-write event of an earlier run, and the texts a
// crash summary makes of them: the heaviest path through a call-stack tree,
// the cause of a crash, the names of signals and exception types, and short
// durations. Pure; any thread.

#include "diagnostics/CrashSummary.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

struct DiagnosticFacts {
    CrashSummary::Kind kind = CrashSummary::Kind::hang;
    double date = 0;  // seconds since 1970
    QString version;
    QString build;
    QString os;
    std::optional<qint64> pid;  // absent below 1
    std::optional<qint64> exceptionType;
    std::optional<qint64> signal;
    std::optional<QString> terminationReason;
    std::optional<QString> objcException;
    std::optional<double> hangSeconds;
    std::optional<double> cpuSeconds;
    std::optional<double> sampledSeconds;
    std::optional<double> writtenBytes;
    QByteArray callStack;  // the call-stack tree's JSON

    bool operator==(const DiagnosticFacts&) const = default;

    // The facts of one hang record of the watchdog ("Sonark-<stamp>-<pid>.hang"): a JSON
    // object with "date" (ISO 8601), "version", "build", "os", "pid",
    // "hangSeconds" and "callStack" (the tree as an object). None when it is
    // not such an object or lacks a readable date.
    static std::optional<DiagnosticFacts> fromHangRecord(const QByteArray& bytes);
};

// The frame lines of the heaviest path through a call-stack tree (innermost
// first, at most `limit`), and the build-id of the program's own binary met
// first on that path.
struct CallStackFrames {
    QStringList lines;
    std::optional<QString> binary;
};
CallStackFrames callStackFrames(const QByteArray& callStack, int limit);

// The frame of one level with the most samples; none for an empty level.
std::optional<QJsonObject> heaviestFrame(const QJsonArray& level);

// The cause of a crash: signal and exception type, exception, termination.
std::optional<QString> crashReason(const DiagnosticFacts& facts);

// "Exception N": this system has no exception types of its own.
QString exceptionName(qint64 type);
// The signal's name for the fatal signals ("SIGSEGV"), "Signal N" otherwise.
QString signalName(qint64 signal);

// "2.5 s", "42 s", "1 min", "1 min 30 s".
QString durationText(double seconds);

}  // namespace sonark
