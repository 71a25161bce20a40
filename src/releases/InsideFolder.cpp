/*
 * Looks for smaller releases among the tracks of a folder that wasn't proposed whole.
 * suggestInside goes through album tags, catalog numbers, covers, versions of a song, single
 * remixes and songs already released, in that order. Each group is refused, joined to an existing
 * release or proposed as a new one, and then leaves the pool, so a later step can't claim its
 * tracks again. What remains in the pool at the end is for the caller to explain. The free
 * functions do the grouping, the lookups and the dates.
 */
#include "releases/InsideFolder.h"

#include "core/ReleaseOrder.h"
#include "releases/Candidates.h"
#include "releases/FolderName.h"
#include "releases/Scoring.h"
#include "releases/SuggesterBlocks.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace sonark::ReleaseSuggester {

namespace {

// Reasons on a card: at most four.
constexpr qsizetype shownReasons = 4;

QStringList cardReasons(const Score& s) {
    return (s.reasons + s.moreReasons).mid(0, shownReasons);
}

ReleaseSuggestion::Confidence confidenceOf(const Score& s) {
    // Only doubts lower the confidence; few or weak reasons don't.
    return s.doubts.isEmpty() ? ReleaseSuggestion::Confidence::sure : ReleaseSuggestion::Confidence::likely;
}

qsizetype distinctArtists(const QList<ReleaseFacts>& group) {
    QSet<QString> forms;
    // Artists are compared in normalized form, so spellings with the same form count once. A
    // non-empty group gives at least 1.
    for (const ReleaseFacts& f : group) forms.insert(normalizedArtist(f.artist));
    return forms.size();
}

// The release (id and row) the key's entry names, when the state still holds it.
const std::pair<const QString, ReleaseRow>* existingRelease(const QHash<QString, QString>& lookup, const QString& key,
                                                            const ReleaseState& state) {
    const auto id = lookup.constFind(key);
    if (id == lookup.cend()) return nullptr;
    // The lookup may name a release the state has no row for; the null result then makes the
    // callers treat the group as new. The pointer leads into state.rows and holds only while that
    // row stays.
    const auto row = state.rows.find(*id);
    return row == state.rows.end() ? nullptr : &*row;
}

}  // namespace

void removeTracks(const QList<ReleaseFacts>& group, QList<ReleaseFacts>& pool) {
    QSet<QString> ids;
    for (const ReleaseFacts& f : group) ids.insert(f.id);
    pool.removeIf([&](const ReleaseFacts& f) { return ids.contains(f.id); });
}

std::map<QString, QList<ReleaseFacts>> groupByKey(const QList<ReleaseFacts>& tracks,
                                                  const std::function<QString(const ReleaseFacts&)>& key) {
    // Positions first, then each list made at its size: growing a list of
    // facts copies every record each time it grows.
    std::map<QString, QList<qsizetype>> positions;
    // Keys a, b, a give a → 0, 2 and b → 1, so each list keeps the input order and key runs once
    // per track.
    for (qsizetype i = 0; i < tracks.size(); ++i) positions[key(tracks[i])].append(i);
    std::map<QString, QList<ReleaseFacts>> groups;
    for (const auto& [k, at] : positions) {
        QList<ReleaseFacts>& list = groups[k];
        list.reserve(at.size());
        for (qsizetype i : at) list.append(tracks[i]);
    }
    return groups;
}

std::map<QString, QList<ReleaseFacts>> groupByAlbum(const QList<ReleaseFacts>& tracks) {
    return groupByKey(tracks, albumKey);
}

std::map<QString, QList<ReleaseFacts>> groupBySong(const QList<ReleaseFacts>& tracks) {
    return groupByKey(tracks, [](const ReleaseFacts& f) { return f.songKey; });
}

QString catalogKey(const ReleaseFacts& track) {
    // Tags that differ only in case fall into one group this way.
    return track.tags.catNo.toUpper();
}

QString coverKey(const ReleaseFacts& track) {
    return track.tags.artHash;
}

std::optional<double> tagDate(const QList<ReleaseFacts>& tracks) {
    const std::optional<QString> tag =
        oneDistinctTag(tracks, [](const ReleaseFacts& f) -> const QString& { return f.tags.date; });
    if (!tag) return std::nullopt;
    // The longest format must come first, or "2021-03-14" would already match as the year 2021.
    // Text after the date is cut off. "2021-03" fails the first format and gives 1 March;
    // "2021-00-00" fails the first two and gives 1 January 2021.
    for (const QString& format : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy-MM"), QStringLiteral("yyyy")}) {
        const QDate day = QDate::fromString(tag->left(format.size()), format);
        if (!day.isValid()) continue;
        QDateTime noon(day, QTime(12, 0), Qt::LocalTime);
        // A noon the clock skips: the first minute after the gap (gaps last
        // at most a few hours).
        for (int minute = 1; !noon.isValid() && minute <= 24 * 60; ++minute)
            noon = QDateTime(day, QTime(12, 0).addSecs(minute * 60), Qt::LocalTime);
        if (!noon.isValid()) return std::nullopt;
        return double(noon.toSecsSinceEpoch());
    }
    return std::nullopt;
}

bool FolderWork::refused(const QList<ReleaseFacts>& group) {
    // More than a test: a refused group also gets its reason in unfiled, so asking twice would
    // list its tracks twice. The pool isn't touched, and the callers remove the group themselves
    // whatever the answer.
    if (!state->dismissed.contains(setHash(keys(group)))) return false;
    for (const ReleaseFacts& f : group) unfiled.append({f.id, QString::fromUtf16(refusedReason)});
    return true;
}

void FolderWork::suggestInside(QList<ReleaseFacts>& pool) {
    const QString various = QString::fromUtf16(compilationArtist);

    // Step 1: album tags.
    QList<ReleaseFacts> tagged;
    for (const ReleaseFacts& f : pool)
        if (!f.tags.album.isEmpty()) tagged.append(f);
    for (auto& [albumKeyText, group] : groupByAlbum(tagged)) {
        // Sorting comes before front(), because the first track in order supplies the album text
        // and the artist below.
        sortInTrackOrder(group);
        const ReleaseFacts& first = group.front();
        const Score s = score(group, false, {});
        // An album already in the catalog gets its tracks as a join, under the release's own name
        // and artist rather than the tags'.
        if (const auto* release = existingRelease(albums, albumKeyText, *state)) {
            if (!refused(group)) {
                ReleaseSuggestion out = suggestionOf(group);
                out.kind = ReleaseSuggestion::Join{release->first};
                out.shape = ReleaseSuggestion::Shape::join;
                out.name = release->second.name;
                out.artist = release->second.artist;
                out.confidence = ReleaseSuggestion::Confidence::sure;
                out.reasons = {QStringLiteral("same album tag")};
                suggestions.append(std::move(out));
            }
        } else if (!refused(group)) {
            QString artist;
            // The first track's album artist speaks for the group. Without one, a single track
            // artist is used, and several become the compilation artist.
            if (!first.tags.albumArtist.isEmpty())
                artist = isVariousArtists(normalizedArtist(first.tags.albumArtist)) ? various : first.tags.albumArtist;
            else
                artist = distinctArtists(group) == 1 ? first.artist : various;
            QString name = first.tags.album;
            // Album "Lowtide" by "Vanta Mode" becomes "Vanta Mode - Lowtide"; a compilation, or an
            // album that already opens with the artist, keeps its plain name.
            if (artist != various && !normalizedArtist(name).startsWith(normalizedArtist(artist)))
                name = artist + QStringLiteral(" - ") + name;
            ReleaseSuggestion out = suggestionOf(group);
            out.kind = ReleaseSuggestion::Release{};
            out.shape = ReleaseSuggestion::Shape::tags;
            out.name = name;
            out.artist = artist;
            out.catNo = tagCatalogNumber(group);
            out.date = tagDate(group);
            out.confidence = confidenceOf(s);
            // One track with an album tag is enough for a release here, unlike the steps below
            // that need two.
            out.reasons = group.size() == 1 ? QStringList{QStringLiteral("its album tag")} : cardReasons(s);
            suggestions.append(std::move(out));
        }
        // Runs for refused groups too; otherwise a later step could offer the same tracks under
        // another heading.
        removeTracks(group, pool);
    }

    // Step 2: catalog numbers, then covers.
    for (const auto key : {catalogKey, coverKey}) {
        // Tracks without the key are left out first, since groupByKey would put them all together
        // under the empty key as if they matched.
        QList<ReleaseFacts> keyed;
        for (const ReleaseFacts& f : pool)
            if (!key(f).isEmpty()) keyed.append(f);
        for (auto& [keyText, group] : groupByKey(keyed, key)) {
            // A track alone with its catalog number stays in the pool and can still be matched by
            // its cover in the second pass.
            if (group.size() < 2) continue;
            sortInTrackOrder(group);
            const ReleaseFacts& first = group.front();
            const Score s = score(group, false, {});
            if (!refused(group)) {
                const QString artist = distinctArtists(group) == 1 ? first.artist : various;
                ReleaseSuggestion out = suggestionOf(group);
                out.kind = ReleaseSuggestion::Release{};
                out.shape = ReleaseSuggestion::Shape::tags;
                // Step 1 has taken out every track with an album tag, so there is no album to use
                // and the first song in track order gives the name.
                out.name = artist == various ? first.song : artist + QStringLiteral(" - ") + first.song;
                out.artist = artist;
                out.catNo = tagCatalogNumber(group);
                out.confidence = confidenceOf(s);
                out.reasons = cardReasons(s);
                suggestions.append(std::move(out));
            }
            removeTracks(group, pool);
        }
    }

    // Step 3: versions of one song.
    for (auto& [song, group] : groupBySong(pool)) {
        if (group.size() < 2) continue;
        sortInVersionOrder(group);
        const ReleaseFacts& first = group.front();
        if (const auto* release = existingRelease(released, song, *state)) {
            if (!refused(group)) joinSong(group, release->first, release->second);
        } else {
            QString name = first.artist + QStringLiteral(" - ") + groupSongName(group);
            const bool allRemixes =
                std::all_of(group.cbegin(), group.cend(), [](const ReleaseFacts& f) { return f.remix.has_value(); });
            // The suffix needs every track to be a remix and an artist outside label. One original
            // among them is enough to leave it off.
            if (allRemixes && !label.contains(normalizedArtist(first.artist))) name += QStringLiteral(" (Remixes)");
            const bool known = hasKnownVersions(group, state->versions);
            if (!refused(group)) suggestSingle(group, name, known);
        }
        removeTracks(group, pool);
    }

    // Step 4: single remixes.
    const QList<ReleaseFacts> beforeRemixes = pool;
    // Walks a copy, because the body removes tracks from the pool itself.
    for (const ReleaseFacts& track : beforeRemixes) {
        if (!track.remix) continue;
        // A group of one lets a single track go through the same refusal and removal as the larger
        // groups.
        const QList<ReleaseFacts> group{track};
        if (const auto* release = existingRelease(released, track.songKey, *state)) {
            if (!refused(group)) joinVersion(track, release->first, release->second);
        } else {
            const QString artistForm = normalizedArtist(track.artist);
            // The track's own artist is kept when it is in label or remixed itself; otherwise the
            // remixer is credited as the release's artist.
            const bool own = label.contains(artistForm) || artistForm == normalizedArtist(track.remix->by);
            const QString artist = own ? track.artist : remixerName(track.remix->by, label);
            if (!refused(group)) suggestRemix(track, artist, own);
        }
        removeTracks(group, pool);
    }

    // Step 5: songs already on a release.
    const QList<ReleaseFacts> left = pool;
    // By now the pool has no remixes and no two tracks of one song, so each track is judged alone.
    for (const ReleaseFacts& track : left) {
        const auto* release = existingRelease(released, track.songKey, *state);
        // Without a release for its song the track stays in the pool, which is how the caller
        // learns that it is alone.
        if (!release) continue;
        const QList<ReleaseFacts> group{track};
        if (!refused(group)) joinVersion(track, release->first, release->second);
        removeTracks(group, pool);
    }
}

}  // namespace sonark::ReleaseSuggester
