#include "results/ClipKeys.h"

#include "core/Text.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace sonark::Grouping {

namespace {

quint64 pair(qint32 high, qint32 low) { return (quint64(quint32(high)) << 32) | quint32(low); }

bool keyedByPath(SourceRow::Kind kind) {
    return kind == SourceRow::Kind::videoFolder || kind == SourceRow::Kind::trackFolder;
}

// A video key as the text it stands for, without making that text: a
// recording, a video id, or a folder and a relative path joined the way
// `appendPath` joins them. Two keys are the same video when their texts are
// equal, however they are split.
struct VideoKey {
    QStringView head;
    QStringView slash;
    QStringView tail;

    qsizetype size() const { return head.size() + slash.size() + tail.size(); }
    char16_t at(qsizetype i) const {
        if (i < head.size()) return head[i].unicode();
        i -= head.size();
        if (i < slash.size()) return slash[i].unicode();
        return tail[i - slash.size()].unicode();
    }
    quint64 hash() const {
        quint64 h = 0xcbf29ce484222325ull;
        for (const QStringView part : {head, slash, tail})
            for (const QChar c : part) h = (h ^ c.unicode()) * 0x100000001b3ull;
        return h ^ (h >> 29);
    }
    bool operator==(const VideoKey& o) const {
        if (size() != o.size()) return false;
        if (head.size() == o.head.size() && slash.size() == o.slash.size())
            return head == o.head && slash == o.slash && tail == o.tail;
        for (qsizetype i = 0; i < size(); ++i)
            if (at(i) != o.at(i)) return false;
        return true;
    }
};

VideoKey videoKeyOf(const Clip& c) {
    if (!c.recording.isEmpty()) return {c.recording, {}, {}};
    if (!keyedByPath(c.sourceKind)) return {c.videoID, {}, {}};
    const PathPieces p = pathPieces(c.sourcePath, c.relPath);
    return {p.head, p.slash, p.tail};
}

// Numbers video keys in the order they are first met. Open addressing over
// the keys' own texts, which live in the finds: no key text is made, hashed
// by Qt or freed, 60,000 times a regrouping.
class VideoNumbers {
public:
    explicit VideoNumbers(qsizetype expected) {
        size_t width = 16;
        while (width < size_t(expected) * 2) width *= 2;
        slots_.assign(width, -1);
        keys_.reserve(size_t(expected));
    }
    qint32 numberOf(const VideoKey& key) {
        const quint64 h = key.hash();
        const size_t mask = slots_.size() - 1;
        for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
            const qint32 n = slots_[i];
            if (n < 0) {
                if ((keys_.size() + 1) * 2 > slots_.size()) {
                    grow();
                    return numberOf(key);
                }
                slots_[i] = qint32(keys_.size());
                keys_.push_back({key, h});
                return slots_[i];
            }
            if (keys_[size_t(n)].hash == h && keys_[size_t(n)].key == key) return n;
        }
    }
    qsizetype size() const { return qsizetype(keys_.size()); }

private:
    struct Entry {
        VideoKey key;
        quint64 hash;
    };
    void grow() {
        std::vector<qint32> wider(slots_.size() * 2, -1);
        const size_t mask = wider.size() - 1;
        for (size_t n = 0; n < keys_.size(); ++n) {
            size_t i = size_t(keys_[n].hash) & mask;
            while (wider[i] >= 0) i = (i + 1) & mask;
            wider[i] = qint32(n);
        }
        slots_ = std::move(wider);
    }
    std::vector<qint32> slots_;
    std::vector<Entry> keys_;
};

int score(const Clip& c) {
    const qint64 w = c.bestWindows();
    const qint64 answer = c.state == ClipState::confirmed ? 1000 : c.state == ClipState::rejected ? -1000 : 0;
    return int(std::clamp<qint64>(w, 0, 1'000'000'000) + answer);
}

double rateDeviation(const Clip& c) { return c.playedRate > 0 ? std::abs(c.playedRate - 1) : 0; }

// The find keys met under one track id: the artist and title they were
// joined with, and their track-key number.
struct FindKey {
    QString artist;
    QString title;
    qint32 number;
};

}  // namespace

bool isBetter(const Clip& a, const Clip& b) {
    const int sa = score(a), sb = score(b);
    if (sa != sb) return sa > sb;
    if (a.windows != b.windows) return a.windows > b.windows;
    const double da = rateDeviation(a), db = rateDeviation(b);
    if (std::abs(da - db) > 0.001) return da < db;
    if (a.trackID == b.trackID) return false;
    return text::comparePlain(a.trackID, b.trackID) < 0;
}

QList<qint32> ClipKeys::clipsOfRelease(const QString& releaseID) const {
    const auto number = releaseNumber.constFind(releaseID);
    if (number == releaseNumber.cend() || *number >= releasePositions.size()) return {};
    return releasePositions[*number];
}

ClipKeys clipKeys(const FindList& clips, const Catalog& catalog, const QHash<QString, QString>& releaseOfTrack) {
    ClipKeys k;
    const qsizetype n = clips.size();
    k.song.resize(n);
    k.video.resize(n);
    k.track.resize(n);
    k.release.resize(n);

    // First pass: the numbers of each find. A find key (track id, artist,
    // title) is looked up by its track id, then its two texts compared, so no
    // key text is joined per find; its song and release are worked out once.
    // The index hands out the finds of one video together, so a find of the
    // same video or track key as the one before takes its numbers without a
    // look-up; the video key of a video id (one video row) is worked out once
    // per run of its finds.
    QHash<QString, QList<FindKey>> findKeys;
    QList<qint32> songOfTrackKey, releaseOfTrackKey;
    QHash<QString, qint32> songNumber;
    VideoNumbers videoNumber(n);
    findKeys.reserve(catalog.trackByID.size());
    songNumber.reserve(catalog.versionsBySong.size());
    const Clip* previous = nullptr;
    for (qsizetype p = 0; p < n; ++p) {
        const Clip& c = clips[p];
        qint32 trackKey = -1;
        if (previous && previous->trackID == c.trackID && previous->artist == c.artist && previous->title == c.title) {
            trackKey = k.track[p - 1];
        } else {
            QList<FindKey>& keys = findKeys[c.trackID];
            for (const FindKey& f : std::as_const(keys))
                if (f.artist == c.artist && f.title == c.title) {
                    trackKey = f.number;
                    break;
                }
            if (trackKey < 0) {
                trackKey = qint32(k.trackClip.size());
                keys.append({c.artist, c.title, trackKey});
                k.trackClip.append(qint32(p));
                const QString key = songKey(c, catalog.trackByID, catalog.folds, catalog.aliasOf);
                auto song = songNumber.constFind(key);
                if (song == songNumber.cend()) {
                    song = songNumber.insert(key, qint32(k.songKeys.size()));
                    k.songKeys.append(key);
                }
                songOfTrackKey.append(*song);
                qint32 release = -1;
                const auto releaseID = releaseOfTrack.constFind(c.trackID);
                if (releaseID != releaseOfTrack.cend()) {
                    auto number = k.releaseNumber.constFind(*releaseID);
                    if (number == k.releaseNumber.cend())
                        number = k.releaseNumber.insert(*releaseID, qint32(k.releaseNumber.size()));
                    release = *number;
                }
                releaseOfTrackKey.append(release);
            }
        }
        k.track[p] = trackKey;
        k.song[p] = songOfTrackKey[trackKey];
        k.release[p] = releaseOfTrackKey[trackKey];

        if (previous && previous->videoID == c.videoID) {
            k.video[p] = k.video[p - 1];
        } else {
            k.video[p] = videoNumber.numberOf(videoKeyOf(c));
        }
        previous = &c;
    }

    // Second pass: each find's row and release row. The rows of one video
    // are chained from the video (a video holds few songs), and the release
    // rows of one row from the row (a row's tracks lie on few releases), so
    // both are found through dense arrays rather than maps. The rows' finds
    // are then laid end to end in one list.
    k.songRows.resize(k.songKeys.size());
    k.releasePositions.resize(k.releaseNumber.size());
    std::vector<qint32> firstRowOfVideo(size_t(videoNumber.size()), -1);
    std::vector<qint32> nextRowOfVideo, rowSong;
    std::vector<qint32> firstReleaseRowOfRow;
    std::vector<qint32> nextReleaseRow, releaseOfReleaseRow;
    std::vector<qint32> rowOf(static_cast<size_t>(n));
    std::vector<qint32> releaseRowOf, releasePosition;  // of the finds on a release
    nextRowOfVideo.reserve(size_t(n));
    rowSong.reserve(size_t(n));
    firstReleaseRowOfRow.reserve(size_t(n));
    nextReleaseRow.reserve(size_t(n));
    releaseOfReleaseRow.reserve(size_t(n));
    releaseRowOf.reserve(size_t(n));
    releasePosition.reserve(size_t(n));
    k.rowVideo.reserve(n);
    k.rowFirst.reserve(n);
    for (qsizetype p = 0; p < n; ++p) {
        const qint32 s = k.song[p], v = k.video[p];
        qint32 row = firstRowOfVideo[size_t(v)];
        while (row >= 0 && rowSong[size_t(row)] != s) row = nextRowOfVideo[size_t(row)];
        if (row < 0) {
            row = qint32(rowSong.size());
            rowSong.push_back(s);
            nextRowOfVideo.push_back(firstRowOfVideo[size_t(v)]);
            firstRowOfVideo[size_t(v)] = row;
            firstReleaseRowOfRow.push_back(-1);
            k.rowVideo.append(v);
            k.rowFirst.append(clips[p].createdAt);
            if (k.songRows[s].isEmpty()) k.songOrder.append(s);
            k.songRows[s].append(row);
        } else if (clips[p].createdAt < k.rowFirst[row]) {
            k.rowFirst[row] = clips[p].createdAt;
        }
        rowOf[size_t(p)] = row;
        const qint32 r = k.release[p];
        if (r < 0) continue;
        k.releasePositions[r].append(qint32(p));
        qint32 releaseRow = firstReleaseRowOfRow[size_t(row)];
        while (releaseRow >= 0 && releaseOfReleaseRow[size_t(releaseRow)] != r)
            releaseRow = nextReleaseRow[size_t(releaseRow)];
        if (releaseRow < 0) {
            releaseRow = qint32(releaseOfReleaseRow.size());
            nextReleaseRow.push_back(firstReleaseRowOfRow[size_t(row)]);
            releaseOfReleaseRow.push_back(r);
            firstReleaseRowOfRow[size_t(row)] = releaseRow;
        }
        releaseRowOf.push_back(releaseRow);
        releasePosition.push_back(qint32(p));
    }
    k.rows = Runs<qint32>::grouped(rowOf, [](size_t p) { return qint32(p); }, qsizetype(rowSong.size()));
    k.releaseRows = Runs<qint32>::grouped(releaseRowOf, [&](size_t i) { return releasePosition[i]; },
                                          qsizetype(releaseOfReleaseRow.size()));
    return k;
}

qint32 bestOfRow(const FindList& clips, std::span<const qint32> row) {
    qint32 best = row.front();
    for (size_t i = 1; i < row.size(); ++i)
        if (isBetter(clips[row[i]], clips[best])) best = row[i];
    return best;
}

RowView rowView(const RowView& before, const FindList& clips, const ClipKeys& keys, const QList<qint32>& songs) {
    RowView view = before;
    for (const qint32 s : songs)
        for (const qint64 r : keys.songRows[s]) {
            const qint32 best = bestOfRow(clips, keys.rows[r]);
            if (view.rowClip[r] != best) view.rowClip[r] = best;
        }
    return view;
}

std::optional<QList<qint32>> changedFinds(const FindList& before, const FindList& after) {
    if (before.size() != after.size()) return std::nullopt;
    QList<qint32> changed;
    // A chunk both lists hold is the same finds: only the chunks a change
    // copied are compared.
    for (qsizetype c = 0; c < after.chunkCount(); ++c) {
        const FindList::Chunk* was = before.chunk(c);
        const FindList::Chunk* now = after.chunk(c);
        if (was == now) continue;
        for (size_t i = 0; i < now->size(); ++i)
            if (!((*was)[i] == (*now)[i])) changed.append(qint32(c * FindList::chunkSize + qsizetype(i)));
    }
    return changed;
}

QList<qint32> songsOf(const ClipKeys& keys, const QList<qint32>& positions) {
    QList<qint32> songs;
    songs.reserve(positions.size());
    for (const qint32 p : positions) songs.append(keys.song[p]);
    std::sort(songs.begin(), songs.end());
    songs.erase(std::unique(songs.begin(), songs.end()), songs.end());
    return songs;
}

RowView rowView(const FindList& clips, const ClipKeys& keys, const std::optional<QList<qint32>>& positions) {
    RowView view;
    if (!positions) {
        view.rows = keys.rows;
        view.rowVideo = keys.rowVideo;
        view.rowFirst = keys.rowFirst;
        view.songRows = keys.songRows;
        view.songOrder = keys.songOrder;
        view.rowClip.reserve(keys.rows.size());
        for (const std::span<const qint32> row : keys.rows) view.rowClip.append(bestOfRow(clips, row));
        return view;
    }
    view.songRows.resize(keys.songKeys.size());
    QHash<quint64, qint32> rowOfPair;
    rowOfPair.reserve(positions->size());
    std::vector<qint32> rowOf;
    rowOf.reserve(size_t(positions->size()));
    for (const qint32 p : *positions) {
        const qint32 s = keys.song[p], v = keys.video[p];
        const auto found = rowOfPair.constFind(pair(s, v));
        if (found != rowOfPair.cend()) {
            const qint32 row = *found;
            rowOf.push_back(row);
            if (isBetter(clips[p], clips[view.rowClip[row]])) view.rowClip[row] = p;
            if (clips[p].createdAt < view.rowFirst[row]) view.rowFirst[row] = clips[p].createdAt;
            continue;
        }
        const qint32 row = qint32(view.rowClip.size());
        rowOfPair.insert(pair(s, v), row);
        rowOf.push_back(row);
        view.rowClip.append(p);
        view.rowFirst.append(clips[p].createdAt);
        view.rowVideo.append(v);
        if (view.songRows[s].isEmpty()) view.songOrder.append(s);
        view.songRows[s].append(row);
    }
    view.rows = Runs<qint32>::grouped(rowOf, [&](size_t i) { return (*positions)[qsizetype(i)]; },
                                      view.rowClip.size());
    return view;
}

}  // namespace sonark::Grouping
