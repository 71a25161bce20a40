/*
 * Each operation here checks its input against the published state, starts a Decision with its
 * journal numbers, and maps content keys to a release id, where the empty id stands for no
 * release. Suggestions bring their keys along, while chosen tracks get theirs from decisionKeys.
 * Both kinds go through decide, which settles what happens when a key comes up twice. Where a new
 * release is needed, its row is built first because the keys, and often the notice, take their
 * values from it, and it is moved into the decision last.
 */
#include "releases/ReleaseDecisions.h"

#include "core/Naming.h"
#include "core/ReleaseOrder.h"
#include "core/SongTitle.h"
#include "core/Text.h"
#include "foundation/Wording.h"

#include <QUuid>

namespace sonark::ReleaseDecisions {

namespace {

const QString trackWord = QStringLiteral("track");

// "Artist - Title" names and typed names lose white space and line breaks at
// both ends; catalog numbers only spaces and tabs.
QString trimmedName(const QString& name) { return name.trimmed(); }

// A track without a content key is known by its id alone: id "42" gives "track:42". Tracks with
// equal content keys share one key, so a decision on one of them covers the others.
QString keyOf(const TrackRow& track) {
    return track.contentKey.isEmpty() ? QStringLiteral("track:") + track.id : track.contentKey;
}

// Adds every key with the choice; with firstWins an existing entry stays.
void decide(Decision& decision, const QStringList& keys, const QString& releaseID, bool firstWins) {
    // All keys of one call get the same release, so firstWins matters only when several calls fill
    // one decision. If a first call sends key k to A and a second sends it to B, k stays on A with
    // firstWins and ends on B without. An empty releaseID is stored as an entry like any other.
    for (const QString& key : keys) {
        const IndexReleases::ReleaseChoice choice{releaseID, ReleaseHow::user};
        if (firstWins)
            decision.decisions.emplace(key, choice);
        else
            decision.decisions.insert_or_assign(key, choice);
    }
}

ReleaseRow newRow(const DecisionInputs& in, QString name, QString artist) {
    ReleaseRow row;
    // An empty std::function throws when called, so without a given maker a random id is used.
    // Only a given maker makes the id, and so the decision, repeatable.
    row.id = in.newID ? in.newID() : newReleaseID();
    row.name = std::move(name);
    row.artist = std::move(artist);
    row.how = ReleaseHow::user;
    row.updatedAt = in.now;
    return row;
}

// The row a release suggestion makes when accepted as it stands.
ReleaseRow suggestedRow(const DecisionInputs& in, const ReleaseSuggestion& s, bool keepFolder) {
    ReleaseRow row = newRow(in, s.name, rowArtist(s.artist));
    row.catNo = s.catNo.value_or(QString());
    row.date = s.date;
    // The folder is kept only when the suggestion covers a whole folder and the caller takes all
    // of it. A split passes false, since its row holds just part of the tracks.
    if (keepFolder && s.shape == ReleaseSuggestion::Shape::wholeFolder) row.folder = s.folderKey;
    return row;
}

// A new release of chosen tracks, as making one does.
ReleaseRow madeRow(const DecisionInputs& in, const QStringList& ids, const std::optional<QString>& name) {
    QString chosen = name ? trimmedName(*name) : QString();
    // A name of nothing but white space counts as no name and gets the proposed one. The artist
    // below comes from the tracks either way, not from the typed name.
    if (chosen.isEmpty()) chosen = proposedReleaseName(in, ids);
    return newRow(in, chosen, commonArtist(in, ids));
}

// A builder that can't know its counts yet passes 0 and sets them once its rows are complete.
Decision started(QString kind, qint64 tracks, qint64 releases) {
    Decision d;
    d.kind = std::move(kind);
    d.tracks = tracks;
    d.releases = releases;
    return d;
}

// The keys of the decisions that name the release, in key order.
QStringList keysOfRelease(const DecisionInputs& in, const QString& releaseID) {
    // Reads the stored decisions, not the published track list, so the number of keys can differ
    // from the number of tracks shown on the release.
    QStringList keys;
    for (const auto& [key, decision] : in.state.decisions)
        if (decision.releaseID == releaseID) keys << key;
    return keys;
}

}  // namespace

QString newReleaseID() {
    return QStringLiteral("r-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString rowArtist(const QString& suggestionArtist) {
    return suggestionArtist == QLatin1String("Various artists") ? QString() : suggestionArtist;
}

bool meansVariousArtists(const QString& name) {
    // Brings the name to one form before the lookup: "  Various   ARTISTS " becomes "various
    // artists".
    const QString form = text::trimmed(splitWords(name.toLower()).join(u' '));
    return ReleaseSuggester::variousArtists().contains(form);
}

QString trackCount(qint64 n) { return Wording::counted(n, trackWord); }

QStringList decisionKeys(const DecisionInputs& in, const QStringList& trackIDs) {
    QStringList keys;
    for (const QString& id : trackIDs) {
        // An id that isn't in the index gives no key of its own, but its aliases are still looked
        // up. The aliases are included so that other copies of a track follow the same decision.
        // Keys may repeat in the result; the map in the decision holds each one once.
        if (const auto track = in.trackIndex.constFind(id); track != in.trackIndex.cend()) keys << keyOf(*track);
        const auto aliases = in.plan.aliases.find(id);
        if (aliases == in.plan.aliases.end()) continue;
        for (const QString& alias : aliases->second)
            if (const auto track = in.trackIndex.constFind(alias); track != in.trackIndex.cend()) keys << keyOf(*track);
    }
    return keys;
}

// Artists are compared in lower case: "Orbit" and "ORBIT" count as one and give "Orbit" if that
// comes first. An empty artist counts as a value too, so one track without an artist next to one
// by "Orbit" gives two values and an empty result. Unknown ids are passed over.
QString commonArtist(const DecisionInputs& in, const QStringList& trackIDs) {
    QString first;
    QSet<QString> distinct;
    bool found = false;
    for (const QString& id : trackIDs) {
        const auto track = in.trackIndex.constFind(id);
        if (track == in.trackIndex.cend()) continue;
        if (!found) first = track->artist;
        found = true;
        distinct.insert(track->artist.toLower());
    }
    return distinct.size() == 1 ? first : QString();
}

QString proposedReleaseName(const DecisionInputs& in, const QStringList& trackIDs) {
    const TrackRow* first = nullptr;
    for (const QString& id : trackIDs)
        if (const auto track = in.trackIndex.constFind(id); track != in.trackIndex.cend()) {
            first = &*track;
            break;
        }
    if (!first) return QStringLiteral("New release");
    // Only the first known track gives the title; the others matter just for the artist. With the
    // shared artist "Orbit" and the base title "Dawn" the name is "Orbit - Dawn".
    const QString base = stripVersionSuffixes(Naming::bareTitle(first->title, first->artist));
    const QString artist = commonArtist(in, trackIDs);
    return artist.isEmpty() ? base : artist + QStringLiteral(" - ") + base;
}

const ReleaseGroup* published(const DecisionInputs& in, const QString& releaseID) {
    // The pointer leads into the caller's list, so it must not be kept after that list changes.
    for (const ReleaseGroup& release : in.releases)
        if (release.id == releaseID) return &release;
    return nullptr;
}

std::optional<Decision> acceptSuggestion(const DecisionInputs& in, const ReleaseSuggestion& s,
                                         const std::optional<QString>& name, const std::optional<QString>& catNo,
                                         const GivenDate& date) {
    const qint64 n = s.trackIDs.size();
    // Joining adds to a release that already exists, so no row is made and the given name, catalog
    // number and date have no effect. If that release is no longer published, there is no
    // decision.
    if (const auto* join = std::get_if<ReleaseSuggestion::Join>(&s.kind)) {
        const ReleaseGroup* release = published(in, join->releaseID);
        if (!release) return std::nullopt;
        Decision d = started(QStringLiteral("join"), n, 0);
        decide(d, s.keys, join->releaseID, true);
        d.notice = QStringLiteral("Added ") + trackCount(n) + QStringLiteral(" to ") + release->name + u'.';
        d.claims = {s.id, join->releaseID};
        return d;
    }
    ReleaseRow row = suggestedRow(in, s, true);
    // The edits treat blanks differently. A blank name keeps the suggested one, since a release
    // needs a name, while a blank catalog number clears the suggested number. A date that is given
    // but holds no value clears the date; one that isn't given leaves the suggestion's.
    if (name) {
        const QString edited = trimmedName(*name);
        if (!edited.isEmpty()) row.name = edited;
    }
    if (catNo) row.catNo = text::trimmed(*catNo);
    if (date) row.date = *date;
    Decision d = started(QStringLiteral("accept"), n, 1);
    decide(d, s.keys, row.id, true);
    d.notice = QStringLiteral("Accepted ") + row.name + QStringLiteral(": ") + trackCount(n) + u'.';
    d.claims = {s.id};
    // The move comes last because the keys and the notice still read the row's id and name.
    d.rows.push_back(std::move(row));
    return d;
}

std::optional<Decision> acceptSuggestions(const DecisionInputs& in, const QList<ReleaseSuggestion>& suggestions) {
    if (suggestions.isEmpty()) return std::nullopt;
    Decision d = started(QStringLiteral("acceptAll"), 0, 0);
    for (const ReleaseSuggestion& s : suggestions) {
        d.tracks += s.trackIDs.size();
        d.claims << s.id;
        if (const auto* join = std::get_if<ReleaseSuggestion::Join>(&s.kind)) {
            // Later suggestions win here: a key found in two of them ends on the release of the
            // second.
            decide(d, s.keys, join->releaseID, false);
            continue;
        }
        ReleaseRow row = suggestedRow(in, s, true);
        decide(d, s.keys, row.id, false);
        d.rows.push_back(std::move(row));
    }
    // Counts the new rows only, while the notice counts the suggestions. Three suggestions of
    // which one is a join give 2 releases in the journal and 3 in the notice.
    d.releases = qint64(d.rows.size());
    d.notice = QStringLiteral("Accepted ") + Wording::counted(suggestions.size(), QStringLiteral("release")) + u'.';
    return d;
}

std::optional<Decision> splitSuggestion(const DecisionInputs& in, const ReleaseSuggestion& s, const QSet<QString>& ticked,
                                        bool ownRelease) {
    QStringList remaining;
    QStringList chosen;
    // Walking the suggestion's own list keeps its order and ignores ticked ids that belong
    // elsewhere.
    for (const QString& id : s.trackIDs) (ticked.contains(id) ? chosen : remaining) << id;
    // With nothing ticked there is nothing to split, so the suggestion is accepted whole and the
    // decision has the kind "accept" or "join", not "split".
    if (chosen.isEmpty()) return acceptSuggestion(in, s);

    Decision d = started(QStringLiteral("split"), s.trackIDs.size(), 0);
    d.claims = {s.id};
    // When every track is ticked, nothing is left for the suggested release and no row is made for
    // it.
    if (!remaining.isEmpty()) {
        QString releaseID;
        if (const auto* join = std::get_if<ReleaseSuggestion::Join>(&s.kind)) {
            releaseID = join->releaseID;
        } else {
            ReleaseRow row = suggestedRow(in, s, false);
            releaseID = row.id;
            d.rows.push_back(std::move(row));
        }
        // The suggestion's own keys cover the ticked tracks too, so the keys are worked out anew
        // from the remaining ones.
        decide(d, decisionKeys(in, remaining), releaseID, false);
    }
    // Stays empty unless the chosen tracks get their own release, and an empty id leaves them on
    // no release.
    QString chosenRelease;
    if (ownRelease) {
        ReleaseRow row = madeRow(in, chosen, std::nullopt);
        chosenRelease = row.id;
        d.rows.push_back(std::move(row));
    }
    // The chosen tracks' entries come last, so an alias of a remaining track
    // that was ticked follows the chosen ones.
    decide(d, decisionKeys(in, chosen), chosenRelease, false);
    // Between 0 and 2 rows. Five tracks with two ticked, a new suggested release and ownRelease
    // give 2 releases, while the track count stays 5.
    d.releases = qint64(d.rows.size());

    const QString count = trackCount(chosen.size());
    if (!remaining.isEmpty())
        d.notice = QStringLiteral("Accepted ") + s.name + QStringLiteral(" without ") + count +
                   (ownRelease ? QStringLiteral(", which are a release of their own.")
                               : QStringLiteral(", which stay unfiled."));
    else if (ownRelease)
        d.notice = QStringLiteral("Made ") + count + QStringLiteral(" a release of their own.");
    else
        d.notice = count + QStringLiteral(" on no release.");
    return d;
}

// The release the user picked overrides what the suggestion proposes: its kind, name and folder
// aren't read, and no row is made.
std::optional<Decision> mergeSuggestion(const DecisionInputs& in, const ReleaseSuggestion& s, const QString& releaseID) {
    const ReleaseGroup* release = published(in, releaseID);
    if (!release) return std::nullopt;
    const qint64 n = s.trackIDs.size();
    Decision d = started(QStringLiteral("merge"), n, 0);
    decide(d, s.keys, releaseID, true);
    d.notice = QStringLiteral("Added ") + trackCount(n) + QStringLiteral(" to ") + release->name + u'.';
    d.claims = {s.id, releaseID};
    return d;
}

std::optional<Decision> dismissSuggestion(const DecisionInputs&, const ReleaseSuggestion& s) {
    Decision d = started(QStringLiteral("dismiss"), s.trackIDs.size(), 0);
    // Only the suggestion's id is recorded. No key gets an entry, so the tracks themselves remain
    // undecided.
    d.dismissed = {s.id};
    d.notice = s.name + QStringLiteral(" isn't a release. Its tracks stay unfiled.");
    d.claims = {s.id};
    return d;
}

std::optional<Decision> leaveFolderUnfiled(const DecisionInputs&, const FolderSplit& split) {
    Decision d = started(QStringLiteral("leave"), split.tracks, 0);
    // The split's set hash is dismissed together with the suggestions made from it, while the
    // claim names the folder by its key.
    d.dismissed << split.setHash << split.suggestionIDs;
    d.notice = split.name + QStringLiteral(": its tracks stay unfiled.");
    d.claims << split.folderKey << split.suggestionIDs;
    return d;
}

std::optional<Decision> makeRelease(const DecisionInputs& in, const QStringList& trackIDs,
                                    const std::optional<QString>& name) {
    if (trackIDs.isEmpty()) return std::nullopt;
    ReleaseRow row = madeRow(in, trackIDs, name);
    Decision d = started(QStringLiteral("make"), trackIDs.size(), 1);
    // The keys point to the id of the row made above, so both must be written together.
    decide(d, decisionKeys(in, trackIDs), row.id, true);
    d.notice = QStringLiteral("Made ") + row.name + QStringLiteral(": ") + trackCount(trackIDs.size()) + u'.';
    d.rows.push_back(std::move(row));
    return d;
}

std::optional<Decision> fileTracks(const DecisionInputs& in, const QStringList& trackIDs, const QString& releaseID,
                                   const QString& word, const QString& kind) {
    if (trackIDs.isEmpty()) return std::nullopt;
    const ReleaseGroup* release = published(in, releaseID);
    if (!release) return std::nullopt;
    Decision d = started(kind, trackIDs.size(), 0);
    // Tracks already on the release aren't filtered out here; droppedTracks does that for a drop.
    // In the notice, word brings its own trailing space: "Moved " and three tracks give "Moved 3
    // tracks to" and the release's name.
    decide(d, decisionKeys(in, trackIDs), releaseID, true);
    d.notice = word + trackCount(trackIDs.size()) + QStringLiteral(" to ") + release->name + u'.';
    d.claims = {releaseID};
    return d;
}

std::optional<Decision> putOnNoRelease(const DecisionInputs& in, const QStringList& trackIDs) {
    if (trackIDs.isEmpty()) return std::nullopt;
    Decision d = started(QStringLiteral("none"), trackIDs.size(), 0);
    // The empty id is a decision of its own, recorded for every key, and not the removal of an
    // earlier one.
    decide(d, decisionKeys(in, trackIDs), QString(), true);
    d.notice = trackCount(trackIDs.size()) + QStringLiteral(" on no release.");
    return d;
}

std::optional<Decision> removeFromRelease(const DecisionInputs& in, const QStringList& trackIDs,
                                          const QString& releaseID) {
    if (trackIDs.isEmpty()) return std::nullopt;
    // The release is needed for the notice and the claim; the entries are the same as
    // putOnNoRelease makes.
    const ReleaseGroup* release = published(in, releaseID);
    if (!release) return std::nullopt;
    Decision d = started(QStringLiteral("remove"), trackIDs.size(), 0);
    decide(d, decisionKeys(in, trackIDs), QString(), true);
    d.notice = QStringLiteral("Removed ") + trackCount(trackIDs.size()) + QStringLiteral(" from ") + release->name +
               QStringLiteral(": left unfiled, you can add them back.");
    d.claims = {releaseID};
    return d;
}

QStringList droppedTracks(const DecisionInputs& in, const QStringList& ids, const QString& releaseID,
                          const QList<SongGroup>& songs, const QList<ArtistGroup>& artists,
                          const std::optional<QString>& shownRelease) {
    // Null when no release is shown and also when the shown id isn't published; a dropped song
    // then gives all its tracks.
    const ReleaseGroup* shown = shownRelease ? published(in, *shownRelease) : nullptr;
    auto findSong = [&](const QString& id) -> const SongGroup* {
        for (const SongGroup& song : songs)
            if (song.id == id) return &song;
        for (const ArtistGroup& artist : artists)
            for (const SongGroup& song : artist.songs)
                if (song.id == id) return &song;
        return nullptr;
    };
    QStringList resolved;
    for (const QString& id : ids) {
        // Track ids are tried first, so an id in the index is never taken for a song. An id that
        // is neither is dropped.
        if (in.trackIndex.contains(id)) {
            resolved << id;
            continue;
        }
        const SongGroup* song = findSong(id);
        if (!song) continue;
        for (const QString& track : song->trackIDs)
            if (!shown || shown->trackIDs.contains(track)) resolved << track;
    }
    QStringList kept;
    QSet<QString> seen;
    // Duplicates are removed after songs are resolved, because a track may be dropped both by
    // itself and through its song. Dropping t1 and a song of t1 and t2, with t2 already on the
    // release, gives t1, t1, t2 and keeps just t1.
    for (const QString& id : resolved) {
        if (seen.contains(id)) continue;
        seen.insert(id);
        const auto on = in.releaseOfTrack.constFind(id);
        if (on == in.releaseOfTrack.cend() || *on != releaseID) kept << id;
    }
    return kept;
}

std::optional<Decision> saveReleaseEdits(const DecisionInputs& in, const QString& releaseID, const QString& name,
                                         const QString& catNo, std::optional<double> date) {
    const auto stored = in.state.rows.find(releaseID);
    if (stored == in.state.rows.end()) return std::nullopt;
    const QString trimmed = trimmedName(name);
    if (trimmed.isEmpty()) return std::nullopt;
    // Starts from the stored row so that the fields not edited here keep their values. A missing
    // date clears the stored one.
    ReleaseRow row = stored->second;
    row.name = trimmed;
    row.catNo = text::trimmed(catNo);
    row.date = date;
    row.updatedAt = in.now;
    // The artist follows the name only when the name has an artist part that doesn't mean various
    // artists. Otherwise the stored artist stays.
    if (const std::optional<QString> artist = Naming::artistPart(trimmed); artist && !meansVariousArtists(*artist))
        row.artist = *artist;
    // Used for the track count alone: a stored release that isn't published can still be edited
    // and counts 0 tracks.
    const ReleaseGroup* release = published(in, releaseID);
    Decision d = started(QStringLiteral("edit"), release ? release->trackIDs.size() : 0, 1);
    d.notice = QStringLiteral("Renamed to ") + trimmed + u'.';
    d.claims = {releaseID};
    d.rows.push_back(std::move(row));
    return d;
}

std::optional<Decision> splitOffRelease(const DecisionInputs& in, const QStringList& trackIDs, const QString& fromID,
                                        const std::optional<QString>& name) {
    if (trackIDs.isEmpty()) return std::nullopt;
    const ReleaseGroup* from = published(in, fromID);
    if (!from) return std::nullopt;
    ReleaseRow row = madeRow(in, trackIDs, name);
    Decision d = started(QStringLiteral("split"), trackIDs.size(), 1);
    // Only the chosen tracks' keys get entries; the tracks that stay on the old release don't
    // appear in the decision.
    decide(d, decisionKeys(in, trackIDs), row.id, true);
    d.notice = QStringLiteral("Made ") + row.name + QStringLiteral(" from ") + trackCount(trackIDs.size()) +
               QStringLiteral(" of ") + from->name + u'.';
    d.claims = {fromID};
    d.rows.push_back(std::move(row));
    return d;
}

std::optional<Decision> mergeRelease(const DecisionInputs& in, const QString& goesID, const QString& staysID) {
    if (goesID == staysID) return std::nullopt;
    const ReleaseGroup* stays = published(in, staysID);
    const auto goes = in.state.rows.find(goesID);
    // The release that stays must be published, but the one that goes needs only a stored row,
    // which gives its name for the notice.
    if (!stays || goes == in.state.rows.end()) return std::nullopt;
    const QStringList keys = keysOfRelease(in, goesID);
    if (keys.isEmpty()) return std::nullopt;
    Decision d = started(QStringLiteral("mergeRelease"), keys.size(), 0);
    // Merging points the keys at the other release. The row of the release that goes is neither
    // changed nor part of the decision.
    decide(d, keys, staysID, true);
    d.notice = QStringLiteral("Merged ") + goes->second.name + QStringLiteral(" into ") + stays->name +
               QStringLiteral(": ") + trackCount(keys.size()) + u'.';
    d.claims = {goesID, staysID};
    return d;
}

std::optional<Decision> dissolveRelease(const DecisionInputs& in, const QString& releaseID) {
    const ReleaseGroup* release = published(in, releaseID);
    if (!release) return std::nullopt;
    const QStringList keys = keysOfRelease(in, releaseID);
    if (keys.isEmpty()) return std::nullopt;
    // The journal counts the keys, the notice the published tracks: 5 keys and 4 listed tracks
    // give 5 in the journal and 4 in the notice.
    Decision d = started(QStringLiteral("dissolve"), keys.size(), 0);
    decide(d, keys, QString(), true);
    // The verb stays plural for one track as well.
    d.notice = release->name + QStringLiteral(" isn't a release: its ") + trackCount(release->trackIDs.size()) +
               QStringLiteral(" are unfiled.");
    d.claims = {releaseID};
    return d;
}

std::optional<Decision> refileUnderReleaseName(const DecisionInputs& in, const QSet<QString>& trackIDs,
                                               const QString& name) {
    const QString trimmed = trimmedName(name);
    if (trimmed.isEmpty()) return std::nullopt;
    QStringList ids;
    // Goes through the catalog and not the set, because a QSet has no fixed order. The order
    // matters to makeRelease, which takes the artist's spelling from the first track. Ids outside
    // the catalog drop out.
    for (const TrackRow& track : in.tracks)
        if (trackIDs.contains(track.id)) ids << track.id;
    if (ids.isEmpty()) return std::nullopt;
    // If several releases share the name, the first in the published order gets the tracks.
    for (const ReleaseGroup& release : in.releases)
        if (text::equalsIgnoringCase(release.name, trimmed))
            return fileTracks(in, ids, release.id, QStringLiteral("Moved "), QStringLiteral("move"));
    return makeRelease(in, ids, trimmed);
}

}  // namespace sonark::ReleaseDecisions
