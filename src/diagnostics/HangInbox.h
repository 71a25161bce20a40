#pragma once

// The hang watchdog's records ("Sonark-<stamp>-<pid>.hang", see
// platform/HangWatchdog.h) as crash summaries at the next launch. take() reads
// them and leaves them in place; the caller merges the summaries into the
// crash ledger and then discards the files it merged, so a launch that dies
// in between loses nothing. Any thread; callers keep one folder to one serial
// queue.

#include "diagnostics/CrashSummary.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace sonark {

struct HangInbox {
    struct Batch {
        QList<CrashSummary> summaries;  // in file-name order
        QStringList files;              // the names they came from
    };

    // The summaries of every hang record in `folder` dated (by its file)
    // within the 30 days before `now`. Older records are removed unread; one
    // that does not read is skipped (and ages out the same way).
    static Batch take(const QString& folder, double now);

    // Removes the named records from `folder`; a missing one is no error.
    static void discard(const QString& folder, const QStringList& files);
};

}  // namespace sonark
