#pragma once

// Which content the finds screen and its right-hand pane show, and the
// texts of the screen's own first-step blocks. Pure over the model's values.
#include "model/finds/Screen.h"
#include "results/ReleaseGroups.h"
#include "results/SongGroup.h"

#include <QList>
#include <QString>

#include <optional>

namespace sonark {

namespace FindsContent {

// Under the release header: teach adding tracks, teach adding footage, or
// the two panes.
enum class Main { emptyCatalog, noFootage, panes };
Main main(qint64 catalogTracks, qint64 videos);

// The right-hand pane: the chosen song's moment and clips, the empty state of
// a screen that lists nothing, or the ask to pick a track.
enum class Pane { song, nothingListed, pickATrack };
Pane pane(const QList<SongGroup>& songs, const std::optional<QString>& selectedSongID, qsizetype* hint = nullptr);

// The listed song with the selected id; a stale id is no selection. Given a
// hint (where the caller last found it, updated here), the search starts there
// and walks outwards: an answer moves the chosen song by a row or two, so a
// pane refreshed after it compares a few ids, not one per listed song.
const SongGroup* selectedSong(const QList<SongGroup>& songs, const std::optional<QString>& selectedSongID,
                              qsizetype* hint = nullptr);

// The release the header shows: on a release screen, the release with its id.
std::optional<ReleaseGroup> headerRelease(const Screen& screen, const QList<ReleaseGroup>& releases);

inline const QString catalogSymbol = QStringLiteral("music.note.list");
inline const QString catalogTitle = QStringLiteral("Drop in your tracks. Scan once. Search forever.");
inline const QString catalogLine = QStringLiteral(
    "Start with a releases or masters folder. Sonark takes the masters, leaves stems and samples out, and makes the "
    "speed and key copies DJs play.");
inline const QString addTracksFolder = QStringLiteral("Add Tracks Folder\u2026");
inline const QString addFootageFolder = QStringLiteral("Add Footage Folder\u2026");

inline const QString footageSymbol = QStringLiteral("waveform.badge.magnifyingglass");
inline const QString footageTitle = QStringLiteral("Add the footage to search");
// No photo library here: folders on this computer or a drive are the footage.
inline const QString footageLine = QStringLiteral(
    "Folders on this computer or any drive. Sonark only reads them, and never uploads your videos or your music.");

inline const QString pickSymbol = QStringLiteral("music.note");
inline const QString pickTitle = QStringLiteral("Pick a track");
inline const QString pickLine = QStringLiteral("Its clips show here, each one ready at the moment it was heard.");

}  // namespace FindsContent

}  // namespace sonark
