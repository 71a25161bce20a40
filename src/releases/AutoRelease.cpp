#include "releases/AutoRelease.h"

#include "core/Naming.h"
#include "core/Regex.h"
#include "core/ReleaseOrder.h"
#include "releases/SuggesterBlocks.h"

#include <QHash>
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

// What the folder rule reads off a folder's name.
struct FolderNameReading {
    bool readsAsRelease = false;
    bool numberOrDate = false;
    std::optional<QString> folderArtist;  // none: no artist part, or various artists
    bool compilation = false;
};

// Each name is read once per thread: every reload that rebuilds the release
// side asks the rule about the same folders again, and the readings are
// regular expressions (several per name). Bounded, for a catalog whose
// folder names keep changing.
FolderNameReading folderNameReading(const QString& name) {
    thread_local QHash<QString, FolderNameReading> readings;
    if (const auto known = readings.constFind(name); known != readings.cend()) return *known;
    if (readings.size() >= 20'000) readings.clear();
    FolderNameReading reading;
    reading.readsAsRelease = ReleaseFacts::readsAsRelease(name);
    if (reading.readsAsRelease) {
        const Naming::ReleaseInfo info = Naming::releaseInfo(name);
        reading.numberOrDate = ReleaseFacts::catalogNumber(name) || info.date;
        reading.folderArtist = folderArtistOf(info);
        reading.compilation = ReleaseSuggester::compilationPattern().contains(Naming::releaseName(name));
    }
    readings.insert(name, reading);
    return reading;
}

}  // namespace

namespace ReleaseSuggester {

bool folderRule(const QList<ReleaseFacts>& folder) {
    if (folder.isEmpty()) return false;
    const FolderNameReading name = folderNameReading(folder.front().folderName);
    if (!name.readsAsRelease) return false;
    const bool anyInMasters =
        std::any_of(folder.cbegin(), folder.cend(), [](const ReleaseFacts& f) { return f.inMasters; });
    const bool allInMasters =
        std::all_of(folder.cbegin(), folder.cend(), [](const ReleaseFacts& f) { return f.inMasters; });
    if (ReleaseFacts::isLooseFolder(folder.front().folderKey) && !allInMasters) return false;

    const bool numberOrDate = name.numberOrDate;
    const std::optional<QString>& folderArtist = name.folderArtist;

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
        const bool compilation = name.compilation;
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
    // The facts of each folder by position, folders in key order: a reload
    // with nothing to file copies no fact, and only the folders holding
    // undecided tracks are judged.
    QHash<QString, QList<qsizetype>> positions;
    for (qsizetype i = 0; i < all.size(); ++i) positions[all[i].folderKey].append(i);
    QStringList folderKeys = positions.keys();
    std::sort(folderKeys.begin(), folderKeys.end());

    std::map<QString, const ReleaseRow*> existing;
    for (const auto& [id, row] : state.rows)
        if (row.how == ReleaseHow::folder && !row.folder.isEmpty()) existing.emplace(row.folder, &row);

    // Hashed looks, one per track: content keys share long beginnings, which
    // makes each step down the ordered map a slow comparison.
    QSet<QString> decided;
    decided.reserve(qsizetype(state.decisions.size()));
    for (const auto& [key, decision] : state.decisions) decided.insert(key);

    QList<AutoRelease> out;
    for (const QString& folderKey : std::as_const(folderKeys)) {
        const QList<qsizetype>& at = positions[folderKey];
        QStringList free;
        for (const qsizetype i : at)
            if (!decided.contains(all[i].key)) free.append(all[i].key);
        if (free.isEmpty()) continue;
        QList<ReleaseFacts> tracks;
        tracks.reserve(at.size());
        for (const qsizetype i : at) tracks.append(all[i]);
        // The rule is judged on all of the folder's tracks, decided ones too.
        if (!ReleaseSuggester::folderRule(tracks)) continue;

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
