/*
 * Files tracks under releases by way of their content keys, then turns each release that got a
 * track into a group with an artist, a songs line and a place in the list. The work runs on
 * pointers into the arguments, which stay unchanged throughout. The groups and the maps by track
 * id are filled in one pass, so they agree with each other. Both public ways to a songs line end
 * in the same template and differ only in how they look up a track.
 */
#include "results/ReleaseGroups.h"

#include "core/ReleaseOrder.h"
#include "core/SongTitle.h"
#include "core/Text.h"
#include "foundation/Wording.h"
#include "results/DisplayTexts.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace sonark {

namespace {

// A track without a content key is filed under its own id: id 42 gives "track:42". Decisions are
// found only when they are stored under the same form of key.
QString contentKeyOf(const TrackRow& t) {
    return t.contentKey.isEmpty() ? QStringLiteral("track:") + t.id : t.contentKey;
}

// A release artist that names someone: set, and no various-artists name.
bool namesAnArtist(const QString& artist) {
    // The name is normalized before the test, so the various-artists check sees that form and not
    // the spelling in the row.
    return !artist.isEmpty() && !ReleaseSuggester::isVariousArtists(normalizedArtist(artist));
}

// Every track id filed as another track's recording.
QSet<QString> aliasedIDs(const TrackAliases& aliases) {
    QSet<QString> ids;
    // The canonical id itself stays out unless another entry lists it.
    for (const auto& [canonical, list] : aliases)
        for (const QString& id : list) ids.insert(id);
    return ids;
}

// Only the tracks an alias list names are ever looked up by id.
QHash<QString, const TrackRow*> aliasedTracks(const QList<TrackRow>& tracks, const QSet<QString>& aliased) {
    // The pointers lead into the tracks argument, and the first track of a repeated id is kept.
    QHash<QString, const TrackRow*> byID;
    if (aliased.isEmpty()) return byID;
    for (const TrackRow& t : tracks)
        if (aliased.contains(t.id) && !byID.contains(t.id)) byID.insert(t.id, &t);
    return byID;
}

// The facts come by value because the list is filtered and sorted here; the facts behind the
// pointers are not touched. trackOf returns a track for an id, or null when it has none.
template <typename TrackLookup>
QString songsLine(QList<const ReleaseFacts*> facts, const QSet<QString>& aliased, const TrackAliases& aliases,
                  const TrackLookup& trackOf) {
    // An aliased track makes no song of its own. Its title can appear only after the label of its
    // canonical track, in the "also filed as" part.
    facts.removeIf([&](const ReleaseFacts* f) { return aliased.contains(f->id); });
    if (facts.isEmpty()) return QString();
    // This sort has to come before the grouping, since the first fact met for a song fixes that
    // song's place on the line.
    std::stable_sort(facts.begin(), facts.end(), [](const ReleaseFacts* a, const ReleaseFacts* b) {
        return ReleaseSuggester::beforeInTrackOrder(*a, *b);
    });

    // Songs in the order of their first fact; each keeps its facts in track order.
    // A release holds a handful of songs: they are found by a look along the
    // list, and only a long release pays for a map.
    QList<QList<const ReleaseFacts*>> songs;
    QHash<QString, qsizetype> songOf;
    constexpr qsizetype looked = 16;
    for (const ReleaseFacts* f : facts) {
        qsizetype at = -1;
        if (songs.size() <= looked) {
            for (qsizetype i = 0; i < songs.size() && at < 0; ++i)
                if (songs[i].first()->songKey == f->songKey) at = i;
        } else {
            // The map is built once, at the first fact that meets 17 songs, from all songs
            // gathered so far. From then on it must be kept in step with the list.
            if (songOf.isEmpty())
                for (qsizetype i = 0; i < songs.size(); ++i) songOf.insert(songs[i].first()->songKey, i);
            at = songOf.value(f->songKey, -1);
        }
        if (at >= 0) {
            songs[at].append(f);
            continue;
        }
        // The size is read before the append, so it is the index the new song is about to get.
        // While the map is empty nothing is recorded, because building it later covers this song
        // too.
        if (!songOf.isEmpty()) songOf.insert(f->songKey, songs.size());
        songs.append({f});
    }

    QStringList labels;
    labels.reserve(songs.size());
    for (QList<const ReleaseFacts*>& song : songs) {
        QString label;
        if (song.size() == 1) {
            // Most songs of a release have one version: its own song name,
            // without copying its facts for the group helpers.
            label = ReleaseSuggester::songName(*song.first());
        } else {
            // Within one song the order changes from track order to version order, which the label
            // and the alias titles below then follow. The order of the songs themselves stays as
            // it was.
            std::stable_sort(song.begin(), song.end(), [](const ReleaseFacts* a, const ReleaseFacts* b) {
                return ReleaseSuggester::beforeInVersionOrder(*a, *b);
            });
            QList<ReleaseFacts> versions;
            for (const ReleaseFacts* f : song) versions.append(*f);
            label = ReleaseSuggester::groupSongName(versions) + QStringLiteral(" (")
                    + ReleaseSuggester::versionsLine(versions) + u')';
        }
        QStringList alsoFiled;
        for (const ReleaseFacts* f : song) {
            const auto links = aliases.find(f->id);
            if (links == aliases.end()) continue;
            // An id that has no track is left out without a trace; if none has one, the label gets
            // no addition.
            for (const QString& id : links->second)
                if (const TrackRow* track = trackOf(id)) alsoFiled.append(Grouping::songTitle(track->title, track->artist));
        }
        if (!alsoFiled.isEmpty()) label += QStringLiteral(" (also filed as ") + listInWords(alsoFiled) + u')';
        labels.append(label);
    }
    return labels.join(QStringLiteral(" · "));
}

}  // namespace

QString ReleaseGroup::title() const { return catNo ? *catNo + u' ' + name : name; }

QString ReleaseGroup::detailLine() const {
    QStringList pieces;
    if (catNo) pieces.append(*catNo);
    if (date) pieces.append(QStringLiteral("Released ") + releaseDateText(*date));
    return pieces.isEmpty() ? QStringLiteral("Release") : pieces.join(QStringLiteral(" · "));
}

size_t qHash(const ReleaseGroup& g, size_t seed) noexcept {
    // has_value is hashed beside the value so that no date and the date 0, or no catalog number
    // and an empty one, give different input. Together the two calls cover the fields that
    // operator== compares, and a new field belongs here as well.
    seed = qHashMulti(seed, g.id, g.name, g.catNo.has_value(), g.catNo.value_or(QString()), g.date.has_value(),
                      g.date.value_or(0), g.artist, g.trackIDs);
    return qHashMulti(seed, g.toReview, g.videos, g.how, g.folderKey, g.songsLine);
}

// Numbers 12 and 7 come in that order, followed by the groups at -1, which are told apart by date
// and then by name.
bool releaseGroupOrder(const ReleaseGroup& a, const ReleaseGroup& b) {
    const auto number = [](const ReleaseGroup& g) -> qint64 {
        return g.catNo ? text::parseDecimal(*g.catNo).value_or(-1) : -1;
    };
    const qint64 na = number(a), nb = number(b);
    if (na != nb) return na > nb;
    // Minus infinity puts an undated release after the dated ones. Two undated ones compare equal
    // and so fall through to the name without a case of their own.
    constexpr double past = -std::numeric_limits<double>::infinity();
    const double da = a.date.value_or(past), db = b.date.value_or(past);
    if (da == db) return text::compareLocalizedCaseInsensitive(a.name, b.name) < 0;
    return da > db;
}

QString releaseSongsLine(const QList<ReleaseFacts>& facts, const TrackAliases& aliases,
                         const QHash<QString, TrackRow>& tracksByID) {
    if (facts.isEmpty()) return QString();
    QList<const ReleaseFacts*> pointers;
    for (const ReleaseFacts& f : facts) pointers.append(&f);
    // The pointers and the lookup refer to the caller's containers, which have to stay alive only
    // for this call, as the result is a string of its own.
    return songsLine(pointers, aliasedIDs(aliases), aliases, [&](const QString& id) -> const TrackRow* {
        const auto found = tracksByID.constFind(id);
        return found != tracksByID.cend() ? &*found : nullptr;
    });
}

ReleaseGroups releaseGroups(const QList<TrackRow>& tracks, const ReleaseState& state,
                            const QList<ReleaseFacts>& facts, const TrackAliases& aliases) {
    // 1. Filing, releases in the order their first track is met.
    struct Filed {
        // Points into the release state, as the track pointers do into the tracks argument.
        const ReleaseRow* row;
        QList<const TrackRow*> tracks;
    };
    QList<Filed> filed;
    QHash<QString, qsizetype> filedIndex;
    for (const TrackRow& t : tracks) {
        const auto decision = state.decisions.find(contentKeyOf(t));
        // A track with no decision, with a decision for no release, or with a release that has no
        // row ends up in no group and in none of the maps.
        if (decision == state.decisions.end() || decision->second.releaseID.isEmpty()) continue;
        const auto row = state.rows.find(decision->second.releaseID);
        if (row == state.rows.end()) continue;
        const auto found = filedIndex.constFind(row->first);
        if (found != filedIndex.cend()) {
            filed[*found].tracks.append(&t);
        } else {
            // The index is taken before the append, so it matches the new entry. That entry starts
            // with its first track, so a Filed never has an empty track list.
            filedIndex.insert(row->first, filed.size());
            filed.append({&row->second, {&t}});
        }
    }

    // 2. Facts and tracks by id; the first of a repeated id wins.
    QHash<QString, const ReleaseFacts*> factsByID;
    factsByID.reserve(facts.size());
    for (const ReleaseFacts& f : facts) {
        // operator[] adds a null pointer for a new id, and the reference lets the first fact fill
        // it while later ones find it taken.
        const ReleaseFacts*& slot = factsByID[f.id];
        if (!slot) slot = &f;
    }
    const QSet<QString> aliased = aliasedIDs(aliases);
    const QHash<QString, const TrackRow*> tracksByID = aliasedTracks(tracks, aliased);
    // value gives a null pointer for an unknown id, which songsLine takes as no track.
    const auto trackOf = [&](const QString& id) { return tracksByID.value(id); };

    // 3. One group per release with tracks.
    ReleaseGroups out;
    out.groups.reserve(filed.size());
    out.releaseOfTrack.reserve(tracks.size());
    out.releaseName.reserve(tracks.size());
    out.creditOfTrack.reserve(tracks.size());
    for (const Filed& f : filed) {
        const ReleaseRow& row = *f.row;
        // One test decides both the artist shown and whether the tracks get a credit, so a name
        // worked out from the tracks never becomes a release credit.
        const bool credits = namesAnArtist(row.artist);
        ReleaseGroup g;
        g.id = row.id;
        g.name = row.name;
        if (!row.catNo.isEmpty()) g.catNo = row.catNo;
        g.date = row.date;
        g.how = row.how;
        g.folderKey = row.folder;
        if (credits) {
            g.artist = row.artist;
        } else {
            g.artist = QString::fromUtf16(kVariousArtists);
            // Only an empty artist is replaced by what the tracks agree on. Tracks by "Nilo" and
            // "NILO" give "Nilo", the first track's spelling, while a release marked as various
            // artists keeps the common wording even if its tracks share an artist.
            if (row.artist.isEmpty()) {
                const QString first = text::lowercased(f.tracks.first()->artist);
                const bool one = std::all_of(f.tracks.cbegin(), f.tracks.cend(), [&](const TrackRow* t) {
                    // The exact comparison comes first and spares lowercasing where the spelling
                    // is the same.
                    return t->artist == f.tracks.first()->artist || text::lowercased(t->artist) == first;
                });
                if (one) g.artist = f.tracks.first()->artist;
            }
        }
        QList<const ReleaseFacts*> releaseFacts;
        g.trackIDs.reserve(f.tracks.size());
        for (const TrackRow* t : f.tracks) {
            g.trackIDs.append(t->id);
            // A track without facts still counts as one of the release's tracks; it is only absent
            // from the songs line.
            if (const ReleaseFacts* fact = factsByID.value(t->id)) releaseFacts.append(fact);
            out.releaseOfTrack.insert(t->id, row.id);
            out.releaseName.insert(t->id, row.name);
            if (credits) out.creditOfTrack.insert(t->id, row.artist);
        }
        g.songsLine = songsLine(std::move(releaseFacts), aliased, aliases, trackOf);
        out.groups.append(std::move(g));
    }

    // 4. List order; a stable sort keeps equal releases in filing order.
    std::stable_sort(out.groups.begin(), out.groups.end(), releaseGroupOrder);
    return out;
}

}  // namespace sonark
