#pragma once

// The crash capture's raw files ("Sonark-<stamp>-<pid>.raw", written by the
// dying process, see platform/CrashCapture.h) become crash reports
// ("Sonark-<stamp>-<pid>.report") at the next launch: one line of JSON (the
// header), a line feed, a JSON object (the body), in the form the report
// reader (CrashSummary::fromReport) and the shareable copy read. Any thread;
// callers keep one folder to one serial queue.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace sonark {

// What one raw file holds.
struct RawCrash {
    struct Image {
        QString buildId;
        QString path;
        bool operator==(const Image&) const = default;
    };
    struct Mapping {
        quint64 start = 0;
        quint64 end = 0;
        quint64 offset = 0;  // of the mapping in its file
        QString path;
        bool operator==(const Mapping&) const = default;
    };

    QString incident;
    qint64 pid = 0;
    double launched = 0;
    QString version;
    QString build;
    QString system;
    QString mode;
    QString executable;
    QString buildId;
    QList<Image> images;
    double time = 0;
    int signal = 0;
    int code = 0;
    qint64 tid = 0;
    QString thread;
    QString exceptionType;  // mangled, as the runtime names it
    QList<quint64> pcs;     // innermost first
    QList<Mapping> maps;
    bool complete = false;  // the handler wrote its last line

    bool operator==(const RawCrash&) const = default;

    // At most this many addresses and mappings are read.
    static constexpr int maxPcs = 64;
    static constexpr int maxMaps = 4096;

    // The first line must be "sonark-crash 1" and a signal must be given;
    // unknown lines are skipped, a file cut short reads as far as it goes.
    // None for anything else.
    static std::optional<RawCrash> read(const QByteArray& bytes);
};

namespace crashConversion {

// The report of a raw crash, bug type 309, for the given bundle identifier.
QByteArray report(const RawCrash& crash, const QString& bundleID);

// The word of a signal's si_code ("SEGV_MAPERR", "SI_TKILL"); "code N" for a
// number the system does not define for that signal.
QString signalCodeName(int signal, int code);

// A mangled type name as the source writes it ("St13runtime_error" gives
// "std::runtime_error"); the name itself when it does not demangle.
QString demangledType(const QString& mangled);

// Turns every raw file in `folder` into its report and then removes it; a
// raw file that does not read becomes "<stem>.bad" (keeping its date), and
// ".bad" and ".report" files dated more than 30 days before `now` are
// removed. The number of reports written.
int convertFolder(const QString& folder, const QString& bundleID, double now);

}  // namespace crashConversion

}  // namespace sonark
