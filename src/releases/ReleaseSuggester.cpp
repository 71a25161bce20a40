/*
 * Builds the release plan folder by folder and finds the existing releases that new tracks join.
 * Both entries first index the facts by the release they are filed on and settle which tracks are
 * copies of one recording. The plan then gives each folder's undecided tracks to a FolderWork,
 * along with lookups made once over the whole catalog, and gathers its results. Joins instead test
 * each new track against the filed ones, from the strongest evidence to the weakest. Ordered maps
 * and explicit tie-breaks keep results from hanging on hash order.
 */
#include "releases/ReleaseSuggester.h"

#include "core/ReleaseOrder.h"
#include "releases/Candidates.h"
#include "releases/InsideFolder.h"
#include "releases/Scoring.h"
#include "releases/SuggesterBlocks.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <memory>

namespace sonark::ReleaseSuggester {

namespace {

// Copies of one recording differ in length by at most this much.
constexpr double sameLengthSeconds = 1.0;

bool beforeBySeq(const ReleaseFacts& a, const ReleaseFacts& b) {
    // The id settles equal seq values; std::sort is not stable, so without it the order of such
    // tracks would be left open.
    return a.seq != b.seq ? a.seq < b.seq : a.id < b.id;
}

QString clashWarning(const ReleaseFacts& track, const ReleaseFacts& other) {
    // The wording is from the side of `track`. The one caller passes lengths more than
    // isrcClashSeconds apart, so "shorter" does not stand for an equal length.
    const double apart = std::abs(track.duration - other.duration);
    return QStringLiteral("Same ISRC as “") + other.song + QStringLiteral("”, ") + wholeSeconds(apart) +
           (track.duration > other.duration ? QStringLiteral(" s longer") : QStringLiteral(" s shorter")) +
           QStringLiteral(": check its tags.");
}

// The release a decision files the key on, when the state still holds it.
const QString* releaseOf(const QString& key, const ReleaseState& state) {
    // The result points into the state's own map, so it holds only while that decision stays
    // there. A decision with an empty release id, or one naming a release without a row, gives
    // null.
    const auto decision = state.decisions.find(key);
    if (decision == state.decisions.end() || decision->second.releaseID.isEmpty()) return nullptr;
    return state.rows.count(decision->second.releaseID) ? &decision->second.releaseID : nullptr;
}

// Release id to the facts filed on it, in the order of the facts; releases in
// ascending id order, so that every lookup built from them is the same for
// one library whatever order its rows were stored in.
std::map<QString, QList<ReleaseFacts>> releaseMembers(const QList<ReleaseFacts>& facts, const ReleaseState& state) {
    std::map<QString, QList<ReleaseFacts>> members;
    for (const ReleaseFacts& f : facts)
        if (const QString* id = releaseOf(f.key, state)) members[*id].append(f);
    return members;
}

bool sameAlbumTag(const ReleaseFacts& a, const ReleaseFacts& b) {
    // Two empty tags would compare equal here and in the two tests below, so joins checks that the
    // track has the tag before it asks.
    if (normalizedArtist(a.tags.album) != normalizedArtist(b.tags.album)) return false;
    // A missing album artist on either side does not count against the match; only two that are
    // set can differ.
    if (a.tags.albumArtist.isEmpty() || b.tags.albumArtist.isEmpty()) return true;
    return normalizedArtist(a.tags.albumArtist) == normalizedArtist(b.tags.albumArtist);
}

bool sameCatalogNumberTag(const ReleaseFacts& a, const ReleaseFacts& b) {
    return normalizedArtist(a.tags.catNo) == normalizedArtist(b.tags.catNo);
}

bool sameCoverTag(const ReleaseFacts& a, const ReleaseFacts& b) {
    return a.tags.artHash == b.tags.artHash;
}

// The one release among the members that holds a track passing the test, or none.
template <class Test>
std::optional<QString> onlyRelease(const std::map<QString, QList<ReleaseFacts>>& members, const ReleaseFacts& track,
                                   Test test) {
    std::optional<QString> found;
    for (const auto& [id, tracks] : members) {
        if (std::none_of(tracks.cbegin(), tracks.cend(), [&](const ReleaseFacts& a) { return test(a, track); }))
            continue;
        // A second matching release makes the answer ambiguous, so it is none. Several matching
        // tracks inside one release still count as one match.
        if (found) return std::nullopt;
        found = id;
    }
    return found;
}

}  // namespace

std::map<QString, QList<ReleaseFacts>> groupByISRC(const QList<ReleaseFacts>& tracks) {
    QList<ReleaseFacts> tagged;
    // Tracks without an ISRC would otherwise all share the empty key and look like copies of one
    // recording.
    for (const ReleaseFacts& f : tracks)
        if (!f.tags.isrc.isEmpty()) tagged.append(f);
    return groupByKey(tagged, [](const ReleaseFacts& f) { return f.tags.isrc; });
}

SameRecordings sameRecordings(const QList<ReleaseFacts>& tracks, const ReleaseState& state) {
    QSet<QString> ids;
    for (const ReleaseFacts& f : tracks) ids.insert(f.id);
    SameRecordings out;
    QHash<QString, int> aliasTargets;  // how many tracks are aliases of each track
    // The state's aliases go in first, so the ISRC pass below builds on them and never replaces
    // one. Pairs with a track outside the given ones are ignored.
    for (const auto& [alias, of] : state.aliases)
        if (!of.isEmpty() && ids.contains(alias) && ids.contains(of)) {
            out.aliasOf[alias] = of;
            ++aliasTargets[of];
        }
    for (auto& [isrc, group] : groupByISRC(tracks)) {
        if (group.size() < 2) continue;
        std::sort(group.begin(), group.end(), beforeBySeq);
        // Starts at 1, so the first track in seq order is neither made an alias nor given a
        // warning in this pass. For lengths 200, 200.8, 201.6 and 203 s, the second becomes an
        // alias of the first. The third is 1.6 s from the first and gets nothing, as an alias
        // can't be its partner. The fourth is 3 s from the first and gets a warning.
        for (qsizetype t = 1; t < group.size(); ++t) {
            const ReleaseFacts& track = group[t];
            if (out.aliasOf.count(track.id)) continue;
            const auto partner = std::find_if(group.cbegin(), group.cend(), [&](const ReleaseFacts& o) {
                return o.id != track.id && !out.aliasOf.count(o.id) &&
                       std::abs(o.duration - track.duration) <= sameLengthSeconds;
            });
            // A track that already stands for others is not made an alias itself. Together with
            // the test for aliases in the partner search, this keeps the links added here one step
            // deep, so a lookup in aliasOf needs no chain.
            if (partner != group.cend() && aliasTargets.value(track.id) == 0) {
                out.aliasOf[track.id] = partner->id;
                ++aliasTargets[partner->id];
                continue;
            }
            // Unlike the partner search, this one also looks at aliases. The first track far
            // enough off in seq order is the one the warning names.
            const auto clash = std::find_if(group.cbegin(), group.cend(), [&](const ReleaseFacts& o) {
                return o.id != track.id && std::abs(o.duration - track.duration) > isrcClashSeconds;
            });
            if (clash != group.cend()) out.clashes[track.id] = clashWarning(track, *clash);
        }
    }
    return out;
}

QList<ReleaseFacts> mergeKnownVersions(const QList<ReleaseFacts>& tracks,
                                       const std::map<QString, QSet<QString>>& versions) {
    if (versions.empty()) return tracks;
    // The pointers lead into `tracks`, which is not changed here; the new keys go into a copy at
    // the end.
    QHash<QString, const ReleaseFacts*> byID;
    for (const ReleaseFacts& f : tracks) byID.insert(f.id, &f);
    QHash<QString, QString> joined;
    // Follows the links from a song key to the one that stands for its whole group; a key without
    // a link is its own root.
    auto root = [&](QString key) {
        for (auto next = joined.constFind(key); next != joined.cend() && *next != key; next = joined.constFind(key))
            key = *next;
        return key;
    };
    for (const ReleaseFacts& f : tracks) {
        const auto listed = versions.find(f.id);
        if (listed == versions.end()) continue;
        for (const QString& v : listed->second) {
            const ReleaseFacts* other = byID.value(v);
            if (!other || normalizedArtist(f.artist) != normalizedArtist(other->artist)) continue;
            const QString a = root(f.songKey);
            const QString b = root(other->songKey);
            // The larger root is always linked to the smaller, so chains only run downwards and
            // come to an end. Joining b with c links c to b; joining c with a then finds the root
            // b and links it to a, so all three songs end up with the key a.
            if (a != b) joined.insert(std::max(a, b), std::min(a, b));
        }
    }
    if (joined.isEmpty()) return tracks;
    QList<ReleaseFacts> out = tracks;
    for (ReleaseFacts& f : out) f.songKey = root(f.songKey);
    return out;
}

bool isUndecided(const ReleaseFacts& facts, const ReleaseState& state, const std::map<QString, QString>& aliasOf) {
    // A decision with no release counts as well, so a track the user chose to leave unfiled is not
    // suggested again.
    return !state.decisions.count(facts.key) && !aliasOf.count(facts.id);
}

std::map<QString, QList<ReleaseFacts>> byFolder(const QList<ReleaseFacts>& facts) {
    return groupByKey(facts, [](const ReleaseFacts& f) { return f.folderKey; });
}

ReleasePlan plan(const QList<ReleaseFacts>& facts, const ReleaseState& state) {
    ReleasePlan out;
    if (facts.isEmpty()) return out;
    const SameRecordings same = sameRecordings(facts, state);
    // Turns the map round, from alias to kept track into kept track to its aliases.
    for (const auto& [alias, kept] : same.aliasOf) out.aliases[kept].append(alias);
    sortAliases(out.aliases);
    out.isrcClashes = same.clashes;

    QHash<QString, ReleaseFacts> byID;
    byID.reserve(facts.size());
    for (const ReleaseFacts& f : facts) byID.insert(f.id, f);

    const std::map<QString, QList<ReleaseFacts>> members = releaseMembers(facts, state);
    QSet<QString> label;
    QHash<QString, QString> released;
    QHash<QString, QString> albums;
    for (const auto& [id, tracks] : members) {
        // at() finds the row because members holds only ids that releaseOf has checked against
        // state.rows.
        const QString& artist = state.rows.at(id).artist;
        if (!artist.isEmpty() && !isVariousArtists(normalizedArtist(artist)))
            for (const QString& name : artistNames(artist)) label.insert(name);
        for (const ReleaseFacts& f : tracks) {
            for (const QString& name : artistNames(f.artist)) label.insert(name);
            // Releases are visited in ascending id order and the first one keeps the key: if r1
            // and r2 both hold a song, it counts as released on r1. The album lookup below follows
            // the same rule.
            if (!released.contains(f.songKey)) released.insert(f.songKey, id);
            if (!f.tags.album.isEmpty()) {
                const QString album = albumKey(f);
                if (!albums.contains(album)) albums.insert(album, id);
            }
        }
    }
    // Remixers count from every fact, filed or not, whereas the artists above come only from
    // tracks already on a release.
    for (const ReleaseFacts& f : facts)
        if (f.remix)
            for (const QString& name : artistNames(f.remix->by)) label.insert(name);

    // Folders by key (plain text order) with the positions of their facts:
    // each fact is copied into its folder's lists once, never regrouped.
    std::map<QString, QList<qsizetype>> folders;
    for (qsizetype i = 0; i < facts.size(); ++i) folders[facts[i].folderKey].append(i);

    // The folder works live only inside this call: they may share the state
    // without owning it.
    const std::shared_ptr<const ReleaseState> shared(std::shared_ptr<void>(), &state);
    const auto isrcs = isrcIndex(facts);
    for (const auto& [key, positions] : folders) {
        QList<ReleaseFacts> folderPending;
        folderPending.reserve(positions.size());
        for (qsizetype i : positions)
            if (isUndecided(facts[i], state, same.aliasOf)) folderPending.append(facts[i]);
        // A folder with every track decided or aliased adds neither suggestions nor a split.
        if (folderPending.isEmpty()) continue;
        FolderWork work;
        work.key = key;
        // The Qt containers assigned here share their data until one side changes it, but aliasOf
        // is a std::map and is copied in full for each folder.
        work.byID = byID;
        work.aliasOf = same.aliasOf;
        work.state = shared;
        work.label = label;
        work.released = released;
        work.albums = albums;
        work.all = facts;
        work.isrcs = isrcs;
        // Only this folder's undecided tracks are passed in, so recorded versions merge their song
        // keys within the folder and not across folders.
        work.tracks = mergeKnownVersions(folderPending, state.versions);
        sortInTrackOrder(work.tracks);
        if (folderPending.size() == positions.size()) {
            // Every fact of the folder is pending: the same records.
            work.folderAll = work.tracks;
        } else {
            work.folderAll.reserve(positions.size());
            for (qsizetype i : positions) work.folderAll.append(facts[i]);
        }
        // Must run after all the inputs above are set; the suggestions, unfiled reasons and split
        // read below are its results.
        work.suggestFolder();
        out.suggestions.append(work.suggestions);
        for (const auto& [id, why] : work.unfiled) {
            out.unfiled.append(id);
            out.unfiledWhy[id] = why;
        }
        if (work.split) out.splits.append(*work.split);
    }
    for (const ReleaseSuggestion& s : out.suggestions)
        for (const QString& id : s.trackIDs) out.suggestionOf[id] = s.id;
    // Suggestions were appended in folder key order and the sort is stable, so those equal in
    // confidence, track count and name keep that order.
    sortSuggestions(out.suggestions);
    sortSplits(out.splits);
    return out;
}

QList<Join> joins(const QList<ReleaseFacts>& facts, const QSet<QString>& newTracks, const ReleaseState& state) {
    const std::map<QString, QList<ReleaseFacts>> members = releaseMembers(facts, state);
    // With no fact filed on a stored release there is nothing to join, and the search for copies
    // is spared.
    if (members.empty()) return {};
    const std::map<QString, QString> aliasOf = sameRecordings(facts, state).aliasOf;
    QHash<QString, const ReleaseFacts*> byID;
    for (const ReleaseFacts& f : facts) byID.insert(f.id, &f);

    QList<Join> out;
    for (const ReleaseFacts& f : facts) {
        // Members was built before this loop and is not updated, so a join found for one new track
        // is no evidence for the next.
        if (!newTracks.contains(f.id) || state.decisions.count(f.key)) continue;
        auto join = [&](const QString& releaseID, const char16_t* why) {
            out.append(Join{f.id, f.key, releaseID, QString::fromUtf16(why)});
        };
        // The track that the copy is an alias of must itself be filed on a stored release; if not,
        // the tags below get their turn.
        if (const auto main = aliasOf.find(f.id); main != aliasOf.end())
            if (const ReleaseFacts* kept = byID.value(main->second))
                if (const QString* id = releaseOf(kept->key, state)) {
                    join(*id, u"the same recording");
                    continue;
                }
        if (!f.tags.album.isEmpty())
            if (const auto id = onlyRelease(members, f, sameAlbumTag)) {
                join(*id, u"same album tag");
                continue;
            }
        if (!f.tags.catNo.isEmpty()) {
            std::optional<QString> id = onlyRelease(members, f, sameCatalogNumberTag);
            // Reached when no release, or more than one, holds a track with this number. The
            // releases' own catalog numbers are then tried, counting only releases that hold at
            // least one of the facts.
            if (!id) {
                const QString form = normalizedArtist(f.tags.catNo);
                qsizetype found = 0;
                for (const auto& [releaseID, row] : state.rows)
                    if (!row.catNo.isEmpty() && normalizedArtist(row.catNo) == form && members.count(releaseID)) {
                        ++found;
                        id = releaseID;
                    }
                // The loop leaves the last match in id, so it must be cleared unless it was the
                // only one: two releases with the number give found 2 and no join by it.
                if (found != 1) id.reset();
            }
            if (id) {
                join(*id, u"same catalog number");
                continue;
            }
        }
        // The weakest evidence comes last, so a cover decides only when nothing above gave a join.
        if (!f.tags.artHash.isEmpty())
            if (const auto id = onlyRelease(members, f, sameCoverTag)) join(*id, u"same cover");
    }
    return out;
}

}  // namespace sonark::ReleaseSuggester
