#include "index/ReadState.h"

namespace sonark {

namespace {
const QString onlineOnlyDropbox = QStringLiteral("Online only in Dropbox. Make it available offline to scan it.");
const QString onlineOnly = QStringLiteral("Online only. Download it in Finder to scan it.");
const QString dropboxNotConnected = QStringLiteral("Dropbox isn't connected. Connect it in Footage to scan it.");
}  // namespace

const QStringList& unreachableReasons() {
    static const QStringList reasons{onlineOnlyDropbox, onlineOnly, dropboxNotConnected};
    return reasons;
}

const QStringList& transientReasons() {
    static const QStringList reasons{onlineOnlyDropbox,
                                     onlineOnly,
                                     QStringLiteral("Empty file (0 bytes)."),
                                     QStringLiteral("Still being copied. It is read when the copy is finished."),
                                     dropboxNotConnected,
                                     QStringLiteral("Not chosen. Tick it on the link's row to read it.")};
    return reasons;
}

QString notFoundReason() { return QStringLiteral("Not found. The file moved, or its drive is unplugged."); }

const std::vector<double>& retryWaits() {
    // Ten minutes after the first passing failure, an hour after every later one.
    static const std::vector<double> waits{600, 3600};
    return waits;
}

std::pair<std::string, SQLArgs> sameFileGuard(std::string sql, SQLArgs args, qint64 size,
                                              std::optional<double> mtime) {
    if (!mtime) return {std::move(sql), std::move(args)};
    sql += " AND size=? AND ABS(mtime-?)<1";
    args.emplace_back(size);
    args.emplace_back(*mtime);
    return {std::move(sql), std::move(args)};
}

}  // namespace sonark
