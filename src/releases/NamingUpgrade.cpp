/*
 * Repairs track names that carry a leading track number and can put the old ones back. run checks
 * the mark in the library, reads the catalog, lets plan work out the changes without writing, and
 * applies them in one transaction. The changes that took effect come back in Done, and the same
 * list is what undo needs. Failures while reading or writing are journaled and leave the mark
 * unset.
 */
#include "releases/NamingUpgrade.h"

#include "core/FamilyKey.h"
#include "core/Naming.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "foundation/Journal.h"
#include "foundation/Wording.h"
#include "index/Index.h"
#include "index/IndexReleases.h"
#include "index/IndexSources.h"
#include "index/IndexTracks.h"

#include <QSet>

namespace sonark::NamingUpgrade {

namespace {

const QString ruleKey = QStringLiteral("namingRule");
// run compares this exact text, so a library holding any other value is gone through again.
const QString ruleDone = QStringLiteral("2");

// One or two digits and white space: the track number older imports left.
const Regex& leadingNumber() {
    // "07 Vanta Mode" matches; "808 Night" doesn't, as its third character is a digit and not
    // white space.
    static const Regex r(uR"(^\d{1,2}\s+)");
    return r;
}

// Keeps files that lie straight in two different tracks folders from sharing
// a folder in the numbered-folders test.
constexpr char16_t unitSeparator = u'\x1f';

QString numberedPath(const Place& place) {
    if (place.path.contains(u'/')) return place.path;
    // A file "07 A.wav" straight in the tracks folder "Mixes" is keyed under "Mixes" plus the
    // separator, apart from a subfolder plainly called "Mixes".
    return place.folderName + unitSeparator + u'/' + place.path;
}

}  // namespace

std::mutex& lock() {
    static std::mutex m;
    return m;
}

Place trackPlace(const TrackRow& track, const QHash<QString, ReleaseSuggester::FolderRoot>& sources) {
    const auto source = sources.constFind(track.folderID);
    if (source != sources.cend() && !source->path.isEmpty()) {
        // The closing slash keeps the root "/music/a" from claiming "/music/ab/x.wav", and makes
        // the cut below leave a path without a leading slash.
        const QString root = source->path.endsWith(u'/') ? source->path : source->path + u'/';
        if (track.sourcePath.startsWith(root)) return {track.sourcePath.mid(root.size()), source->name};
    }
    // For "/m/Set/07 A.wav" the parent is "/m/Set", and its last part, "Set", becomes the folder
    // name.
    const QString parent = track.sourcePath.section(u'/', 0, -2);
    return {track.fileName, parent.section(u'/', -1)};
}

QList<Change> plan(const std::vector<TrackRow>& tracks, const QHash<QString, ReleaseSuggester::FolderRoot>& sources,
                   const std::map<QString, TrackTags>& tags) {
    // Holds pointers into tracks, so that vector must stay unchanged until the changes are built.
    std::vector<std::pair<const TrackRow*, Place>> files;
    QStringList paths;
    for (const TrackRow& track : tracks) {
        if (track.isTyped) continue;
        files.emplace_back(&track, trackPlace(track, sources));
        paths.append(numberedPath(files.back().second));
    }
    // Needs every path at once, which is why the work takes two passes: tracks whose own artist
    // has no number still help to show whether their folder is numbered.
    const QSet<QString> numbered = Naming::numberedFolders(paths);
    QList<Change> changes;
    for (const auto& [track, place] : files) {
        if (!leadingNumber().contains(track->artist)) continue;
        const auto tagged = tags.find(track->id);
        if (tagged != tags.end() && !text::trimmed(tagged->second.artist).isEmpty()) continue;
        const bool inNumbered = numbered.contains(Naming::folderKey(numberedPath(place)));
        const Naming::TrackNames names =
            Naming::track(place.path, place.folderName, std::nullopt, std::nullopt, std::nullopt, inNumbered);
        // The new names must equal the old ones with only the number taken off. "07 Vanta Mode"
        // may become "Vanta Mode", but if the title was edited since and no longer agrees with the
        // file name, the track is left alone.
        if (names.artist == track->artist || leadingNumber().removeAll(track->artist) != names.artist ||
            leadingNumber().removeAll(track->title) != names.title)
            continue;
        // Filled by position, new values first and then old, with the old artist before the old
        // title. All are strings, so a swap would compile unnoticed.
        changes.append(Change{track->id, names.title, names.artist, makeFamilyKey(names.title), track->artist,
                              track->title, track->familyKey});
    }
    return changes;
}

std::optional<Done> run(Index& index) {
    if (index.meta(ruleKey) == ruleDone) return std::nullopt;
    std::lock_guard held(lock());
    // Asked again under the lock, since another run may have finished while this one waited.
    if (index.meta(ruleKey) == ruleDone) return std::nullopt;

    QList<Change> planned;
    try {
        // A catalog that cannot be read is not an empty one: marking the
        // upgrade done now would skip it for good.
        const std::vector<TrackRow> tracks = index.tracks().all();
        QHash<QString, ReleaseSuggester::FolderRoot> roots;
        for (const SourceRow& source : index.sources().all(SourceRow::Kind::trackFolder))
            roots.insert(source.id, {source.path, source.name});
        planned = plan(tracks, roots, index.releases().releaseState().tags);
    } catch (const Failure&) {
        // Nothing is planned yet at this point, hence the count of 0.
        journal(QStringLiteral("catalog.reparseFailed"), {{QStringLiteral("tracks"), qint64(0)}});
        return std::nullopt;
    }

    QList<Change> applied;
    try {
        // The renames and the key in one transaction: either the tracks are
        // renamed and the upgrade marked done, or neither.
        index.transaction([&] {
            // Starts the list afresh on each entry, so a change is never counted from an earlier
            // pass.
            applied.clear();
            // Only the renames that renameTrack confirms are recorded, so the notice and undo
            // cover just those tracks.
            for (const Change& c : planned)
                if (index.tracks().renameTrack(c.trackID, c.title, c.artist, c.familyKey, c.wasArtist))
                    applied.append(c);
            // Set even when nothing was planned, so a library with no such tracks isn't searched
            // at every load.
            index.setMeta(ruleKey, ruleDone);
        });
    } catch (const Failure&) {
        journal(QStringLiteral("catalog.reparseFailed"), {{QStringLiteral("tracks"), qint64(planned.size())}});
        return std::nullopt;
    }
    if (applied.isEmpty()) return std::nullopt;

    QSet<QString> artists;
    // "Vanta Mode" and "vanta mode" count as one artist.
    for (const Change& c : applied) artists.insert(c.artist.toLower());
    Done done{applied.size(), artists.size(), applied};
    journal(QStringLiteral("catalog.reparsed"),
            {{QStringLiteral("tracks"), done.tracks}, {QStringLiteral("artists"), done.artists}});
    return done;
}

qint64 undo(Index& index, const QList<Change>& changes) {
    // The old and new values trade places against run, and the title now in force is passed as
    // well as the artist. The mark in the library stays, so the next run doesn't rename the tracks
    // again.
    const qint64 restored = index.transaction([&] {
        qint64 n = 0;
        for (const Change& c : changes)
            n += index.tracks().renameTrack(c.trackID, c.wasTitle, c.wasArtist, c.wasFamilyKey, c.artist, c.title);
        return n;
    });
    // Reached only after the transaction succeeds; a failure passes to the caller with nothing
    // journaled.
    journal(QStringLiteral("catalog.reparseUndone"), {{QStringLiteral("tracks"), restored}});
    return restored;
}

QString noticeText(qint64 tracks) {
    // One track needs its own sentence, because the verb and the pronoun change along with the
    // noun.
    if (tracks == 1) return QStringLiteral("1 track was filed under a track number; its artist is fixed.");
    return Wording::counted(tracks, QStringLiteral("track")) +
           QStringLiteral(" were filed under a track number; their artists are fixed.");
}

}  // namespace sonark::NamingUpgrade
