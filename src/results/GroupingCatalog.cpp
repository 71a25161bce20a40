#include "results/GroupingCatalog.h"

#include "core/FamilyKey.h"
#include "core/Naming.h"
#include "core/Text.h"
#include "results/SongGroup.h"

#include <QSet>

#include <algorithm>

namespace sonark::Grouping {

namespace {

QString folded(const FamilyFolds& folds, const QString& artistKey, const QString& familyKey) {
    const auto artist = folds.constFind(artistKey);
    if (artist == folds.cend()) return familyKey;
    return artist->value(familyKey, familyKey);
}

QString keyOf(const QString& artistKey, const QString& familyKey) { return artistKey + u'|' + familyKey; }

const TrackRow* canonicalOf(const TrackRow& track, const QHash<QString, TrackRow>& trackByID,
                            const QHash<QString, QString>& aliasOf) {
    const auto alias = aliasOf.constFind(track.id);
    if (alias == aliasOf.cend()) return &track;
    const auto canonical = trackByID.constFind(*alias);
    return canonical == trackByID.cend() ? &track : &*canonical;
}

}  // namespace

QString familyKeyOf(const TrackRow& track) {
    return track.familyKey.isEmpty() ? makeFamilyKey(track.title) : track.familyKey;
}

QString trackSongKey(const TrackRow& track, const QHash<QString, TrackRow>& trackByID, const FamilyFolds& folds,
                     const QHash<QString, QString>& aliasOf) {
    const TrackRow& c = *canonicalOf(track, trackByID, aliasOf);
    const QString artist = text::lowercased(c.artist);
    return keyOf(artist, folded(folds, artist, familyKeyOf(c)));
}

QString songKey(const Clip& clip, const QHash<QString, TrackRow>& trackByID, const FamilyFolds& folds,
                const QHash<QString, QString>& aliasOf) {
    const auto alias = aliasOf.constFind(clip.trackID);
    if (alias != aliasOf.cend()) {
        const auto canonical = trackByID.constFind(*alias);
        if (canonical != trackByID.cend()) {
            const QString artist = text::lowercased(canonical->artist);
            return keyOf(artist, folded(folds, artist, familyKeyOf(*canonical)));
        }
    }
    const QString artist = text::lowercased(clip.artist);
    const auto track = trackByID.constFind(clip.trackID);
    const QString family = track != trackByID.cend() ? familyKeyOf(*track) : makeFamilyKey(clip.title);
    return keyOf(artist, folded(folds, artist, family));
}

Catalog::Catalog(const QList<TrackRow>& tracks, const SourcePlaces& sources, const QHash<QString, QString>& credits,
                 const QHash<QString, QString>& aliasOf_)
    : aliasOf(aliasOf_) {
    // 1. Tracks by id.
    trackByID.reserve(tracks.size());
    for (const TrackRow& t : tracks) {
        // One look-up per track: a new slot is the first row of its id.
        const qsizetype before = trackByID.size();
        TrackRow& slot = trackByID[t.id];
        if (trackByID.size() != before) slot = t;
    }

    // 2. Family keys of each canonical track, by lowercased artist. The key
    // of a track is worked out once here and reused in step 6.
    struct Song {
        QString artist;  // lowercased, of the canonical track
        QString family;  // not yet folded
    };
    QList<Song> songs;
    songs.reserve(tracks.size());
    QHash<QString, QSet<QString>> families;
    QHash<QString, QString> lowered;  // artist as stored to lowercased: few artists, many tracks
    const auto lower = [&](const QString& s) {
        const auto found = lowered.constFind(s);
        if (found != lowered.cend()) return *found;
        return *lowered.insert(s, text::lowercased(s));
    };
    for (const TrackRow& t : tracks) {
        const TrackRow& c = *canonicalOf(t, trackByID, aliasOf);
        Song s{lower(c.artist), familyKeyOf(c)};
        families[s.artist].insert(s.family);
        songs.append(std::move(s));
    }

    // 3. Folds per artist.
    folds.reserve(families.size());
    for (auto it = families.cbegin(); it != families.cend(); ++it) folds.insert(it.key(), foldFamilyKeys(it.value()));

    // 4. Credits. The release-name rule reads the track's folders with
    // several patterns; tracks of one folder share its answer, and tracks of
    // one release name share its artist part.
    QHash<QString, QString> nameOfFolder;
    QHash<QString, std::optional<QString>> artistOfName;
    QStringList credit;
    credit.reserve(tracks.size());
    for (const TrackRow& t : tracks) {
        const auto given = credits.constFind(t.id);
        if (given != credits.cend()) {
            credit.append(*given);
            continue;
        }
        QString name = text::trimmed(t.release);
        if (name.isEmpty() || Naming::isMastersFolder(name)) {
            const QString folder = t.folderID + QChar(0x0001) + t.sourcePath.left(std::max<qsizetype>(0, t.sourcePath.lastIndexOf(u'/')))
                                   + QChar(0x0001) + name;
            const auto known = nameOfFolder.constFind(folder);
            name = known != nameOfFolder.cend() ? *known : *nameOfFolder.insert(folder, releaseNameOfTrack(t, sources));
        }
        auto part = artistOfName.constFind(name);
        if (part == artistOfName.cend()) part = artistOfName.insert(name, Naming::artistPart(name));
        credit.append(part->value_or(t.artist));
    }

    // 5. Preferred spellings over the artists, then the credits.
    QStringList names;
    names.reserve(tracks.size() * 2);
    for (const TrackRow& t : tracks) names.append(t.artist);
    names.append(credit);
    spelled = Naming::spellings(names);

    // 6. Versions and credit counts per song key. Songs are numbered first,
    // so each song's list is made once at its final size and its few credits
    // are counted in a short list rather than a map of its own.
    struct Tally {
        QString credit;  // lowercased
        qint64 count;
    };
    struct SongTracks {
        QString key;
        QList<qsizetype> tracks;
        QList<Tally> credits;
    };
    QList<SongTracks> bySong;
    QHash<QString, qsizetype> songIndex;
    songIndex.reserve(tracks.size());
    qsizetype last = -1;  // the song of the previous track: versions of a song are often neighbours
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        qsizetype at = last;
        if (i == 0 || songs[i].artist != songs[i - 1].artist || songs[i].family != songs[i - 1].family) {
            const QString key = keyOf(songs[i].artist, folded(folds, songs[i].artist, songs[i].family));
            auto index = songIndex.constFind(key);
            if (index == songIndex.cend()) {
                index = songIndex.insert(key, bySong.size());
                bySong.append({key, {}, {}});
            }
            at = *index;
        }
        last = at;
        SongTracks& song = bySong[at];
        song.tracks.append(i);
        const QString& credited = lower(credit[i]);
        const auto tally = std::find_if(song.credits.begin(), song.credits.end(),
                                        [&](const Tally& t) { return t.credit == credited; });
        if (tally != song.credits.end())
            ++tally->count;
        else
            song.credits.append({credited, 1});
    }

    // 7. The credit of a song: the most counted, ties to the first in plain
    // text order, in its preferred spelling.
    versionsBySong.reserve(bySong.size());
    creditBySong.reserve(bySong.size());
    for (const SongTracks& song : bySong) {
        QList<TrackRow> versions;
        versions.reserve(song.tracks.size());
        for (const qsizetype i : song.tracks) versions.append(tracks[i]);
        versionsBySong.insert(song.key, versions);
        const Tally* winner = &song.credits.first();
        for (const Tally& t : song.credits)
            if (t.count > winner->count || (t.count == winner->count && text::comparePlain(t.credit, winner->credit) < 0))
                winner = &t;
        creditBySong.insert(song.key, spelled.value(winner->credit, winner->credit));
    }
}

const TrackRow& Catalog::canonicalTrack(const TrackRow& track) const { return *canonicalOf(track, trackByID, aliasOf); }

QString Catalog::releaseNameOfTrack(const TrackRow& track, const SourcePlaces& sources) {
    const QString r = text::trimmed(track.release);
    if (!r.isEmpty() && !Naming::isMastersFolder(r)) return r;
    const auto source = sources.constFind(track.folderID);
    const bool known = source != sources.cend();
    const auto folder = known ? Naming::releaseFolder(track.sourcePath, source->path, source->name)
                              : Naming::releaseFolder(track.sourcePath);
    if (folder) return Naming::releaseName(*folder);
    if (!r.isEmpty()) return r;
    return known ? source->name : QString();
}

QStringList Catalog::sameSongTrackIDs(const Clip& clip) const {
    QStringList ids;
    const auto versions = versionsBySong.constFind(songKey(clip, trackByID, folds, aliasOf));
    if (versions != versionsBySong.cend())
        for (const TrackRow& t : *versions) ids.append(t.id);
    if (!ids.contains(clip.trackID)) ids.append(clip.trackID);
    return ids;
}

std::optional<QString> keptSongSelection(const std::optional<QString>& selected, const QList<SongGroup>& songs,
                                         qsizetype position, bool first) {
    if (selected && std::any_of(songs.cbegin(), songs.cend(), [&](const SongGroup& s) { return s.id == *selected; }))
        return selected;
    if (songs.isEmpty()) return std::nullopt;
    if (first) return songs.first().id;
    return songs[std::min(songs.size() - 1, std::max<qsizetype>(0, position))].id;
}

QList<Clip> firstHeardDates(QList<Clip> clips, const QHash<QString, double>& firstHeard) {
    if (firstHeard.isEmpty()) return clips;
    for (Clip& c : clips) {
        if (c.recording.isEmpty()) continue;
        const auto first = firstHeard.constFind(c.recording + u'\n' + c.trackID);
        if (first != firstHeard.cend() && c.createdAt > *first) c.createdAt = *first;
    }
    return clips;
}

}  // namespace sonark::Grouping
