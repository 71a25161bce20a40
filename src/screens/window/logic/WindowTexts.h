#pragma once

// The window's title and the summary line under it, worked out from what the
// model shows. Qt has no window subtitle: the toolbar shows both.
#include "model/finds/Screen.h"
#include "model/IndexUse.h"
#include "results/SongGroup.h"
#include "scan/ScanProgress.h"

#include <QList>
#include <QString>

#include <optional>

namespace sonark {

// The shortcut texts the help texts name, as the desktop writes them.
struct KeyTexts {
    QString scan = QStringLiteral("Ctrl+R");
    QString open = QStringLiteral("Ctrl+O");
    QString openTracks = QStringLiteral("Shift+Ctrl+O");
    QString exportClips = QStringLiteral("Ctrl+E");
    QString exportReport = QStringLiteral("Shift+Ctrl+E");
    QString settings = QStringLiteral("Ctrl+,");
};

struct TitleInputs {
    Screen screen;
    std::optional<QString> artistName;   // findGroup of the shown artist
    std::optional<QString> releaseName;  // the shown release's name
};
QString windowTitle(const TitleInputs& in);

// The Dropbox connection as the subtitle reads it.
struct DropboxLineInputs {
    bool connected = false;
    bool locked = false;
    bool stuck = false;
    std::optional<QString> accountName;
    qint64 dropboxSources = 0;
};
QString dropboxSubtitleLine(const DropboxLineInputs& in);

struct SubtitleInputs {
    Screen screen;
    qint64 releases = 0;
    QList<QString> trackArtists;  // the artist of every catalog track
    IndexTotals counts;
    DropboxLineInputs dropbox;
    qint64 videoFolders = 0;
    qint64 linkSources = 0;
    qint64 skippedVideos = 0;
    ScanProgress::Phase phase = ScanProgress::Phase::idle;
    qint64 scanDone = 0;
    qint64 scanTotal = 0;
    QList<SongGroup> songs;
    std::optional<QString> selectedSongID;
    std::optional<QString> selectedClipID;
    QString clipPosition;  // the chosen clip's place among the selected song's clips
    std::optional<double> newSince;
};
QString windowSubtitle(const SubtitleInputs& in);

// The key two clips of one video share: the recording, else a folder file's
// joined path, else the video id.
QString videoKey(const Clip& clip);

}  // namespace sonark
