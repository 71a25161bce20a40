/*
 * Merges finds that share a place key and a track into one find that lists all their places.
 * foldClipCopies groups by input index, then settles two things separately: the state from the
 * newest answer, the representative from placeBefore. When no two finds share a key, the input
 * goes back as it came.
 */
#include "copies/ClipCopies.h"

#include "core/Text.h"
#include "index/LocalFiles.h"

#include <QHash>

#include <algorithm>

namespace sonark {

namespace {

bool isFolderPlace(SourceRow::Kind kind) {
    return kind == SourceRow::Kind::videoFolder || kind == SourceRow::Kind::trackFolder;
}

// Empty for the other kinds. An empty path is under no drive and is the shortest, so placeBefore
// puts such places first.
QString placePath(const Clip& clip) {
    return isFolderPlace(clip.sourceKind) ? appendPath(clip.sourcePath, clip.relPath) : QString();
}

// The closing slash keeps /mnt from matching /mnt2/a.mov.
bool onDrive(const QString& path, const QStringList& drives) {
    return std::any_of(drives.begin(), drives.end(), [&](const QString& drive) {
        return path.startsWith(drive.endsWith(u'/') ? drive : drive + u'/');
    });
}

ClipCopy copyOf(const Clip& clip) {
    return ClipCopy{clip.videoID, clip.sourceID, clip.sourceKind, clip.sourcePath,
                    clip.relPath, clip.fileName, clip.size};
}

}  // namespace

QString placeKey(const Clip& clip) {
    if (!clip.recording.isEmpty()) return clip.recording;
    if (isFolderPlace(clip.sourceKind)) return appendPath(clip.sourcePath, clip.relPath);
    return clip.videoID;
}

bool placeBefore(const Clip& a, const Clip& b, const QStringList& drives) {
    const QString pa = placePath(a);
    const QString pb = placePath(b);
    const bool da = onDrive(pa, drives);
    const bool db = onDrive(pb, drives);
    // When only b is on a drive, a comes first.
    if (da != db) return db;
    const qsizetype la = text::characterCount(pa);
    const qsizetype lb = text::characterCount(pb);
    if (la != lb) return la < lb;
    return QString::compare(pa, pb) < 0;
}

QList<Clip> foldClipCopies(const QList<Clip>& clips, const QStringList& drives) {
    // One pass: members by group key, keys in first-seen order.
    QHash<QString, QList<qsizetype>> members;
    QStringList order;
    members.reserve(clips.size());
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const Clip& clip = clips[i];
        // The track is part of the key, so one recording with two tracks in it stays two finds.
        const QString key = placeKey(clip) + u'\n' + clip.trackID;
        auto it = members.find(key);
        if (it == members.end()) {
            order.append(key);
            members.insert(key, {i});
        } else {
            it->append(i);
        }
    }
    if (order.size() == clips.size()) return clips;

    QList<Clip> out;
    out.reserve(order.size());
    for (const QString& key : order) {
        QList<qsizetype> group = members.value(key);
        if (group.size() == 1) {
            out.append(clips[group.front()]);
            continue;
        }
        // The latest answer, by input order on equal times.
        const Clip* answered = nullptr;
        // Goes before the sort, while group is still in input order: the strict > below then keeps
        // the earlier of two equal times.
        for (qsizetype i : group) {
            const Clip& member = clips[i];
            if (member.state == ClipState::open) continue;
            if (!answered || member.updatedAt > answered->updatedAt) answered = &member;
        }
        std::stable_sort(group.begin(), group.end(),
                         [&](qsizetype a, qsizetype b) { return placeBefore(clips[a], clips[b], drives); });
        Clip folded = clips[group.front()];
        // The list is built anew from the members' own places; copies the representative brought
        // along would otherwise stay in front of them.
        folded.copies.clear();
        for (qsizetype i : group) folded.copies.append(copyOf(clips[i]));
        // With no answer in the group every member is open, and so is the representative.
        if (answered) folded.state = answered->state;
        out.append(std::move(folded));
    }
    return out;
}

QList<Clip> foldClipCopies(const QList<Clip>& clips) { return foldClipCopies(clips, driveFolders()); }

}  // namespace sonark
