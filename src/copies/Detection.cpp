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
#include <unordered_map>
#include <unordered_set>

namespace sonark::NearCopies {

namespace {

// Finds filmed further apart than this are not one piece of footage.
constexpr double kMostDaysApart = 60 * 86400.0;
// A trimmed copy loses seconds, not minutes: lengths further apart are other footage.
constexpr double kMostLengthApart = 20;
// How far two copies' finds of one track may disagree beyond their lengths.
constexpr double kAlignSlack = 3;
// How long the look for a video's local file may take before the video
// counts as having no picture here (a share that stopped answering).
constexpr double kPictureSourceLimit = 4;

// What the inner loop of the candidates needs of one video in one bucket.
struct BucketEntry {
    int video = 0;  // ordinal in the videos map
    int rank = 0;   // place of its id in text order
    double duration = 0;
    double created = 0;
};

// One find of a video, its track as an ordinal in text order.
struct TrackZero {
    int track = 0;
    double zero = 0;
};

// The two ordinals as one number, the smaller first.
quint64 ordinalPair(int a, int b) {
    const auto [low, high] = std::minmax(a, b);
    return (quint64(quint32(low)) << 32) | quint32(high);
}

// Reads "x|y" texts whose two sides are both keys of `ordinals` (a side may
// itself hold "|": every cut is tried) as pairs of their ordinals.
std::unordered_set<quint64> ordinalPairs(const QSet<QString>& texts, const QHash<QString, QList<int>>& ordinals) {
    std::unordered_set<quint64> pairs;
    for (const QString& text : texts) {
        for (qsizetype cut = text.indexOf(u'|'); cut >= 0; cut = text.indexOf(u'|', cut + 1)) {
            const auto left = ordinals.constFind(text.left(cut));
            if (left == ordinals.cend()) continue;
            const auto right = ordinals.constFind(text.mid(cut + 1));
            if (right == ordinals.cend()) continue;
            for (int a : *left)
                for (int b : *right) pairs.insert(ordinalPair(a, b));
        }
    }
    return pairs;
}

// One candidate that is neither refused nor checked, with the pass in which
// it was last left undecided (0: never).
struct OpenPair {
    const Video* a = nullptr;
    const Video* b = nullptr;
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

QHash<QString, qint64> UndecidedPairs::tried() const {
    std::lock_guard guard(mutex_);
    return tried_;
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

std::vector<CandidatePair> candidatePairs(const std::map<QString, Video>& videos, const QSet<QString>& grouped) {
    // Ordinals for videos (map order) and tracks (text order), and each
    // video's finds sorted by track: two sorted lists meet in a few steps.
    std::vector<const Video*> byOrdinal;
    byOrdinal.reserve(videos.size());
    QHash<QString, int> trackOrdinal;
    for (const auto& [id, video] : videos) {
        byOrdinal.push_back(&video);
        for (auto it = video.zero.cbegin(); it != video.zero.cend(); ++it) trackOrdinal.insert(it.key(), 0);
    }
    QStringList trackIDs = trackOrdinal.keys();
    std::sort(trackIDs.begin(), trackIDs.end(), textBefore);
    for (int t = 0; t < int(trackIDs.size()); ++t) trackOrdinal[trackIDs[t]] = t;

    std::vector<int> rank(byOrdinal.size());
    {
        std::vector<int> order(byOrdinal.size());
        for (int i = 0; i < int(order.size()); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&byOrdinal](int x, int y) { return textBefore(byOrdinal[x]->id, byOrdinal[y]->id); });
        for (int r = 0; r < int(order.size()); ++r) rank[order[r]] = r;
    }

    std::vector<std::size_t> firstFind(byOrdinal.size() + 1, 0);
    std::vector<TrackZero> finds;
    std::vector<std::vector<BucketEntry>> buckets(trackIDs.size());
    for (int v = 0; v < int(byOrdinal.size()); ++v) {
        const Video& video = *byOrdinal[v];
        firstFind[v] = finds.size();
        for (auto it = video.zero.cbegin(); it != video.zero.cend(); ++it) {
            const int track = trackOrdinal.value(it.key());
            finds.push_back({track, it.value()});
            buckets[track].push_back({v, rank[v], video.duration, video.created});
        }
        std::sort(finds.begin() + std::ptrdiff_t(firstFind[v]), finds.end(),
                  [](const TrackZero& x, const TrackZero& y) { return x.track < y.track; });
    }
    firstFind[byOrdinal.size()] = finds.size();

    std::unordered_set<quint64> groupedOrdinals;
    if (!grouped.isEmpty()) {
        QHash<QString, QList<int>> byID;
        for (int v = 0; v < int(byOrdinal.size()); ++v) byID[byOrdinal[v]->id].append(v);
        groupedOrdinals = ordinalPairs(grouped, byID);
    }

    // Whether the pair lines up on a track they share, when `bucket` is the
    // first track they share; a pair that shares an earlier one was met there
    // already, and lines up or not the same way in every bucket.
    const auto firstMeetingLinesUp = [&finds, &firstFind](int a, int b, int bucket, double slack) {
        std::size_t i = firstFind[a], j = firstFind[b];
        const std::size_t iEnd = firstFind[a + 1], jEnd = firstFind[b + 1];
        bool first = true;
        while (i < iEnd && j < jEnd) {
            if (finds[i].track < finds[j].track) {
                ++i;
            } else if (finds[j].track < finds[i].track) {
                ++j;
            } else {
                if (first && finds[i].track != bucket) return false;
                first = false;
                if (std::abs(finds[i].zero - finds[j].zero) <= slack) return true;
                ++i;
                ++j;
            }
        }
        return false;
    };

    std::vector<CandidatePair> pairs;
    for (int t = 0; t < int(buckets.size()); ++t) {
        std::vector<BucketEntry>& bucket = buckets[t];
        std::sort(bucket.begin(), bucket.end(), [](const BucketEntry& x, const BucketEntry& y) { return x.rank < y.rank; });
        for (std::size_t i = 0; i < bucket.size(); ++i) {
            const BucketEntry& a = bucket[i];
            for (std::size_t j = i + 1; j < bucket.size(); ++j) {
                const BucketEntry& b = bucket[j];
                // The cheap numbers first: they drop most pairs of a large bucket.
                const double lengthApart = std::abs(a.duration - b.duration);
                if (lengthApart > kMostLengthApart) continue;
                if (std::abs(a.created - b.created) > kMostDaysApart) continue;
                if (!firstMeetingLinesUp(a.video, b.video, t, lengthApart + kAlignSlack)) continue;
                const Video* va = byOrdinal[std::size_t(a.video)];
                const Video* vb = byOrdinal[std::size_t(b.video)];
                // One recording is already known to be one footage.
                if (!va->recording.isEmpty() && va->recording == vb->recording) continue;
                if (!groupedOrdinals.empty() && groupedOrdinals.contains(ordinalPair(a.video, b.video))) continue;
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
    const std::vector<CandidatePair> candidates = candidatePairs(videos, grouped);
    memory.startPass(index.path(), index.counts().totals().indexed);

    // The stored pairs as pairs of video ordinals, so that no text is made per
    // candidate: a crowded library has millions of them.
    std::unordered_map<const Video*, int> ordinal;
    QHash<QString, QList<int>> byKey;
    QHash<QString, QList<int>> byID;
    for (const auto& [id, video] : videos) {
        const int n = int(ordinal.size());
        ordinal.emplace(&video, n);
        byKey[video.pairKey()].append(n);
        byID[id].append(n);
    }
    const std::unordered_set<quint64> refused = ordinalPairs(known.refused, byKey);
    const std::unordered_set<quint64> checked = ordinalPairs(known.compared, byKey);
    std::unordered_map<quint64, qint64> tried;
    {
        const QHash<QString, qint64> remembered = memory.tried();
        for (auto it = remembered.cbegin(); it != remembered.cend(); ++it)
            for (quint64 pair : ordinalPairs({it.key()}, byID)) tried.emplace(pair, it.value());
    }

    std::vector<OpenPair> open;
    for (const auto& [a, b] : candidates) {
        const quint64 pair = ordinalPair(ordinal.at(a), ordinal.at(b));
        if (refused.contains(pair) || checked.contains(pair)) continue;
        const auto last = tried.find(pair);
        open.push_back({a, b, last == tried.end() ? 0 : last->second});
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
        const QString members = pairKey(pair.a->id, pair.b->id);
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
            memory.forget(members);
            try {
                copies.saveCopyCheck(pair.a->pairKey(), pair.b->pairKey());
            } catch (const std::exception&) {
                // Compared again in a later pass.
            }
            break;
        case PairVerdict::Case::copies:
            memory.forget(members);
            recordCopies(*pair.a, *pair.b,
                         verdict.cropped ? std::optional<QString>(verdict.longerID) : std::nullopt, videos, index,
                         verdict.shift);
            ++result.copies;
            break;
        case PairVerdict::Case::undecided:
            memory.remember(members);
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
