/*
 * Turns the catalog's songs into search entries and picks the other songs heard at the same place
 * as a request's finds. Each song becomes one entry: a display track supplies the names, while
 * counts, releases and file names are gathered over all its versions. Recency is a position in the
 * recent list, kept apart from the other fields so that applyRecency can set it again without
 * rebuilding the entries. The functions that take the model only pass its data on to the ones that
 * work on values.
 */
#include "model/review/TrackCandidates.h"

#include "copies/ClipCopies.h"
#include "core/SongTitle.h"
#include "core/Text.h"
#include "model/AppModel.h"
#include "results/FindList.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace sonark::TrackCandidates {

namespace {

// The file name without its last extension («Night.v2.wav» → «Night.v2»).
QString withoutExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot at position 0 does not count, so ".wav" stays whole; so does a name without a dot.
    return dot > 0 ? fileName.left(dot) : fileName;
}

// The smallest position among the song's versions wins: versions at 4 and 1 give 1. A song with no
// recent version has no recency, which differs from position 0, the front of the list.
std::optional<qint64> recencyOf(const QStringList& trackIDs, const QHash<QString, qint64>& recent) {
    std::optional<qint64> best;
    for (const QString& id : trackIDs) {
        const auto at = recent.constFind(id);
        if (at != recent.cend() && (!best || *at < *best)) best = *at;
    }
    return best;
}

}  // namespace

QHash<QString, qint64> recentPositions(const QStringList& recentIDs) {
    QHash<QString, qint64> positions;
    // A repeated id keeps its first position: a, b, a gives a = 0 and b = 1.
    for (qsizetype i = 0; i < recentIDs.size(); ++i)
        if (!positions.contains(recentIDs[i])) positions.insert(recentIDs[i], i);
    return positions;
}

std::optional<TrackSearch::Entry> searchEntry(const QString& songKey, const QList<TrackRow>& tracks,
                                              const QHash<QString, qint64>& recent, const EntryFacts& facts) {
    if (tracks.isEmpty()) return std::nullopt;
    // The first version that is not excluded names the song; if all are excluded, the first one
    // does, so the song still gets an entry.
    const auto shown = std::find_if(tracks.cbegin(), tracks.cend(), [](const TrackRow& t) { return !t.excluded; });
    const TrackRow& display = shown != tracks.cend() ? *shown : tracks.first();

    TrackSearch::Entry entry;
    entry.id = display.id;
    entry.songKey = songKey;
    entry.versions = tracks.size();
    // True only when every version is typed. The early return above matters here, as all_of is
    // true for an empty list.
    entry.typed = std::all_of(tracks.cbegin(), tracks.cend(), [](const TrackRow& t) { return t.isTyped; });
    QStringList releaseNames;
    for (const TrackRow& track : tracks) {
        entry.trackIDs.append(track.id);
        const auto clips = facts.clipsPerTrack.find(track.id);
        // A track without a count adds nothing to the sum.
        if (clips != facts.clipsPerTrack.end()) entry.clips += clips->second;
        const auto releaseID = facts.releaseOfTrack.constFind(track.id);
        if (releaseID == facts.releaseOfTrack.cend()) continue;
        const auto group = std::find_if(facts.releases.cbegin(), facts.releases.cend(),
                                        [&](const ReleaseGroup& r) { return r.id == *releaseID; });
        if (group != facts.releases.cend()) releaseNames.append(group->name);
    }
    entry.recency = recencyOf(entry.trackIDs, recent);
    // The first release name found in version order, which may belong to another version than the
    // one displayed. The other names stay searchable through the fields.
    entry.release = releaseNames.isEmpty() ? QString() : releaseNames.first();
    entry.title = Grouping::songTitle(display.title, display.artist);
    entry.artist = display.artist;
    entry.artistKey = text::lowercased(entry.artist);
    entry.titleKey = text::lowercased(entry.title);

    const QString ft = TrackSearch::fold(entry.title);
    const QString fa = TrackSearch::fold(entry.artist);
    // Two forms to match against, the title alone and artist plus title; without an artist both
    // are the title, which avoids a leading space.
    entry.titles = {ft, fa.isEmpty() ? ft : fa + u' ' + ft};
    QStringList fields{ft, fa};
    for (const QString& name : std::as_const(releaseNames)) fields.append(TrackSearch::fold(name));
    for (const TrackRow& track : tracks) fields.append(TrackSearch::fold(withoutExtension(track.fileName)));
    // An empty artist or file name must not remain as an empty field.
    fields.removeAll(QString());
    entry.fields = fields;
    // Words are kept once, in order of first appearance: the fields "night", "ada" and "night v2"
    // give night, ada, v2.
    QSet<QString> seen;
    for (const QString& field : std::as_const(entry.fields))
        for (const QString& word : field.split(u' ', Qt::SkipEmptyParts))
            if (!seen.contains(word)) {
                seen.insert(word);
                entry.words.append(word);
            }
    return entry;
}

// Entries come out in the map's iteration order; buildCandidates does the sorting. The positions
// are computed once here and shared by all songs.
QList<TrackSearch::Entry> searchEntries(const Grouping::Catalog& catalog, const QStringList& recentIDs,
                                        const EntryFacts& facts) {
    const QHash<QString, qint64> recent = recentPositions(recentIDs);
    QList<TrackSearch::Entry> entries;
    entries.reserve(catalog.versionsBySong.size());
    for (auto song = catalog.versionsBySong.cbegin(); song != catalog.versionsBySong.cend(); ++song)
        if (std::optional<TrackSearch::Entry> entry = searchEntry(song.key(), song.value(), recent, facts))
            entries.append(std::move(*entry));
    return entries;
}

void applyRecency(QList<TrackSearch::Entry>& entries, const QStringList& recentIDs) {
    const QHash<QString, qint64> recent = recentPositions(recentIDs);
    for (TrackSearch::Entry& entry : entries) entry.recency = recencyOf(entry.trackIDs, recent);
}

QString songKeyOf(const Clip& clip, const Grouping::Catalog& catalog) {
    return Grouping::songKey(clip, catalog.trackByID, catalog.folds, catalog.aliasOf);
}

// Lists finds of other songs at the request's place, one per song, with the highest bestWindows
// first. An empty request, or one whose finds lie at different places, gives an empty list.
QList<Clip> alsoHeard(const QList<Clip>& request, const FindList& clips, const Grouping::Catalog& catalog) {
    if (request.isEmpty()) return {};
    const QString recording = placeKey(request.first());
    for (const Clip& clip : request)
        if (placeKey(clip) != recording) return {};
    // The request's own songs are left out by song key, so another version of the same song is not
    // offered either.
    QSet<QString> ownSongs;
    for (const Clip& clip : request) ownSongs.insert(songKeyOf(clip, catalog));

    QList<std::pair<Clip, QString>> kept;
    for (const Clip& clip : clips) {
        if (clip.state == ClipState::rejected || placeKey(clip) != recording) continue;
        QString key = songKeyOf(clip, catalog);
        if (!ownSongs.contains(key)) kept.append({clip, std::move(key)});
    }
    // Sorting before the duplicates are dropped decides which find stands for a song. With X at 3
    // and 5 and Y at 4, the result is X's 5, then Y's 4; ties keep the find list's order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return a.first.bestWindows() > b.first.bestWindows(); });
    QList<Clip> result;
    QSet<QString> songs;
    for (auto& [clip, key] : kept)
        if (!songs.contains(key)) {
            songs.insert(key);
            result.append(std::move(clip));
        }
    return result;
}

QList<Clip> alsoHeardClips(const AppModel& model, const RetrackRequest& request) {
    return alsoHeard(request.clips, model.clips(), model.catalog);
}

EntryFacts entryFactsOf(const AppModel& model) {
    return EntryFacts{model.releaseOfTrack, model.releases(), model.clipsPerTrack()};
}

}  // namespace sonark::TrackCandidates
