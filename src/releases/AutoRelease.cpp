#include "releases/AutoRelease.h"

#include "core/Naming.h"
#include "core/Regex.h"
#include "core/ReleaseOrder.h"
#include "releases/SuggesterBlocks.h"

#include <QSet>

#include <algorithm>
#include <map>

namespace sonark {

namespace {

// The artist part of the release name, unless it means various artists.
std::optional<QString> folderArtistOf(const Naming::ReleaseInfo& info) {
    const auto artist = Naming::artistPart(info.name);
    if (!artist || ReleaseSuggester::isVariousArtists(normalizedArtist(*artist))) return std::nullopt;
    return artist;
}

}  // namespace

namespace ReleaseSuggester {

bool folderRule(const QList<ReleaseFacts>& folder) {
    if (folder.isEmpty()) return false;
    const QString& name = folder.front().folderName;
    if (!ReleaseFacts::readsAsRelease(name)) return false;
    const bool anyInMasters =
        std::any_of(folder.cbegin(), folder.cend(), [](const ReleaseFacts& f) { return f.inMasters; });
    const bool allInMasters =
        std::all_of(folder.cbegin(), folder.cend(), [](const ReleaseFacts& f) { return f.inMasters; });
    if (ReleaseFacts::isLooseFolder(folder.front().folderKey) && !allInMasters) return false;

    const Naming::ReleaseInfo info = Naming::releaseInfo(name);
    const bool numberOrDate = ReleaseFacts::catalogNumber(name) || info.date;
    const std::optional<QString> folderArtist = folderArtistOf(info);

    if (anyInMasters) {
        if (folderArtist) return allByArtist(folder, *folderArtist);
        QSet<QString> artists;
        QSet<QString> albums;
        bool everyAlbumTagged = true;
        for (const ReleaseFacts& f : folder) {
            const QString albumArtist = normalizedArtist(f.tags.albumArtist);
            artists.insert(!albumArtist.isEmpty() && !isVariousArtists(albumArtist) ? albumArtist
                                                                                     : normalizedArtist(f.artist));
            everyAlbumTagged = everyAlbumTagged && !f.tags.album.isEmpty();
            albums.insert(normalizedArtist(f.tags.album));
        }
        const bool sameAlbum = everyAlbumTagged && albums.size() == 1;
        const bool compilation = compilationPattern().contains(Naming::releaseName(name));
        return !(artists.size() >= 3 && !compilation && !sameAlbum);
    }
    if (!numberOrDate || !folderArtist) return false;
    QSet<QString> songs;
    for (const ReleaseFacts& f : folder) songs.insert(f.songKey);
    if (songs.size() > 8) return false;
    return allByArtist(folder, *folderArtist);
}

}  // namespace ReleaseSuggester

QList<AutoRelease> AutoRelease::make(const QList<ReleaseFacts>& all, const ReleaseState& state, double now) {
    std::map<QString, QList<ReleaseFacts>> folders;
    for (const ReleaseFacts& f : all) folders[f.folderKey].append(f);

    std::map<QString, const ReleaseRow*> existing;
    for (const auto& [id, row] : state.rows)
        if (row.how == ReleaseHow::folder && !row.folder.isEmpty()) existing.emplace(row.folder, &row);

    QList<AutoRelease> out;
    for (const auto& [folderKey, tracks] : folders) {
        QStringList free;
        for (const ReleaseFacts& f : tracks)
            if (!state.decisions.count(f.key)) free.append(f.key);
        // The rule is judged on all of the folder's tracks, decided ones too.
        if (free.isEmpty() || !ReleaseSuggester::folderRule(tracks)) continue;

        if (const auto kept = existing.find(folderKey); kept != existing.end()) {
            out.append({*kept->second, free});
            continue;
        }
        const ReleaseFacts& first = tracks.front();
        const Naming::ReleaseInfo info = Naming::releaseInfo(first.folderName);
        ReleaseRow row;
        row.id = QStringLiteral("f-") + ReleaseSuggester::setHash({folderKey}).mid(2);
        row.name = info.name;
        if (const auto artist = Naming::artistPart(info.name)) {
            row.artist = *artist;
        } else {
            const QString form = normalizedArtist(first.artist);
            const bool oneArtist = std::all_of(tracks.cbegin(), tracks.cend(), [&](const ReleaseFacts& f) {
                return normalizedArtist(f.artist) == form;
            });
            if (oneArtist) row.artist = first.artist;
        }
        row.catNo = ReleaseFacts::catalogNumber(first.folderName).value_or(QString());
        if (info.date) row.date = double(info.date->toMSecsSinceEpoch()) / 1000.0;
        row.how = ReleaseHow::folder;
        row.folder = folderKey;
        row.updatedAt = now;
        out.append({row, free});
    }
    return out;
}

}  // namespace sonark
