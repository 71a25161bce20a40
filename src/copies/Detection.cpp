#include "copies/Detection.h"

#include "copies/NearCopiesKinds.h"
#include "foundation/concurrency/Probe.h"
#include "index/Index.h"
#include "index/IndexCopies.h"
#include "index/IndexCounts.h"
#include "index/IndexFinds.h"
#include "index/LocalFiles.h"
#include "index/SQLiteDB.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <set>

namespace sonark::NearCopies {

namespace {

// Finds filmed further apart than this are not one piece of footage.
constexpr double kMostDaysApart = 60 * 86400.0;
// Copies are trimmed, not cut down: their lengths differ by at most this.
constexpr double kMostLengthApart = 20;
// How far two copies' finds of one track may disagree beyond their lengths.
constexpr double kAlignSlack = 3;
// How long the look for a video's local file may take before the video
// counts as having no picture here (a share that stopped answering).
constexpr double kPictureSourceLimit = 4;

// What the inner loop of the candidates needs of one video, packed.
struct BucketEntry {
    const Video* video = nullptr;
    double duration = 0;
    double created = 0;
    double zeroHere = 0;  // its zero for the bucket's track
};

// Whether some track both videos hold lines up within the lengths' difference.
bool linesUp(const BucketEntry& a, const BucketEntry& b, double slack) {
    if (std::abs(a.zeroHere - b.zeroHere) <= slack) return true;
    const QHash<QString, double>& small = a.video->zero.size() <= b.video->zero.size() ? a.video->zero : b.video->zero;
    const QHash<QString, double>& large = &small == &a.video->zero ? b.video->zero : a.video->zero;
    if (small.size() < 2) return false;
    for (auto it = small.cbegin(); it != small.cend(); ++it) {
        const auto other = large.constFind(it.key());
        if (other != large.cend() && std::abs(it.value() - other.value()) <= slack) return true;
    }
    return false;
}

// One candidate that is neither refused nor checked, with what the pass needs.
struct OpenPair {
    const Video* a = nullptr;
    const Video* b = nullptr;
    QString members;  // member-pair text
    qint64 position = 0;  // in candidate order
    qint64 lastTried = 0;
};

}  // namespace

void UndecidedPairs::startPass(const QString& library, qint64 indexed) {
    std::lock_guard guard(mutex_);
    if (library != library_ || indexed != indexed_) {
        tried_.clear();
        library_ = library;
        indexed_ = indexed;
    }
    ++pass_;
}

qint64 UndecidedPairs::lastTried(const QString& pair) const {
    std::lock_guard guard(mutex_);
    return tried_.value(pair, 0);
}

void UndecidedPairs::remember(const QString& pair) {
    std::lock_guard guard(mutex_);
    tried_.insert(pair, pass_);
}

void UndecidedPairs::forget(const QString& pair) {
    std::lock_guard guard(mutex_);
    tried_.remove(pair);
}

UndecidedPairs& processUndecidedPairs() {
    static UndecidedPairs pairs;
    return pairs;
}

bool hasPictureSource(const Video& video) {
    const Clip& clip = video.clip;
    const QList<ClipCopy> places = clip.places();
    const bool onDisk = std::any_of(places.cbegin(), places.cend(), [](const ClipCopy& place) {
        return place.sourceKind == SourceRow::Kind::videoFolder || place.sourceKind == SourceRow::Kind::trackFolder;
    });
    if (!onDisk) return false;
    const std::optional<std::optional<QString>> file =
        run(kPictureSourceLimit, QStringLiteral("root:") + clip.sourcePath, [clip] { return playableFile(clip); });
    return file && file->has_value();
}

std::vector<std::pair<Video, Video>> candidatePairs(const std::map<QString, Video>& videos,
                                                    const QSet<QString>& grouped) {
    std::map<QString, std::vector<BucketEntry>, decltype(&textBefore)> buckets(&textBefore);
    for (const auto& [id, video] : videos)
        for (auto it = video.zero.cbegin(); it != video.zero.cend(); ++it)
            buckets[it.key()].push_back({&video, video.duration, video.created, it.value()});

    std::vector<std::pair<Video, Video>> pairs;
    QSet<QString> seen;
    for (auto& [track, bucket] : buckets) {
        std::sort(bucket.begin(), bucket.end(),
                  [](const BucketEntry& x, const BucketEntry& y) { return textBefore(x.video->id, y.video->id); });
        for (std::size_t i = 0; i < bucket.size(); ++i) {
            const BucketEntry& a = bucket[i];
            for (std::size_t j = i + 1; j < bucket.size(); ++j) {
                const BucketEntry& b = bucket[j];
                // The cheap numbers first: they drop nearly every pair of a large bucket.
                const double lengthApart = std::abs(a.duration - b.duration);
                if (lengthApart > kMostLengthApart) continue;
                if (std::abs(a.created - b.created) > kMostDaysApart) continue;
                if (!linesUp(a, b, lengthApart + kAlignSlack)) continue;
                const Video& va = *a.video;
                const Video& vb = *b.video;
                // One recording is already known to be one footage.
                if (!va.recording.isEmpty() && va.recording == vb.recording) continue;
                if (va.id == vb.id) continue;
                QString members = pairKey(va.id, vb.id);
                if (grouped.contains(members) || seen.contains(members)) continue;
                seen.insert(std::move(members));
                pairs.emplace_back(va, vb);
            }
        }
    }
    return pairs;
}

void recordCopies(const Video& a, const Video& b, const std::optional<QString>& croppedID,
                  const std::map<QString, Video>& videos, Index& index, double shift) {
    using State = IndexCopies::CopyGroupState;
    std::vector<IndexCopies::CopyGroup> undecided;
    try {
        undecided = index.copies().copyGroups(std::set<State>{State::open, State::later});
    } catch (const std::exception&) {
        undecided.clear();
    }
    QSet<QString> ids{a.id, b.id};
    QSet<QString> screenIDs;
    for (const IndexCopies::CopyGroup& group : undecided) {
        if (!group.members.contains(a.id) && !group.members.contains(b.id)) continue;
        for (const auto& [id, kind] : group.members) {
            ids.insert(id);
            if (kind == Kind::screen) screenIDs.insert(id);
        }
    }
    if (croppedID) screenIDs.insert(*croppedID);

    // By id, so that the keeper of three or more does not depend on hashing.
    QList<Video> members;
    for (const auto& [id, video] : videos)
        if (ids.contains(id)) members.append(video);
    std::sort(members.begin(), members.end(), [](const Video& x, const Video& y) { return textBefore(x.id, y.id); });
    if (members.size() < 2) return;

    const std::map<QString, Kind> memberKinds = kinds(members, screenIDs);
    const std::optional<Video> best = keeper(members, memberKinds);
    if (!best) return;
    try {
        index.copies().proposeCopyGroup(memberKinds, best->id, QString::asprintf("shift=%.1f", shift));
    } catch (const std::exception&) {
        // Left as it was; the pair is not grouped, so a later pass compares it again.
    }
}

Suggested suggest(Index& index, const FrameProvider& frames, qint64 limit, std::stop_token stop,
                  const PairComparer& compare, UndecidedPairs* undecided) {
    UndecidedPairs& memory = undecided ? *undecided : processUndecidedPairs();
    IndexCopies& copies = index.copies();

    std::vector<Clip> finds;
    std::map<QString, IndexCopies::CopyRow> rows;
    try {
        finds = index.finds().all();
        rows = copies.copyRows();
    } catch (const std::exception&) {
        return {};
    }
    QList<Clip> heard;
    heard.reserve(qsizetype(finds.size()));
    for (Clip& clip : finds)
        if (clip.windows >= 1 && !clip.byPerson && !clip.typed) heard.append(std::move(clip));
    finds.clear();
    const std::map<QString, Video> videos = buildVideos(heard, rows);
    heard.clear();

    QSet<QString> grouped;
    try {
        grouped = copies.groupedPairs();
    } catch (const std::exception&) {
        grouped.clear();
    }
    IndexCopies::CopyPairs known;
    try {
        known = copies.refusedAndChecked();
    } catch (const std::exception&) {
        known = {};
    }

    Suggested result;
    const std::vector<std::pair<Video, Video>> candidates = candidatePairs(videos, grouped);
    memory.startPass(index.db().path(), index.counts().totals().indexed);
    std::vector<OpenPair> open;
    for (const auto& [a, b] : candidates) {
        const QString keys = pairKey(a.pairKey(), b.pairKey());
        if (known.refused.contains(keys) || known.compared.contains(keys)) continue;
        QString members = pairKey(a.id, b.id);
        const qint64 tried = memory.lastTried(members);
        open.push_back({&a, &b, std::move(members), qint64(open.size()), tried});
    }
    result.pairs = qint64(open.size());

    // Pairs never tried first, in candidate order; then those left undecided,
    // the longest untried first.
    std::stable_sort(open.begin(), open.end(),
                     [](const OpenPair& x, const OpenPair& y) { return x.lastTried < y.lastTried; });

    QHash<QString, bool> pictured;  // by video id, looked at once a pass
    const auto picture = [&pictured](const Video& video) {
        const auto found = pictured.constFind(video.id);
        if (found != pictured.cend()) return *found;
        const bool has = hasPictureSource(video);
        pictured.insert(video.id, has);
        return has;
    };

    for (const OpenPair& pair : open) {
        if (result.compared >= limit || stop.stop_requested()) break;
        // Without a picture on both sides the comparison could only come out
        // undecided; such pairs would fill every pass and starve the rest.
        if (!picture(*pair.a) || !picture(*pair.b)) continue;
        ++result.compared;
        PairVerdict verdict;
        try {
            verdict = compare(*pair.a, *pair.b, index, frames, stop);
        } catch (const std::exception&) {
            verdict = PairVerdict{};
        }
        // A comparison cut short by the stop proves nothing: its frames may be missing.
        if (stop.stop_requested()) break;
        switch (verdict.verdict) {
        case PairVerdict::Case::notCopies:
            memory.forget(pair.members);
            try {
                copies.saveCopyCheck(pair.a->pairKey(), pair.b->pairKey());
            } catch (const std::exception&) {
                // Compared again in a later pass.
            }
            break;
        case PairVerdict::Case::copies:
            memory.forget(pair.members);
            recordCopies(*pair.a, *pair.b,
                         verdict.cropped ? std::optional<QString>(verdict.longerID) : std::nullopt, videos, index,
                         verdict.shift);
            ++result.copies;
            break;
        case PairVerdict::Case::undecided:
            memory.remember(pair.members);
            break;
        }
    }

    try {
        copies.pruneCopyGroups();
    } catch (const std::exception&) {
        // Pruned by a later pass.
    }
    try {
        for (const IndexCopies::CopyGroup& group :
             copies.copyGroups(std::set<IndexCopies::CopyGroupState>{IndexCopies::CopyGroupState::open})) {
            ++result.groups;
            result.clips += qint64(group.members.size());
        }
    } catch (const std::exception&) {
        result.groups = 0;
        result.clips = 0;
    }
    return result;
}

}  // namespace sonark::NearCopies
