#pragma once

// The release decisions of the song rows' context menu on a release screen:
// split the chosen songs' tracks into a release of their own, move them to
// another release, or put them on no release. Pure: the list turns the
// items into a menu and calls the model's decision for the chosen one.
#include "model/finds/Screen.h"
#include "results/ReleaseGroups.h"
#include "results/SongGroup.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

struct ReleaseMenu {
    struct Target {
        QString id;
        QString label;  // the release's title, as it is (never a mnemonic)

        bool operator==(const Target&) const = default;
    };

    QString releaseID;      // the release shown
    QStringList tracks;     // the tracks acted on: the menu's songs' tracks filed on the shown release
    bool splitEnabled = false;
    bool moveEnabled = false;
    QList<Target> moveTargets;  // every other release, in order
    bool noneEnabled = false;

    bool operator==(const ReleaseMenu&) const = default;

    static inline const QString split = QStringLiteral("Split into Own Release");
    static inline const QString move = QStringLiteral("Move to Release\u2026");
    static inline const QString none = QStringLiteral("Not on a Release");
};

// The menu for `menuSongs` (song ids) on `screen`; none (no menu at all)
// unless the screen shows a release that `releases` holds.
std::optional<ReleaseMenu> releaseMenu(const Screen& screen, const QList<SongGroup>& songs, const QStringList& menuSongs,
                                       const QList<ReleaseGroup>& releases);

}  // namespace sonark
