/*
 * Builds suggestions for the versions of a song and for remixes, and warns when two tracks share
 * an ISRC but differ in length. Each of the four builders starts from suggestionOf, which fills in
 * the keys, id, track order, folder and notes, then sets what is particular to its case and
 * appends the result to suggestions. The ISRC check looks tracks up through isrcs, whose positions
 * must refer to the same list as all.
 */
#include "releases/Candidates.h"

#include "core/ReleaseOrder.h"
#include "releases/SuggesterBlocks.h"
#include "releases/Scoring.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sonark::ReleaseSuggester {

namespace {

std::optional<QString> noteAgainst(const ReleaseFacts& track, const ReleaseFacts& other) {
    if (other.id == track.id || other.tags.isrc != track.tags.isrc) return std::nullopt;
    const double apart = std::abs(other.duration - track.duration);
    // Exactly 2 s apart is still accepted: lengths of 180 s and 182 s give no note, 180 s and 183
    // s do. Written as a negation, the test also gives no note when the difference is not a
    // number.
    if (!(apart > isrcClashSeconds)) return std::nullopt;
    return QStringLiteral("“") + track.song + QStringLiteral("” has the ISRC of “") + other.song +
           QStringLiteral("” (") + wholeSeconds(apart) + QStringLiteral(" s apart): check its tags.");
}

}  // namespace

QString remixerName(const QString& name, const QSet<QString>& label) {
    const QString folded = normalizedArtist(name);
    if (label.contains(folded)) return name;
    qsizetype longest = 0;
    // The added space makes the match end at a word: a label artist "ann" matches the folded name
    // "ann bee" but not "anna bee". Taking the longest match keeps the result independent of the
    // set's iteration order.
    for (const QString& artist : label)
        if (artist.size() > longest && folded.startsWith(artist + u' ')) longest = artist.size();
    if (longest == 0) return name;
    return name.mid(longest).trimmed();
}

QHash<QString, QList<qsizetype>> isrcIndex(const QList<ReleaseFacts>& all) {
    QHash<QString, QList<qsizetype>> index;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (!all[i].tags.isrc.isEmpty()) index[all[i].tags.isrc].append(i);
    return index;
}

std::optional<QString> isrcNote(const ReleaseFacts& track, const QList<ReleaseFacts>& all,
                                const QHash<QString, QList<qsizetype>>& index) {
    if (track.tags.isrc.isEmpty()) return std::nullopt;
    // An empty index falls back to scanning the whole catalog. Positions are stored in ascending
    // order, so both routes return the same first clash.
    if (!index.isEmpty()) {
        const auto same = index.constFind(track.tags.isrc);
        if (same == index.cend()) return std::nullopt;
        for (qsizetype i : *same)
            if (auto note = noteAgainst(track, all[i])) return note;
        return std::nullopt;
    }
    for (const ReleaseFacts& other : all)
        if (auto note = noteAgainst(track, other)) return note;
    return std::nullopt;
}

std::optional<QString> FolderWork::isrcNote(const ReleaseFacts& track) const {
    return ReleaseSuggester::isrcNote(track, all, isrcs);
}

ReleaseSuggestion FolderWork::suggestionOf(const QList<ReleaseFacts>& group) const {
    ReleaseSuggestion s;
    s.keys = keys(group);
    s.id = setHash(s.keys);
    // sortGroup's order, over pointers: copying the facts to sort them costs
    // more than the rest of the suggestion.
    std::vector<const ReleaseFacts*> ordered;
    ordered.reserve(group.size());
    for (const ReleaseFacts& f : group) ordered.push_back(&f);
    // Decided once for the whole group, because std::stable_sort needs one consistent ordering for
    // all its comparisons. Tracks that tie keep their order from the group.
    const bool oneSong = isOneSong(group);
    std::stable_sort(ordered.begin(), ordered.end(), [oneSong](const ReleaseFacts* a, const ReleaseFacts* b) {
        return oneSong ? beforeInVersionOrder(*a, *b) : beforeInTrackOrder(*a, *b);
    });
    for (const ReleaseFacts* f : ordered) s.trackIDs.append(f->id);
    s.folderKey = key;
    s.folderName = tracks.front().folderName;
    // Notes follow the group's order, not the sorted one of trackIDs, with at most one per track.
    // Two clashing tracks in the same group can each add a note about the other.
    for (const ReleaseFacts& f : group)
        if (auto note = isrcNote(f)) s.notes.append(*note);
    return s;
}

// The group must not be empty, since its first track names the song in the reason. Name and artist
// come from the release being joined, not from the tracks.
void FolderWork::joinSong(const QList<ReleaseFacts>& group, const QString& releaseID, const ReleaseRow& row) {
    ReleaseSuggestion s = suggestionOf(group);
    s.kind = ReleaseSuggestion::Join{releaseID};
    s.shape = ReleaseSuggestion::Shape::join;
    s.name = row.name;
    s.artist = row.artist;
    s.confidence = ReleaseSuggestion::Confidence::likely;
    s.reasons = {QStringLiteral("versions of ") + group.front().song + QStringLiteral(": ") + versionsLine(group)};
    suggestions.append(std::move(s));
}

// knownVersions only adds a reason; the confidence is sure either way. The first track supplies
// the release artist, so the group must not be empty.
void FolderWork::suggestSingle(const QList<ReleaseFacts>& group, const QString& name, bool knownVersions) {
    ReleaseSuggestion s = suggestionOf(group);
    s.kind = ReleaseSuggestion::Release{};
    s.shape = ReleaseSuggestion::Shape::single;
    s.name = name;
    s.artist = group.front().artist;
    s.confidence = ReleaseSuggestion::Confidence::sure;
    s.reasons = {QStringLiteral("versions of one track: ") + versionsLine(group)};
    if (knownVersions) s.reasons.append(QStringLiteral("the audio agrees"));
    suggestions.append(std::move(s));
}

// ownTrack only changes the wording of the reason. The name keeps the track's artist while the
// release goes under the given one: song "Y" by "X" with artist "Z" becomes "X - Y" by "Z".
void FolderWork::suggestRemix(const ReleaseFacts& track, const QString& artist, bool ownTrack) {
    ReleaseSuggestion s = suggestionOf({track});
    s.kind = ReleaseSuggestion::Release{};
    s.shape = ReleaseSuggestion::Shape::remix;
    s.name = track.artist + QStringLiteral(" - ") + track.song;
    s.artist = artist;
    s.confidence = ReleaseSuggestion::Confidence::likely;
    s.reasons = {ownTrack ? QStringLiteral("a remix of ") + track.artist + QStringLiteral("'s own track")
                          : QStringLiteral("a remix of ") + track.artist + QStringLiteral("'s track, by ") + artist};
    suggestions.append(std::move(s));
}

// The counterpart of joinSong for one track: the reason quotes that track's own version instead of
// a line for the group.
void FolderWork::joinVersion(const ReleaseFacts& track, const QString& releaseID, const ReleaseRow& row) {
    ReleaseSuggestion s = suggestionOf({track});
    s.kind = ReleaseSuggestion::Join{releaseID};
    s.shape = ReleaseSuggestion::Shape::join;
    s.name = row.name;
    s.artist = row.artist;
    s.confidence = ReleaseSuggestion::Confidence::likely;
    s.reasons = {QStringLiteral("a version of ") + songName(track) + QStringLiteral(": ") + track.version};
    suggestions.append(std::move(s));
}

}  // namespace sonark::ReleaseSuggester
