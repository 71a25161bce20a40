#include "copies/QuickKeys.h"

#include "foundation/concurrency/KeyedGate.h"
#include "foundation/concurrency/MainThreadCheck.h"
#include "foundation/concurrency/Probe.h"
#include "index/Index.h"
#include "index/IndexCopies.h"
#include "index/IndexQueue.h"
#include "index/IndexSources.h"
#include "index/QuickKey.h"

#include <QHash>

#include <exception>
#include <functional>

namespace sonark::QuickKeys {

namespace {

// The time-limit key of a file under a footage root: the same key as the
// scan's, so a root that stopped answering there is not asked again here.
std::optional<QString> hashKeyOf(Index& index, const QString& videoID, QHash<QString, QString>& roots) {
    const std::optional<VideoRow> video = index.queue().video(videoID);
    if (!video) return std::nullopt;
    auto known = roots.constFind(video->sourceID);
    if (known == roots.constEnd()) {
        const std::optional<SourceRow> source = index.sources().source(video->sourceID);
        known = roots.insert(video->sourceID, source ? QStringLiteral("root:") + source->path : QString());
    }
    if (known->isEmpty()) return std::nullopt;
    return *known;
}

}  // namespace

QString gateKey(qint64 size) { return QString::number(size); }

qint64 fillQuickKeys(Index& index, KeyedGate& gate, std::stop_token stop, const ExactCopies::Seams& seams) {
    expectOffMainThread("fillQuickKeys");
    std::function<std::optional<QString>(const QString&)> hash = seams.hash;
    if (!hash) hash = [](const QString& path) { return quickKeyOfFile(path); };

    std::vector<IndexCopies::SizedVideo> unkeyed;
    try {
        unkeyed = index.copies().needQuickKey();
    } catch (const std::exception&) {
        // Nothing to fill this time.
    }
    qint64 computed = 0;
    QHash<QString, QString> roots;
    for (const IndexCopies::SizedVideo& video : unkeyed) {
        if (stop.stop_requested()) return computed;
        const std::optional<QString> path = index.queue().videoPath(video.id);
        if (!path) continue;
        // A file on a share that stopped answering must not hold the task,
        // nor a tool command waiting for it, for good.
        const std::optional<QString> key = hashKeyOf(index, video.id, roots);
        const auto made = sonark::run(seams.hashLimit, key, [hash, path = *path] { return hash(path); });
        if (!made || !*made) continue;
        try {
            index.copies().setQuickKey(video.id, **made);
        } catch (const std::exception&) {
            // Counted all the same: the key was computed.
        }
        ++computed;
    }

    QStringList unrecorded;
    try {
        unrecorded = index.copies().needRecording();
    } catch (const std::exception&) {
        // Taken up at the next start.
    }
    for (const QString& id : unrecorded) {
        if (stop.stop_requested()) return computed;
        const std::optional<IndexCopies::Identity> me = index.copies().identity(id);
        if (!me || me->quickKey.isEmpty()) continue;
        KeyedGate::Holder held = gate.acquire(gateKey(me->size), stop);
        if (!held) return computed;
        ExactCopies::assignRecording(id, index, std::nullopt, seams);
    }
    return computed;
}

QString recordingOfVideo(const QString& videoID, Index& index, KeyedGate& gate,
                         const std::optional<QList<QByteArray>>& windows, std::stop_token stop,
                         const ExactCopies::Seams& seams) {
    const std::optional<IndexCopies::Identity> me = index.copies().identity(videoID);
    if (!me || me->quickKey.isEmpty()) return QString();
    KeyedGate::Holder held = gate.acquire(gateKey(me->size), stop);
    if (!held) return QString();
    return ExactCopies::assignRecording(videoID, index, windows, seams);
}

}  // namespace sonark::QuickKeys
