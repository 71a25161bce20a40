/*
 * Works through the videos whose facts are still unknown, batch by batch, and stores what a look
 * at each file gives. A row that does not end the run either gets a stored result or has its
 * source added to the excluded set, which the next query leaves out; this is what lets the loop
 * come to an end. Root tests and file looks are bounded by time limits, so a share that hangs
 * holds up the run only briefly.
 */
#include "copies/NearCopiesFill.h"

#include "copies/NearCopiesFacts.h"
#include "core/Rows.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/Probe.h"
#include "index/Index.h"
#include "index/IndexCopies.h"
#include "index/LocalFiles.h"
#include "index/SQLiteDB.h"
#include "recognition/LocalFileChecks.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <variant>

namespace sonark::NearCopies {

namespace {

// What looking at one file gave.
struct NotReadable {};         // missing, online-only, empty: never opened
struct Opened {                // opened; none when it had no facts
    std::optional<Facts> facts;
};
using Look = std::variant<NotReadable, Opened>;

// A failure that did not come from SQLite is journaled with code 0.
void noteWriteFailure(const std::exception& failure) {
    const auto* sql = dynamic_cast<const SQLiteDB::Failure*>(&failure);
    journal(QStringLiteral("index.writeFailed"),
            {{QStringLiteral("what"), QStringLiteral("copyFacts")},
             {QStringLiteral("code"), sql ? sql->resultCode() : 0}});
}

}  // namespace

qint64 fillFacts(Index& index, qint64 batch, std::stop_token stop, const FillOptions& options) {
    const auto read = options.read ? options.read : [](const QString& path, std::stop_token token) {
        return readFacts(path, std::move(token));
    };
    const double rootLimit = options.rootLimit;
    const auto rootGone = options.rootGone ? options.rootGone : [rootLimit](const QString& root) {
        return rootIsGone(root, rootLimit);
    };

    qint64 count = 0;
    QSet<QString> excluded;
    // Videos written in this run: one that comes back was not changed by its
    // write, and would come back for ever.
    QSet<QString> written;
    for (;;) {
        if (stop.stop_requested())
            return count;
        std::vector<IndexCopies::UnknownFacts> rows;
        try {
            rows = index.copies().locationUnknown(batch, excluded);
        } catch (const std::exception&) {
            return count;
        }
        if (rows.empty())
            return count;

        // Unlike the excluded set, this starts empty with each batch, so a share that drops out
        // between two batches is noticed at the next root test.
        QHash<QString, bool> reachable;  // by source id, new for every batch
        for (const IndexCopies::UnknownFacts& row : rows) {
            if (stop.stop_requested())
                return count;
            if (written.contains(row.videoID))
                return count;
            // The query ran before this batch's own exclusions, so rows of a source given up a
            // moment ago can still follow.
            if (excluded.contains(row.sourceID))
                continue;
            if (!reachable.contains(row.sourceID)) {
                const std::optional<bool> gone = rootGone(row.sourcePath);
                // Only a clear "not gone" counts as reachable; a test without an answer is treated
                // like a root that is gone.
                reachable.insert(row.sourceID, gone.has_value() && !*gone);
                if (!reachable.value(row.sourceID))
                    excluded.insert(row.sourceID);
            }
            if (!reachable.value(row.sourceID))
                continue;

            std::optional<Look> look;
            if (!staysInside(row.relPath)) {
                look = NotReadable{};
            } else {
                const QString path = appendPath(row.sourcePath, row.relPath);
                // The lambda holds copies of the path, the reader and the stop token, so it does
                // not depend on this loop's variables if the look outlasts its limit.
                look = run(options.fileLimit, QStringLiteral("root:") + row.sourcePath,
                           [path, read, stop]() -> Look {
                               const QFileInfo info(path);
                               if (!info.isFile() || localFileProblem(path))
                                   return NotReadable{};
                               return Opened{read(path, stop)};
                           });
            }
            // A read cut short by the stop proves nothing about the file.
            if (stop.stop_requested())
                return count;
            if (!look) {
                // The share stopped answering: leave its videos for a later run.
                excluded.insert(row.sourceID);
                continue;
            }
            // A file that was opened but had no facts is stored just like an unreadable one, yet
            // it still adds to the count; one that was never opened does not.
            const auto* opened = std::get_if<Opened>(&*look);
            try {
                index.copies().saveCopyFacts(row.videoID, opened ? opened->facts : std::nullopt);
            } catch (const std::exception& failure) {
                noteWriteFailure(failure);
                return count;
            }
            // Unopened files are remembered as well, because their rows could come back just the
            // same.
            written.insert(row.videoID);
            if (opened)
                ++count;
        }
    }
}

}  // namespace sonark::NearCopies
