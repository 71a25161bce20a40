#include "results/ArtistGroups.h"

#include "core/Confidence.h"
#include "core/Naming.h"
#include "core/SongTitle.h"
#include "core/Text.h"

#include <QSet>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace sonark::Grouping {

namespace {

// Lowercased texts of one grouping pass: few artists, many songs.
class Lowered {
public:
    const QString& operator()(const QString& s) {
        const auto found = map_.constFind(s);
        if (found != map_.cend()) return *found;
        return *map_.insert(s, text::lowercased(s));
    }

private:
    QHash<QString, QString> map_;
};

// Find ids (videoID "#" trackID) in plain text order, without joining them
// unless the videos differ in a way that needs it.
int compareFindIDs(const Clip& a, const Clip& b) {
    if (a.videoID == b.videoID) {
        if (a.trackID == b.trackID) return 0;
        return text::comparePlain(a.trackID, b.trackID);
    }
    return text::comparePlain(a.id(), b.id());
}

struct ShownRow {
    qint64 row;
    int rank;
    const Clip* find;
};

// Videos are gathered as numbers and counted once at the end: cheaper than a
// set per artist.
struct Artist {
    QString key;
    QList<SongGroup> songs;
    std::vector<qint32> shownVideos;
    std::vector<qint32> foundVideos;
};

qsizetype distinctCount(std::vector<qint32>& numbers) {
    std::sort(numbers.begin(), numbers.end());
    return std::unique(numbers.begin(), numbers.end()) - numbers.begin();
}

// A title's character count. Titles are mostly Latin text, where every code
// unit below the combining marks is a character of its own.
qsizetype titleLength(const QString& title) {
    const bool simple = std::all_of(title.cbegin(), title.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x300;
    });
    return simple ? title.size() : text::characterCount(title);
}

// A song has few releases and tracks: a look along the list is cheaper than a set.
void appendDistinct(QStringList& list, const QString& s) {
    if (!list.contains(s)) list.append(s);
}

void sortPlain(QStringList& list) { std::sort(list.begin(), list.end(), text::plainLess); }

// What one song of a view gives a list: its group (none when no row is
// shown), the key of the artist it is credited to, and its shown rows in the
// order shown with their confidence ranks.
struct SongMade {
    std::optional<SongGroup> song;
    QString artistKey;
    QList<qint64> shown;
    QList<qint8> ranks;
};

// The pass-wide values every song of a list reads.
struct SongPass {
    const FindList& clips;
    const Catalog& catalog;
    const ClipFilter& filter;
    const ClipKeys& keys;
    const RowView& view;
    QStringList terms;
    Lowered lower;
    QList<ShownRow> shown;  // scratch, reused song after song

    SongPass(const FindList& clips, const Catalog& catalog, const ClipFilter& filter, const ClipKeys& keys,
             const RowView& view)
        : clips(clips), catalog(catalog), filter(filter), keys(keys), view(view), terms(filter.searchTerms()) {}

    SongMade make(qint32 s);
};

SongMade SongPass::make(qint32 s) {
    SongMade made;
    // 2. The song's shown rows, each tested by its representative find.
    const QList<qint64>& songRows = view.songRows[s];
    shown.clear();
    for (const qint64 r : songRows) {
        const Clip& f = clips[view.rowClip[r]];
        if (!filter.matches(f, view.rowFirst[r])) continue;
        if (!terms.isEmpty()) {
            const std::span<const qint32> finds = view.rows[r];
            if (std::none_of(finds.begin(), finds.end(),
                             [&](qint32 p) { return ClipFilter::matchesSearch(clips[p], terms); }))
                continue;
        }
        shown.append({r, confidenceRank(confidenceOf(f)), &f});
    }
    if (shown.isEmpty()) return made;

    // 4. Names, from the first shown row's find.
    const Clip& first = *shown.first().find;
    const QString& k = keys.songKeys[s];
    const auto versionsFound = catalog.versionsBySong.constFind(k);
    static const QList<TrackRow> none;
    const QList<TrackRow>& versions = versionsFound != catalog.versionsBySong.cend() ? *versionsFound : none;
    const QString found = catalog.spelled.value(lower(first.artist), first.artist);
    QString credited;
    const auto credit = catalog.creditBySong.constFind(k);
    if (credit != catalog.creditBySong.cend()) {
        credited = *credit;
    } else {
        const auto part = Naming::artistPart(first.release);
        const QString a = part.value_or(first.artist);
        credited = catalog.spelled.value(lower(a), a);
    }

    // 5. Rows by band, then filmed latest first, then find id.
    std::sort(shown.begin(), shown.end(), [](const ShownRow& a, const ShownRow& b) {
        if (a.rank != b.rank) return a.rank > b.rank;
        if (a.find->filmed != b.find->filmed) return a.find->filmed > b.find->filmed;
        return compareFindIDs(*a.find, *b.find) < 0;
    });

    SongGroup song;
    song.id = k;
    song.artist = credited;
    if (lower(found) != lower(credited)) song.originalArtist = found;
    song.foundIn = songRows.size();

    // 6. The finds, dated by their rows; the song's found tracks.
    QList<qint32> positions;
    QList<double> dates;
    positions.reserve(shown.size());
    dates.reserve(shown.size());
    made.shown.reserve(shown.size());
    made.ranks.reserve(shown.size());
    QList<qint32> foundTracks;
    for (const ShownRow& r : shown) {
        positions.append(view.rowClip[r.row]);
        dates.append(view.rowFirst[r.row]);
        made.shown.append(r.row);
        made.ranks.append(qint8(r.rank));
        const qint32 t = keys.track[view.rowClip[r.row]];
        if (!foundTracks.contains(t)) foundTracks.append(t);
        switch (r.rank) {
        case 3: ++song.confirmed; break;
        case 2: ++song.strong; break;
        case 1: ++song.likely; break;
        default: ++song.maybe; break;
        }
        if (!song.newest || r.find->filmed > *song.newest) song.newest = r.find->filmed;
    }
    song.clips = ClipSlice(clips, std::move(positions), std::move(dates));

    // 7, 8. Title and releases, from the versions and the found tracks.
    qsizetype bestLength = -1;
    const auto consider = [&](const QString& title, const QString& artist, const QString& release) {
        const QString candidate = songTitle(title, artist);
        const qsizetype length = titleLength(candidate);
        if (bestLength < 0 || length < bestLength
            || (length == bestLength && text::comparePlain(candidate, song.title) < 0)) {
            song.title = candidate;
            bestLength = length;
        }
        if (!release.isEmpty()) appendDistinct(song.releases, release);
    };
    for (const TrackRow& v : versions) consider(v.title, v.artist, v.release);
    for (const qint32 t : foundTracks) {
        // A found track is mostly one of the versions: considering it again
        // changes nothing, and costs a song-title look-up.
        const Clip& c = clips[keys.trackClip[t]];
        if (std::none_of(versions.cbegin(), versions.cend(), [&](const TrackRow& v) {
                return v.title == c.title && v.artist == c.artist && v.release == c.release;
            }))
            consider(c.title, c.artist, c.release);
    }
    sortPlain(song.releases);

    // 9. Track ids.
    if (!versions.isEmpty()) {
        for (const TrackRow& v : versions) song.trackIDs.append(v.id);
    } else {
        for (const ShownRow& r : shown)
            for (const qint32 p : view.rows[r.row]) appendDistinct(song.trackIDs, clips[p].trackID);
        sortPlain(song.trackIDs);
    }

    // 11. The song joins its credited artist.
    made.artistKey = lower(credited);
    made.song = std::move(song);
    return made;
}

// 12. An artist from its songs and the videos of their shown and found rows.
ArtistGroup artistFromSongs(Artist& a) {
    std::sort(a.songs.begin(), a.songs.end(), [](const SongGroup& x, const SongGroup& y) {
        if (x.foundIn != y.foundIn) return x.foundIn > y.foundIn;
        if (const int c = text::comparePlain(x.title, y.title)) return c < 0;
        return text::comparePlain(x.id, y.id) < 0;
    });
    ArtistGroup g;
    g.id = a.key;
    g.name = a.songs.first().artist;
    g.clipCount = distinctCount(a.shownVideos);
    g.foundIn = distinctCount(a.foundVideos);
    QSet<QString> seen;
    for (const SongGroup& song : a.songs) {
        g.toReview += song.toReviewCount();
        for (const QString& r : song.releases)
            if (!seen.contains(r)) {
                seen.insert(r);
                g.releases.append(r);
            }
    }
    sortPlain(g.releases);
    g.songs = std::move(a.songs);
    return g;
}

// 13. Artists by videos found in, then by name in the user's order; ties by
// id so that a list comes out the same every time.
bool artistBefore(const ArtistGroup& x, const ArtistGroup& y) {
    if (x.foundIn != y.foundIn) return x.foundIn > y.foundIn;
    if (const int c = text::compareLocalizedCaseInsensitive(x.name, y.name)) return c < 0;
    return x.id < y.id;
}

// A song's shown and found rows join its artist's videos.
void addVideos(Artist& artist, const RowView& view, const QList<qint64>& shown, qint32 s) {
    for (const qint64 r : shown) artist.shownVideos.push_back(view.rowVideo[r]);
    for (const qint64 r : view.songRows[s]) artist.foundVideos.push_back(view.rowVideo[r]);
}

// The artist groups, and when asked, each shown row's confidence rank in the
// order of `shownRows` (the summary counts by it without judging again) and
// the parts each song gave.
ArtistList groupArtists(const FindList& clips, const Catalog& catalog, const ClipFilter& filter,
                        const ClipKeys& keys, const RowView& view, KeptGrouping* kept) {
    SongPass pass(clips, catalog, filter, keys, view);
    QList<Artist> artists;
    QHash<QString, qsizetype> artistIndex;
    ArtistList out;
    if (kept) kept->songs.resize(keys.songKeys.size());
    for (const qint32 s : view.songOrder) {
        SongMade made = pass.make(s);
        if (!made.song) continue;
        auto index = artistIndex.constFind(made.artistKey);
        if (index == artistIndex.cend()) {
            index = artistIndex.insert(made.artistKey, artists.size());
            artists.append({made.artistKey, {}, {}, {}});
        }
        Artist& artist = artists[*index];
        addVideos(artist, view, made.shown, s);
        out.shownRows.append(made.shown);
        artist.songs.append(std::move(*made.song));
        if (kept) {
            kept->ranks.append(made.ranks);
            kept->songsOfArtist[made.artistKey].append(s);
            kept->songs[s] = {std::move(made.artistKey), std::move(made.shown), std::move(made.ranks)};
        }
    }

    out.artists.reserve(artists.size());
    for (Artist& a : artists) out.artists.append(artistFromSongs(a));
    std::sort(out.artists.begin(), out.artists.end(), artistBefore);
    return out;
}

}  // namespace

ArtistList artistGroups(const FindList& clips, const Catalog& catalog, const ClipFilter& filter,
                        const ClipKeys& keys, const RowView& view) {
    return groupArtists(clips, catalog, filter, keys, view, nullptr);
}

KeptGrouping keptGrouping(const FindList& clips, const Catalog& catalog, const ClipFilter& filter,
                          const ClipKeys& keys, const RowView& view) {
    KeptGrouping kept;
    kept.filter = filter;
    kept.list = groupArtists(clips, catalog, filter, keys, view, &kept);
    return kept;
}

KeptGrouping keptGrouping(const KeptGrouping& before, const FindList& clips, const Catalog& catalog,
                          const ClipKeys& keys, const RowView& view, const QList<qint32>& songs) {
    KeptGrouping out;
    out.filter = before.filter;
    out.songs = before.songs;
    out.songsOfArtist = before.songsOfArtist;
    SongPass pass(clips, catalog, out.filter, keys, view);

    // The changed songs are made again; the artists they left or joined are
    // the ones to make again.
    QHash<qint32, SongGroup> made;
    QSet<QString> touched;
    for (const qint32 s : songs) {
        KeptGrouping::Song& part = out.songs[s];
        if (!part.shown.isEmpty()) {
            touched.insert(part.artist);
            const auto of = out.songsOfArtist.find(part.artist);
            of->removeOne(s);
            if (of->isEmpty()) out.songsOfArtist.erase(of);
        }
        SongMade again = pass.make(s);
        if (!again.song) {
            part = {};
            continue;
        }
        touched.insert(again.artistKey);
        // Kept in song order, as the whole grouping meets them.
        QList<qint32>& of = out.songsOfArtist[again.artistKey];
        of.insert(std::lower_bound(of.cbegin(), of.cend(), s) - of.cbegin(), s);
        made.insert(s, std::move(*again.song));
        part = {std::move(again.artistKey), std::move(again.shown), std::move(again.ranks)};
    }

    // The other artists keep their place in the order; the touched ones are
    // made from their songs (the unchanged ones as they were) and put back
    // where the order puts them.
    QHash<QString, const ArtistGroup*> was;
    out.list.artists.reserve(before.list.artists.size() + touched.size());
    for (const ArtistGroup& a : before.list.artists) {
        if (touched.contains(a.id))
            was.insert(a.id, &a);
        else
            out.list.artists.append(a);
    }
    for (const QString& key : std::as_const(touched)) {
        const auto of = out.songsOfArtist.constFind(key);
        if (of == out.songsOfArtist.cend()) continue;
        Artist artist{key, {}, {}, {}};
        const ArtistGroup* previous = was.value(key);
        for (const qint32 s : *of) {
            addVideos(artist, view, std::as_const(out.songs)[s].shown, s);
            if (const auto fresh = made.constFind(s); fresh != made.cend()) {
                artist.songs.append(*fresh);
                continue;
            }
            const QString& id = keys.songKeys[s];
            const auto kept = std::find_if(previous->songs.cbegin(), previous->songs.cend(),
                                           [&](const SongGroup& song) { return song.id == id; });
            artist.songs.append(*kept);
        }
        ArtistGroup g = artistFromSongs(artist);
        const auto at = std::lower_bound(out.list.artists.cbegin(), out.list.artists.cend(), g, artistBefore);
        out.list.artists.insert(at - out.list.artists.cbegin(), std::move(g));
    }
    // Unchanged songs read their finds from the new list: the finds at their
    // positions are the same, and the old list is let go.
    for (ArtistGroup& a : out.list.artists)
        for (SongGroup& song : a.songs) song.clips.rebase(clips);

    out.list.shownRows.reserve(before.list.shownRows.size());
    out.ranks.reserve(before.ranks.size());
    for (const qint32 s : view.songOrder) {
        const KeptGrouping::Song& part = std::as_const(out.songs)[s];
        if (part.shown.isEmpty()) continue;
        out.list.shownRows.append(part.shown);
        out.ranks.append(part.ranks);
    }
    // Nothing shown: no storage, as the whole grouping leaves it.
    if (out.list.shownRows.isEmpty()) out.list.shownRows = {};
    if (out.ranks.isEmpty()) out.ranks = {};
    return out;
}

Summary summary(const FindList& clips, const Catalog& catalog, const ClipKeys& keys, qsizetype latest) {
    const RowView view = rowView(clips, keys);
    return summary(keptGrouping(clips, catalog, ClipFilter(), keys, view), clips, keys, view, latest);
}

namespace {

// 2. Videos among the shown rows.
qint64 recordingsOf(const ArtistList& list, const ClipKeys& keys, const RowView& view) {
    qint32 videoCount = 0;
    for (const qint32 v : keys.video) videoCount = std::max(videoCount, v + 1);
    std::vector<bool> seenVideo(size_t(videoCount), false);
    qint64 n = 0;
    for (const qint64 r : list.shownRows) {
        const qint32 v = view.rowVideo[r];
        if (!seenVideo[size_t(v)]) {
            seenVideo[size_t(v)] = true;
            ++n;
        }
    }
    return n;
}

// Whether a shown row of this rank is to review. Rank 0 is maybe.
bool toReviewRow(const Clip& representative, qint8 rank) {
    return representative.state == ClipState::open && rank > 0;
}

// The shown rows to review that one song gave a list.
qint64 toReviewOfSong(const KeptGrouping::Song& song, const FindList& clips, const RowView& view) {
    qint64 n = 0;
    for (qsizetype i = 0; i < song.shown.size(); ++i)
        if (toReviewRow(clips[view.rowClip[song.shown[i]]], song.ranks[i])) ++n;
    return n;
}

// 3. The newest rows: latest first date first, then find id.
QList<Clip> newestOf(const ArtistList& list, const FindList& clips, const RowView& view, qsizetype latest) {
    QList<Clip> out;
    if (latest <= 0) return out;
    const auto before = [&](qint64 a, qint64 b) {
        if (view.rowFirst[a] != view.rowFirst[b]) return view.rowFirst[a] > view.rowFirst[b];
        return compareFindIDs(clips[view.rowClip[a]], clips[view.rowClip[b]]) < 0;
    };
    QList<qint64> newest;
    for (const qint64 r : list.shownRows) {
        if (newest.size() == latest && !before(r, newest.last())) continue;
        if (newest.size() == latest) newest.removeLast();
        newest.insert(std::upper_bound(newest.begin(), newest.end(), r, before) - newest.begin(), r);
    }
    for (const qint64 r : newest) {
        Clip c = clips[view.rowClip[r]];
        c.createdAt = view.rowFirst[r];
        out.append(std::move(c));
    }
    return out;
}

// 4. What release row i gives its release (sign 1) or gave it (sign -1),
// by the finds of `clips`: its video when its best find is not Not it, and
// one to review when that find is open and above maybe.
void tallyRow(ReleaseTally& tally, const ClipKeys& keys, const FindList& clips, qsizetype i, int sign) {
    const std::span<const qint32> row = keys.releaseRows[i];
    const Clip& f = clips[bestOfRow(clips, row)];
    if (f.state == ClipState::rejected) return;
    ReleaseCount& count = tally.counts[keys.release[row.front()]];
    qint32& live = tally.liveRows[std::as_const(tally.pairOfRow)[i]];
    const bool videoTurns = sign > 0 ? live++ == 0 : --live == 0;
    if (videoTurns) count.videos += sign;
    if (f.state == ClipState::open && confidenceOf(f) != Confidence::maybe) count.toReview += sign;
}

// Per release: videos whose best find of a song is not Not it, and those
// still open above maybe.
ReleaseTally tallyReleases(const FindList& clips, const ClipKeys& keys) {
    ReleaseTally tally;
    const qsizetype rows = keys.releaseRows.size();
    tally.releaseRowOf = QList<qint32>(clips.size(), -1);
    tally.pairOfRow.resize(rows);
    tally.counts.resize(keys.releaseNumber.size());
    std::vector<std::pair<quint64, qint32>> pairs;  // release number and video number, release row
    pairs.reserve(size_t(rows));
    for (qsizetype i = 0; i < rows; ++i) {
        const std::span<const qint32> row = keys.releaseRows[i];
        for (const qint32 p : row) tally.releaseRowOf[p] = qint32(i);
        const qint32 p = row.front();
        pairs.push_back({(quint64(quint32(keys.release[p])) << 32) | quint32(keys.video[p]), qint32(i)});
    }
    std::sort(pairs.begin(), pairs.end());
    qint32 pair = -1;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i == 0 || pairs[i].first != pairs[i - 1].first) ++pair;
        tally.pairOfRow[pairs[i].second] = pair;
    }
    tally.liveRows.fill(0, pair + 1);
    for (qsizetype i = 0; i < rows; ++i) tallyRow(tally, keys, clips, i, 1);
    return tally;
}

QHash<QString, ReleaseCount> releaseCountsOf(const ReleaseTally& tally, const ClipKeys& keys) {
    QHash<QString, ReleaseCount> out;
    out.reserve(keys.releaseNumber.size());
    for (auto it = keys.releaseNumber.cbegin(); it != keys.releaseNumber.cend(); ++it)
        out.insert(it.key(), tally.counts[*it]);
    return out;
}

// 5. Finds per track, counted by track key first.
QHash<QString, qint64> clipsPerTrackOf(const FindList& clips, const ClipKeys& keys) {
    QHash<QString, qint64> out;
    std::vector<qint64> perTrackKey(size_t(keys.trackClip.size()), 0);
    for (qsizetype p = 0; p < clips.size(); ++p)
        if (clips[p].state != ClipState::rejected) ++perTrackKey[size_t(keys.track[p])];
    out.reserve(keys.trackClip.size());
    for (qsizetype t = 0; t < keys.trackClip.size(); ++t)
        if (perTrackKey[size_t(t)] > 0) out[clips[keys.trackClip[t]].trackID] += perTrackKey[size_t(t)];
    return out;
}

}  // namespace

Summary summary(const KeptGrouping& sidebar, const FindList& clips, const ClipKeys& keys, const RowView& view,
                qsizetype latest) {
    Summary out;
    const ArtistList& list = sidebar.list;
    out.sidebar = list.artists;
    out.sidebarRecordings = recordingsOf(list, keys, view);
    for (qsizetype i = 0; i < list.shownRows.size(); ++i)
        if (toReviewRow(clips[view.rowClip[list.shownRows[i]]], sidebar.ranks[i])) ++out.toReview;
    out.latestFinds = newestOf(list, clips, view, latest);
    out.tally = tallyReleases(clips, keys);
    out.releaseCounts = releaseCountsOf(out.tally, keys);
    out.clipsPerTrack = clipsPerTrackOf(clips, keys);
    return out;
}

std::optional<Summary> summary(const SummaryBefore& before, const KeptGrouping& sidebar, const FindList& clips,
                               const ClipKeys& keys, const RowView& view, const QList<qint32>& changed,
                               const QList<qint32>& songs, qsizetype latest) {
    const ReleaseTally& was = before.tally;
    if (before.clips.size() != clips.size() || was.releaseRowOf.size() != clips.size()
        || was.pairOfRow.size() != keys.releaseRows.size() || was.counts.size() != keys.releaseNumber.size()
        || before.sidebar.songs.size() != keys.songKeys.size() || sidebar.songs.size() != keys.songKeys.size())
        return std::nullopt;
    // The keys number finds by track, artist and title: a find that changed
    // them is not counted where the keys put it.
    for (const qint32 p : changed) {
        const Clip& a = before.clips[p];
        const Clip& b = clips[p];
        if (a.trackID != b.trackID || a.artist != b.artist || a.title != b.title) return std::nullopt;
    }

    Summary out;
    out.sidebar = sidebar.list.artists;
    out.sidebarRecordings = recordingsOf(sidebar.list, keys, view);
    // Only the changed songs' rows are judged again; the others gave what
    // they gave before.
    out.toReview = before.toReview;
    for (const qint32 s : songs) {
        out.toReview -= toReviewOfSong(before.sidebar.songs[s], before.clips, before.view);
        out.toReview += toReviewOfSong(sidebar.songs[s], clips, view);
    }
    out.latestFinds = newestOf(sidebar.list, clips, view, latest);

    // The release rows holding a changed find take back what they gave and
    // give it again.
    out.tally = was;
    QList<qint32> rows;
    for (const qint32 p : changed)
        if (const qint32 r = was.releaseRowOf[p]; r >= 0) rows.append(r);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const qint32 r : rows) {
        tallyRow(out.tally, keys, before.clips, r, -1);
        tallyRow(out.tally, keys, clips, r, 1);
    }
    out.releaseCounts = releaseCountsOf(out.tally, keys);

    // Finds per track: the changed finds that came to or left Not it.
    out.clipsPerTrack = before.clipsPerTrack;
    for (const qint32 p : changed) {
        const bool counted = before.clips[p].state != ClipState::rejected;
        const bool counts = clips[p].state != ClipState::rejected;
        if (counted == counts) continue;
        const QString& id = clips[keys.trackClip[keys.track[p]]].trackID;
        if (counts) {
            ++out.clipsPerTrack[id];
            continue;
        }
        const auto found = out.clipsPerTrack.find(id);
        if (found == out.clipsPerTrack.end()) return std::nullopt;  // not counted as the finds before say
        if (--*found == 0) out.clipsPerTrack.erase(found);
    }
    return out;
}

}  // namespace sonark::Grouping
