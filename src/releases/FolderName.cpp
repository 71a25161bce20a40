/*
 * Chooses the artist and the name of a folder proposed as one release. wholeFolderName gathers the
 * distinct tags and songs, settles the artist first, then picks the name with that artist in hand.
 * namesATrack is its filter against names that only repeat a track of the group.
 */
#include "releases/FolderName.h"

#include "core/Naming.h"
#include "core/Regex.h"
#include "core/ReleaseOrder.h"

#include <QSet>

#include <algorithm>

namespace sonark::ReleaseSuggester {

namespace {

// The distinct non-empty texts, as written, in the order first met.
template <typename Field>
QStringList distinctTags(const QList<ReleaseFacts>& tracks, Field field) {
    QStringList out;
    for (const ReleaseFacts& f : tracks) {
        const QString& value = field(f);
        // The comparison is exact, so "Lowtide" and "lowtide" count as two tags and the single-tag
        // tests below fail.
        if (!value.isEmpty() && !out.contains(value)) out.append(value);
    }
    return out;
}

}  // namespace

bool namesATrack(const QString& text, const QList<ReleaseFacts>& tracks) {
    const QString wanted = normalizedArtist(Naming::releaseName(text));
    for (const ReleaseFacts& f : tracks) {
        const QString name = songName(f);
        const QString forms[] = {f.title, f.song, name, f.artist + QStringLiteral(" - ") + f.song,
                                 f.artist + QStringLiteral(" - ") + name};
        for (const QString& form : forms)
            if (normalizedArtist(form) == wanted) return true;
    }
    return false;
}

FolderName wholeFolderName(const QList<ReleaseFacts>& tracks, const QStringList& reasons) {
    Q_ASSERT(!tracks.isEmpty());
    const ReleaseFacts& first = tracks.front();
    const QString releaseName = Naming::releaseName(first.folderName);
    const QStringList albums = distinctTags(tracks, [](const ReleaseFacts& f) -> const QString& { return f.tags.album; });
    const QStringList albumArtists =
        distinctTags(tracks, [](const ReleaseFacts& f) -> const QString& { return f.tags.albumArtist; });
    QSet<QString> artistForms;
    QSet<QString> songs;
    for (const ReleaseFacts& f : tracks) {
        artistForms.insert(normalizedArtist(f.artist));
        songs.insert(f.songKey);
    }
    const auto artistPart = Naming::artistPart(releaseName);
    const bool variousPart = artistPart && isVariousArtists(normalizedArtist(*artistPart));
    const QString various = QString::fromUtf16(compilationArtist);

    FolderName out;
    // Untagged tracks don't count, so one tagged track among ten is enough to decide the artist.
    if (albumArtists.size() == 1 && !isVariousArtists(normalizedArtist(albumArtists.front())))
        out.artist = albumArtists.front();
    else if (artistPart && !variousPart)
        out.artist = *artistPart;
    else if (artistForms.size() == 1)
        out.artist = first.artist;
    else
        out.artist = various;

    // With a single song, an album tag equal to the track's title is kept; from two songs on it
    // would name the whole after one part.
    if (albums.size() == 1 && (songs.size() < 2 || !namesATrack(albums.front(), tracks))) {
        const QString& album = albums.front();
        // Avoids a doubled artist: for "Vanta Mode", the album "Vanta Mode Live" stays as it is,
        // while "Lowtide" becomes "Vanta Mode - Lowtide".
        const bool alone = out.artist == various || normalizedArtist(album).startsWith(normalizedArtist(out.artist));
        out.name = alone ? album : out.artist + QStringLiteral(" - ") + album;
    } else if (songs.size() >= 2 && namesATrack(releaseName, tracks)) {
        out.name = out.artist;
    } else if (!artistPart && std::any_of(reasons.cbegin(), reasons.cend(), [](const QString& r) {
                   // Matched by its opening words, so a rewording where the reason is made must be
                   // repeated here.
                   return r.startsWith(u"versions of one track");
               })) {
        out.name = first.artist + QStringLiteral(" - ") + groupSongName(tracks);
    } else if (variousPart) {
        // White space must precede the dash, so the hyphen in "Lo-fi" doesn't cut the name.
        static const Regex dash(uR"(\s+[-–]\s*)");
        const auto m = dash.firstMatch(releaseName);
        out.name = m ? releaseName.mid(m->end) : releaseName;
        // Overrides an artist taken from tags or tracks above.
        out.artist = various;
    } else {
        out.name = releaseName;
    }
    return out;
}

}  // namespace sonark::ReleaseSuggester
