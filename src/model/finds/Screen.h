#pragma once

// The screen the main window shows, and the keys the model caches the shown
// lists and the focused find under. Plain values, compared field by field.

#include "core/Rows.h"
#include "results/ClipFilter.h"
#include "results/NextOpenFind.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

struct Screen {
    // `newFinds` is the screen named "new".
    enum class Kind {
        found, release, home, releases, catalog, footage, dropbox, folders, photos, links, skipped, scan,
        newFinds, toReview, exports, crew, settings,
    };

    Kind kind = Kind::home;
    // found: the artist shown, none for all artists; release: the release id.
    std::optional<QString> id;

    Screen() = default;
    Screen(Kind kind) : kind(kind) {}  // NOLINT: a screen without payload reads as its kind
    static Screen found(std::optional<QString> artist = std::nullopt) { return Screen(Kind::found, std::move(artist)); }
    static Screen release(QString releaseID) { return Screen(Kind::release, std::move(releaseID)); }

    bool operator==(const Screen&) const = default;

    // The name the usage numbers and the journal use.
    QString name() const;
    // found, release, new and toReview list finds.
    bool listsFinds() const;
    // The names of every screen, in the order the journal cleaning knows them.
    static const QStringList& names();

private:
    Screen(Kind kind, std::optional<QString> id) : kind(kind), id(std::move(id)) {}
};

// What the shown lists were computed from: the data generation the groups
// matched, the screen, the filter and the date finds count as new from.
struct ShownKey {
    qint64 gen = 0;
    Screen screen;
    ClipFilter filter;
    std::optional<double> newFrom;

    bool operator==(const ShownKey&) const = default;
};

// What the focused find was chosen from: the song, the generation of the song
// lists, the clip order and the chosen finds.
struct FocusKey {
    QString song;
    qint64 songs = 0;
    ClipSort sort;
    QSet<QString> chosen;

    bool operator==(const FocusKey&) const = default;
};

}  // namespace sonark
