#include "catalog/heal/ByteOrderHeal.h"
#include "catalog/rematch/Rematch.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "index/Index.h"
#include "index/IndexTracks.h"
#include "foundation/concurrency/PerformanceCores.h"
#include "tool/Host.h"
#include "tool/ToolCommand.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace sonark::tool {
namespace {

// Heals the data folder's library of signatures decoded with the wrong byte
// order: reads the empty tracks again, sets videos with only empty windows
// back to unread, re-matches the read videos against the re-read tracks, and
// marks the library healed.
int healIndex(Index& index, QTextStream& out, QTextStream& err) {
    const qint64 size = ByteOrderHeal::emptySize();

    std::vector<ByteOrderHeal::EmptyTrack> tracks;
    try {
        tracks = ByteOrderHeal::emptyTracks(size, index);
    } catch (const SQLiteDB::Failure& failure) {
        err << "listing the tracks failed: " << QString::fromStdString(failure.userText()) << "\n";
    }
    qint64 healed = 0, left = 0;
    if (!tracks.empty()) {
        const qint64 epoch = index.tracks().nextEpoch();
        for (const auto& track : tracks) {
            const bool done = ByteOrderHeal::healTrack(track, index, epoch);
            (done ? healed : left) += 1;
            out << (done ? "healed: " : "left: ") << track.id << "\n";
            out.flush();
        }
    }
    qint64 videos = 0;
    try {
        videos = ByteOrderHeal::resetVideos(size, index);
    } catch (const SQLiteDB::Failure& failure) {
        err << "resetting the videos failed: " << QString::fromStdString(failure.userText()) << "\n";
    }

    qint64 rematched = 0;
    if (healed > 0) {
        try {
            const qint64 workers = std::min<qint64>(qint64(performanceCoreCount()) + 2, 10);
            rematched = Rematch::run(index, false, workers).videos;
        } catch (const std::exception& failure) {
            err << "Re-match stopped: " << failure.what() << "\n";
        }
    }

    QVariantMap fields{{QStringLiteral("tracks"), healed},
                       {QStringLiteral("videos"), videos},
                       {QStringLiteral("rematched"), rematched}};
    if (left > 0)
        fields.insert(QStringLiteral("left"), left);
    journal(QStringLiteral("heal.byteOrder"), fields);
    try {
        index.setMeta(QStringLiteral("heal.byteOrder"), Index::currentBuild());
    } catch (const SQLiteDB::Failure&) {
        // The heal then runs again at the next start; nothing is lost.
    }

    out << "tracks: " << healed << "\n";
    out << "left: " << left << "\n";
    out << "videos: " << videos << "\n";
    out << "rematched: " << rematched << "\n";
    return 0;
}

int healOnThread(Index& opened, QTextStream& out, QTextStream& err);

int heal(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (!args.isEmpty()) {
        err << "usage: sonark-tool heal\n";
        return Host::badUse;
    }
    return withLibrary(out, err, [&](Index& opened) { return healOnThread(opened, out, err); });
}

int healOnThread(Index& opened, QTextStream& out, QTextStream& err) {
    // Looking for a track's file runs under time limits, which may not block
    // the Qt main thread: the heal runs on a thread of its own, waited for here.
    int status = 0;
    std::exception_ptr failure;
    std::thread([&] {
        try {
            status = healIndex(opened, out, err);
        } catch (...) {
            failure = std::current_exception();
        }
    }).join();
    if (failure) std::rethrow_exception(failure);
    return status;
}

const ToolCommand::Register registered{
    {QStringLiteral("heal"), QStringLiteral("heal"),
     QStringLiteral("read again the tracks and videos decoded with the wrong byte order"), heal}};

}  // namespace
}  // namespace sonark::tool
