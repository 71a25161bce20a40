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
    // Last to first, so the first row of a repeated id is the one that stays:
    // each row is copied into its slot once, never default-made then assigned.
    for (auto t = tracks.crbegin(); t != tracks.crend(); ++t) trackByID.insert(t->id, *t);

    // 2. Artists and family keys of each canonical track. Artists are
    // numbered (few artists, many tracks) and each artist's distinct family
    // keys are listed once, so nothing is joined or looked up by text per
    // track beyond one set insertion.
    const qsizetype n = tracks.size();
    QStringList artistKeys;                 // by artist number: lowercased
    QHash<QString, qint32> artistOfLowered;  // lowercased artist to its number
    QHash<QString, qint32> artistOfStored;   // artist as stored to its number
    QHash<QString, QString> lowered;         // artist as stored to lowercased, for the credits
    const auto lower = [&](const QString& s) {
        const auto found = lowered.constFind(s);
        if (found != lowered.cend()) return *found;
        return *lowered.insert(s, text::lowercased(s));
    };
    const auto artistNumber = [&](const QString& stored) {
        const auto known = artistOfStored.constFind(stored);
        if (known != artistOfStored.cend()) return *known;
        const QString key = lower(stored);
        auto number = artistOfLowered.constFind(key);
        if (number == artistOfLowered.cend()) {
            number = artistOfLowered.insert(key, qint32(artistKeys.size()));
            artistKeys.append(key);
        }
        return *artistOfStored.insert(stored, *number);
    };
    std::vector<qint32> artistOf(static_cast<size_t>(n));
    QStringList familyOf;  // not yet folded
    familyOf.reserve(n);
    std::vector<QStringList> familiesOf;  // by artist number: distinct family keys
    QSet<std::pair<qint32, QString>> seen;
    seen.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const TrackRow& c = *canonicalOf(tracks[i], trackByID, aliasOf);
        const qint32 a = artistNumber(c.artist);
        QString family = familyKeyOf(c);
        if (size_t(a) >= familiesOf.size()) familiesOf.resize(size_t(a) + 1);
        const qsizetype before = seen.size();
        seen.insert({a, family});
        if (seen.size() != before) familiesOf[size_t(a)].append(family);
        artistOf[size_t(i)] = a;
        familyOf.append(std::move(family));
    }

    // 3. Folds per artist. Only artists with a key that folds into another
    // are kept: a missing artist folds nothing, which is what most are.
    for (size_t a = 0; a < familiesOf.size(); ++a) {
        if (familiesOf[a].size() < 2) continue;
        QHash<QString, QString> fold = foldFamilyKeyList(familiesOf[a]);
        bool folds_ = false;
        for (auto it = fold.cbegin(); it != fold.cend() && !folds_; ++it) folds_ = it.key() != it.value();
        if (folds_) folds.insert(artistKeys[qsizetype(a)], std::move(fold));
    }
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
    QHash<std::pair<qint32, QString>, qsizetype> songIndex;  // artist number and folded family key
    songIndex.reserve(n);
    qsizetype last = -1;  // the song of the previous track: versions of a song are often neighbours
    for (qsizetype i = 0; i < n; ++i) {
        qsizetype at = last;
        const qint32 a = artistOf[size_t(i)];
        if (i == 0 || a != artistOf[size_t(i) - 1] || familyOf[i] != familyOf[i - 1]) {
            const QString& artist = artistKeys[a];
            QString family = folded(folds, artist, familyOf[i]);
            auto index = songIndex.constFind({a, family});
            if (index == songIndex.cend()) {
                index = songIndex.insert({a, family}, bySong.size());
                bySong.append({keyOf(artist, family), {}, {}});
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
