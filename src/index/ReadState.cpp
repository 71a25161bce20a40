/*
 * Supplies the fixed reason texts and retry waits of the read state, and narrows a write to the
 * file version that was read.
 */
#include "index/ReadState.h"

#include "core/ReasonTexts.h"

namespace sonark {

const QStringList& unreachableReasons() { return ReasonText::onlineOnlyReasons(); }

const QStringList& transientReasons() {
    static const QStringList reasons{ReasonText::onlineOnlyInDropbox.toString(),
                                     ReasonText::onlineOnly.toString(),
                                     ReasonText::onlineOnlyInFinder.toString(),
                                     ReasonText::emptyFile.toString(),
                                     ReasonText::stillCopying.toString(),
                                     ReasonText::dropboxNotConnected.toString(),
                                     ReasonText::notChosen.toString()};
    return reasons;
}

QString notFoundReason() { return ReasonText::notFound.toString(); }

const std::vector<double>& retryWaits() {
    // Ten minutes after the first passing failure, an hour after every later one.
    static const std::vector<double> waits{600, 3600};
    return waits;
}

std::pair<std::string, SQLArgs> sameFileGuard(std::string sql, SQLArgs args, qint64 size,
                                              std::optional<double> mtime) {
    // Without an mtime the size is not checked either.
    if (!mtime) return {std::move(sql), std::move(args)};
    // The text must already end inside a WHERE condition, and its own placeholders must come
    // first, as these two arguments go last. With mtime 100, a stored 100.5 matches; 101 or NULL
    // does not.
    sql += " AND size=? AND ABS(mtime-?)<1";
    args.emplace_back(size);
    args.emplace_back(*mtime);
    return {std::move(sql), std::move(args)};
}

}  // namespace sonark
