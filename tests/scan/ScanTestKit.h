/*
 * Builds bare scan jobs from an id and reduces jobs to their video ids, so that tests can compare
 * queues as plain strings.
 */
#pragma once

// Small helpers shared by the tests of the scan layer.

#include "foundation/ConcurrencyTestKit.h"
#include "index/ScanJob.h"
#include "scan/JobQueue.h"

#include <QStringList>

#include <vector>

namespace sonark::scantest {

// The name is the id plus ".mov", even when the id already ends that way.
inline ScanJob job(const QString& video, const QString& source = QStringLiteral("s1")) {
    ScanJob j;
    j.videoID = video;
    j.sourceID = source;
    j.name = video + QStringLiteral(".mov");
    return j;
}

inline QStringList videoIDs(const std::vector<ScanJob>& jobs) {
    QStringList ids;
    for (const ScanJob& j : jobs) ids << j.videoID;
    return ids;
}

inline QString videoID(const std::optional<ScanJob>& j) { return j ? j->videoID : QStringLiteral("(nothing)"); }

}  // namespace sonark::scantest
