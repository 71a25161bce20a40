// What an export or a report covers: the songs of a scope, their titles, and
// the lookups of releases and source names the exports read. Main thread.

#include "model/AppModel.h"
#include "model/exports/ExportSheetCalls.h"

#include <algorithm>

namespace sonark {

namespace {

// Keeps the artists' order, and each artist's song order within it.
QList<SongGroup> songsOfGroups(const QList<ArtistGroup>& artists) {
    QList<SongGroup> songs;
    for (const ArtistGroup& artist : artists) songs.append(artist.songs);
    return songs;
}

// The song with only the finds `keep` accepts, in the clip order.
template <class Keep>
SongGroup withFinds(SongGroup song, const ClipSort& order, Keep keep) {
    // The song came in by value, so the cut and the sort leave the model's own list as it was.
    QList<Clip> kept;
    for (const Clip& clip : song.clips)
        if (keep(clip)) kept.append(clip);
    order.sort(kept);
    song.clips = ClipSlice(kept);
    return song;
}

}  // namespace

void AppModel::openExport(std::optional<ExportScope> scope) {
    // The scope is set before the sheet is shown, so whoever reacts to showExport already finds
    // it.
    exportScope.set(std::move(scope));
    showExport.set(true);
}

ReleasesLookup AppModel::releasesLookup() const {
    ReleasesLookup lookup;
    for (const ReleaseGroup& release : releases())
        for (const QString& track : release.trackIDs) lookup.releaseOfTrack.insert(track, release);
    lookup.sourceNames = ExportSheetCalls::sourceNames(*this);
    return lookup;
}

// Gives none in two cases: the track has no release, or its release id no longer leads to a group.
std::optional<ReleaseGroup> AppModel::releaseOfClip(const Clip& clip) const {
    const auto release = releaseOfTrack.constFind(clip.trackID);
    if (release == releaseOfTrack.cend()) return std::nullopt;
    return releaseGroup(*release);
}

QList<ArtistGroup> AppModel::groupsList(const GroupScope& scope, const ClipFilter& chosen) {
    // Groups are rebuilt lazily: a differing generation means the data changed since the last
    // grouping. Without this check the list would be built from old groups.
    if (groupsGen != dataGen) regroup();
    return groups.list(scope, chosen, clips());
}

// A release is asked for as a group scope of its own, while an artist is picked out of the full
// list by id. An artist that is not in the list, perhaps because the filter left it no finds,
// gives no songs.
QList<SongGroup> AppModel::songsInScope(const ReportScope& scope, CSVReport::Include include) {
    const ClipFilter chosen = CSVReport::filter(include);
    if (const auto* release = std::get_if<ReportScope::Release>(&scope.what))
        return songsOfGroups(groupsList(GroupScope{GroupScope::Release{release->id}}, chosen));
    const QList<ArtistGroup> all = groupsList(GroupScope{GroupScope::All{}}, chosen);
    if (const auto* artist = std::get_if<ReportScope::Artist>(&scope.what)) {
        const auto found = std::find_if(all.cbegin(), all.cend(), [&](const ArtistGroup& a) { return a.id == artist->id; });
        return found != all.cend() ? found->songs : QList<SongGroup>();
    }
    return songsOfGroups(all);
}

// Release and Everything go through songsInScope() with the found filter, Shown takes the listed
// songs as they are, and Track and Selected cut down the one selected song.
QList<SongGroup> AppModel::clipsToExport(const ExportScope& scope) {
    if (const auto* release = std::get_if<ExportScope::Release>(&scope.what))
        return songsInScope(ReportScope{ReportScope::Release{release->id}}, CSVReport::Include::found);
    if (std::holds_alternative<ExportScope::Everything>(scope.what))
        return songsInScope(ReportScope{ReportScope::Everything{}}, CSVReport::Include::found);
    if (std::holds_alternative<ExportScope::Shown>(scope.what)) return songs();

    // Only Track and Selected get this far. Both need a selected song that is also among the
    // listed ones; otherwise nothing is exported.
    if (!selectedSongID()) return {};
    const QList<SongGroup>& listed = songs();
    const auto song = std::find_if(listed.cbegin(), listed.cend(), [&](const SongGroup& s) { return s.id == *selectedSongID(); });
    if (song == listed.cend()) return {};
    // The filter accepts every find here; the call is made for the clip order.
    if (std::holds_alternative<ExportScope::Track>(scope.what))
        return {withFinds(*song, clipSort(), [](const Clip&) { return true; })};
    const QSet<QString>& chosen = selectedClipIDs();
    SongGroup picked = withFinds(*song, clipSort(), [&](const Clip& c) { return chosen.contains(c.id()); });
    // A song without finds must not be returned: callers such as scopeTitle() take a non-empty
    // list to mean there is something to export.
    if (picked.clips.isEmpty()) return {};
    return {picked};
}

// The Yes-only cut comes after the scope is resolved, so it can only narrow the result and may
// leave it empty.
QList<SongGroup> AppModel::clipsInScope(const ExportScope& scope, bool onlyYes) {
    QList<SongGroup> songs = clipsToExport(scope);
    return onlyYes ? ExportSheetCalls::confirmedOnly(songs) : songs;
}

QString AppModel::scopeTitle(const ExportScope& scope, const QList<SongGroup>& covered) const {
    if (const auto* release = std::get_if<ExportScope::Release>(&scope.what)) {
        const std::optional<ReleaseGroup> found = releaseGroup(release->id);
        return found ? found->name : QStringLiteral("Release");
    }
    if (std::holds_alternative<ExportScope::Everything>(scope.what)) return QStringLiteral("Everything");
    // The empty check also guards the line below, which reads the first song. With Track or
    // Selected there is exactly one song by then.
    if (std::holds_alternative<ExportScope::Shown>(scope.what) || covered.isEmpty()) return QStringLiteral("Clips");
    return covered.first().artist + QStringLiteral(" - ") + covered.first().title;
}

// A release or artist that cannot be found still gets a general word, so the title is never
// missing.
QString AppModel::reportTitle(const ReportScope& scope) const {
    if (const auto* release = std::get_if<ReportScope::Release>(&scope.what)) {
        const std::optional<ReleaseGroup> found = releaseGroup(release->id);
        return found ? found->name : QStringLiteral("Release");
    }
    if (const auto* artist = std::get_if<ReportScope::Artist>(&scope.what))
        return findGroup(artist->id).value_or(QStringLiteral("Artist"));
    return QStringLiteral("Everything");
}

// Looks through the sidebar's artists first and the current list second, so an artist absent from
// one can still be named from the other.
std::optional<QString> AppModel::findGroup(const QString& artistID) const {
    for (const QList<ArtistGroup>* list : {&sidebarArtists(), &artists()}) {
        const auto found = std::find_if(list->cbegin(), list->cend(), [&](const ArtistGroup& a) { return a.id == artistID; });
        if (found != list->cend()) return found->name;
    }
    return std::nullopt;
}

// Counts tracks, not finds: three finds of one unfiled track add 1. A track whose release id has
// no group counts as unfiled too.
qint64 AppModel::unfiledTrackCount(const QList<Clip>& finds) const {
    QSet<QString> unfiled;
    for (const Clip& clip : finds) {
        const auto release = releaseOfTrack.constFind(clip.trackID);
        if (release == releaseOfTrack.cend() || !releaseGroup(*release)) unfiled.insert(clip.trackID);
    }
    return unfiled.size();
}

// Everything that is not a track folder counts as footage, so a new source kind would be included
// unless it is excluded here.
QList<SourceRow> AppModel::footageSources() const {
    QList<SourceRow> footage;
    for (const SourceRow& source : sources())
        if (source.kind != SourceRow::Kind::trackFolder) footage.append(source);
    return footage;
}

}  // namespace sonark
