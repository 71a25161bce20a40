/*
 * Turns the inputs gathered for the current screen into the window's title and subtitle. Both
 * switch on the screen kind and read the fields meant for it, and an empty string means there is
 * nothing to say. Screens that list songs share one helper, which describes either the selected
 * clip or the whole list. Numbers are written for the default locale or through the shared wording
 * helpers.
 */
#include "screens/window/logic/WindowTexts.h"

#include "foundation/Wording.h"
#include "results/DisplayTexts.h"

#include <QLocale>
#include <QSet>

namespace sonark {

QString windowTitle(const TitleInputs& in) {
    using K = Screen::Kind;
    switch (in.screen.kind) {
    case K::home: return QStringLiteral("Home");
    case K::found:
        // Without an id the screen shows no particular artist, so artistName is ignored even if it
        // is set.
        if (!in.screen.id) return QStringLiteral("Finds");
        return in.artistName.value_or(QStringLiteral("Finds"));
    case K::release: return in.releaseName.value_or(QStringLiteral("Release"));
    case K::releases: return QStringLiteral("Releases");
    case K::catalog: return QStringLiteral("Tracks");
    case K::footage: return QStringLiteral("Footage");
    case K::dropbox: return QStringLiteral("Dropbox");
    case K::folders: return QStringLiteral("Folders on this computer");
    case K::photos: return QStringLiteral("Photos");
    case K::links: return QStringLiteral("Dropbox links");
    case K::skipped: return QStringLiteral("Not read");
    case K::scan: return QStringLiteral("Scan");
    case K::newFinds: return QStringLiteral("New from last scan");
    case K::toReview: return QStringLiteral("To review");
    case K::exports: return QStringLiteral("Exports");
    case K::crew: return QStringLiteral("Crew");
    case K::settings: return QStringLiteral("Settings");
    }
    // The switch has no default label, which lets a compiler that checks enum switches point out a
    // kind added later. This return serves values outside the enum.
    return {};
}

// The locked state is tested before the connected one, so a connection that is both reads as
// locked. When neither holds, the source count decides: with 2 Dropbox sources left the line says
// "Signed out · folders kept", with 0 "Not connected".
QString dropboxSubtitleLine(const DropboxLineInputs& in) {
    if (in.locked)
        return in.stuck ? QStringLiteral("Connected · sign in again")
                        : QStringLiteral("Connected · waiting for the keyring");
    if (in.connected) return QStringLiteral("Connected as ") + in.accountName.value_or(QStringLiteral("your Dropbox"));
    return in.dropboxSources < 1 ? QStringLiteral("Not connected") : QStringLiteral("Signed out · folders kept");
}

// Gives the identity by which clips are counted as one video. The recording wins when present;
// then folder sources use the file's path and other kinds the video id.
QString videoKey(const Clip& clip) {
    if (!clip.recording.isEmpty()) return clip.recording;
    if (clip.sourceKind == SourceRow::Kind::videoFolder || clip.sourceKind == SourceRow::Kind::trackFolder) {
        if (clip.relPath.isEmpty()) return clip.sourcePath;
        // Avoids a doubled slash, which would make one file look like two: "/media/a/" and
        // "/media/a" with "b.mp4" both give "/media/a/b.mp4".
        if (clip.sourcePath.endsWith(u'/')) return clip.sourcePath + clip.relPath;
        return clip.sourcePath + u'/' + clip.relPath;
    }
    return clip.videoID;
}

namespace {

// Sets ended to true when the line describes the selected clip, false when it sums up the list. A
// selected song that is not in the list falls through to the summary.
QString songLine(const SubtitleInputs& in, bool* ended) {
    *ended = false;
    if (in.selectedSongID && in.selectedClipID) {
        for (const SongGroup& song : in.songs) {
            if (song.id != *in.selectedSongID) continue;
            *ended = true;
            const QString name = song.originalArtist ? *song.originalArtist + QStringLiteral(" – ") + song.title
                                                     : song.title;
            return name + QStringLiteral(" · ") + in.clipPosition;
        }
    }
    if (in.songs.isEmpty()) return {};
    // A set, because several songs can come from the same video: two songs whose clips share one
    // key count as 2 tracks in 1 video.
    QSet<QString> videos;
    for (const SongGroup& song : in.songs)
        for (qsizetype i = 0; i < song.clips.size(); ++i) videos.insert(videoKey(song.clips.undated(i)));
    return Wording::counted(in.songs.size(), QStringLiteral("track")) + QStringLiteral(" in ") +
           Wording::counted(videos.size(), QStringLiteral("video"));
}

}  // namespace

QString windowSubtitle(const SubtitleInputs& in) {
    using K = Screen::Kind;
    const QLocale locale;
    switch (in.screen.kind) {
    case K::home:
    case K::photos:
    case K::exports:
    case K::crew:
    case K::settings: return {};
    case K::releases: return Wording::counted(in.releases, QStringLiteral("release"));
    case K::catalog: {
        QSet<QString> artists;
        // Artists are compared in lower case, so three tracks by "Nova", "NOVA" and "nova" count
        // as 3 tracks and 1 artist.
        for (const QString& artist : in.trackArtists) artists.insert(artist.toLower());
        return Wording::counted(in.trackArtists.size(), QStringLiteral("track")) + QStringLiteral(" · ") +
               Wording::counted(artists.size(), QStringLiteral("artist"));
    }
    case K::footage:
        return Wording::counted(in.counts.footage, QStringLiteral("video")) + QStringLiteral(" · ") +
               locale.toString(in.counts.indexed) + QStringLiteral(" read");
    case K::dropbox: return dropboxSubtitleLine(in.dropbox);
    case K::folders: return Wording::counted(in.videoFolders, QStringLiteral("folder"));
    // No links gives an empty subtitle, whereas the folders screen states its count even at 0.
    case K::links: return in.linkSources < 1 ? QString() : Wording::counted(in.linkSources, QStringLiteral("link"));
    case K::skipped: return Wording::counted(in.skippedVideos, QStringLiteral("video"));
    case K::scan:
        // Other phases, paused among them, show no count here.
        if (in.phase != ScanProgress::Phase::scanning) return {};
        return QStringLiteral("%1 of %2").arg(locale.toString(in.scanDone), locale.toString(in.scanTotal));
    case K::found:
    case K::release:
    case K::toReview: {
        bool ended = false;
        return songLine(in, &ended);
    }
    case K::newFinds: {
        bool ended = false;
        const QString line = songLine(in, &ended);
        // The line for a selected clip stands alone, without the date. Otherwise the date comes
        // first and the summary follows; with no songs listed the date remains by itself.
        if (ended || !in.newSince) return line;
        QString since = QStringLiteral("Since ") + dateTimeText(*in.newSince);
        if (!line.isEmpty()) since += QStringLiteral(" · ") + line;
        return since;
    }
    }
    return {};
}

}  // namespace sonark
