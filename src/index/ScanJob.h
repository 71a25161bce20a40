#pragma once

#include "core/Rows.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace sonark {

// One video to read, as the scan queue hands it to the scan engine. Its
// identity is videoID; equality and hashing cover every field.
struct ScanJob {
    QString videoID;
    QString sourceID;
    SourceRow::Kind kind = SourceRow::Kind::videoFolder;
    QString root;           // the source's root path
    QString relPath;        // path under the root
    QString name;
    qint64 size = 0;
    double knownDuration = 0;  // 0 until a read has measured it
    qint64 attempts = 0;
    double created = 0;
    // The modification time the job was made with; when absent, the same-file
    // guard adds no condition.
    std::optional<double> mtime;
    qint64 retries = 0;
    bool deferred = false;  // the scan engine's own mark
    QString rev;
    qint64 passing = 0;     // the scan engine's own count
    std::optional<double> taken;  // videos.scanned_at
    bool inCloud = false;

    const QString& id() const { return videoID; }

    bool operator==(const ScanJob&) const = default;
};

inline size_t qHash(const ScanJob& job, size_t seed = 0) {
    // The kind goes in by its stored text, an optional with its presence.
    const auto optional = [](const std::optional<double>& value) {
        return value ? std::pair<bool, double>(true, *value) : std::pair<bool, double>(false, 0.0);
    };
    return qHashMulti(seed, job.videoID, job.sourceID, toText(job.kind), job.root, job.relPath, job.name, job.size,
                      job.knownDuration, job.attempts, job.created, optional(job.mtime), job.retries, job.deferred,
                      job.rev, job.passing, optional(job.taken), job.inCloud);
}

}  // namespace sonark
