// The screen shown and what it lists: a change of screen or filter recomputes
// the artists and songs from the cached groups; the selection stays on the
// same song while it is listed.

#include "model/AppModel.h"
#include "model/player/PlayerController.h"

#include <algorithm>
#include <array>
#include <memory>
#include <tuple>
#include <utility>

namespace sonark {

namespace {

// By Screen::Kind.
constexpr std::array<const char16_t*, 17> screenNames{
    u"found", u"release", u"home", u"releases", u"catalog", u"footage", u"dropbox", u"folders", u"photos",
    u"links", u"skipped", u"scan", u"new", u"toReview", u"exports", u"crew", u"settings",
};

// The new-finds screen without a date from which finds count as new lists
// nothing: no find is made after this (the first day of the year 4001).
constexpr double distantFuture = 64092211200.0;

QList<SongGroup> songsOfArtists(const QList<ArtistGroup>& artists) {
    QList<SongGroup> all;
    for (const ArtistGroup& artist : artists) all.append(artist.songs);
    return all;
}

}  // namespace

// MARK: Screen

QString Screen::name() const { return QString::fromUtf16(screenNames[std::size_t(kind)]); }

bool Screen::listsFinds() const {
    return kind == Kind::found || kind == Kind::release || kind == Kind::newFinds || kind == Kind::toReview;
}

const QStringList& Screen::names() {
    // The journal cleaning's order, which is not the order of the kinds.
    static const QStringList all{
        QStringLiteral("home"),    QStringLiteral("releases"), QStringLiteral("found"),   QStringLiteral("catalog"),
        QStringLiteral("footage"), QStringLiteral("dropbox"),  QStringLiteral("folders"), QStringLiteral("photos"),
        QStringLiteral("links"),   QStringLiteral("skipped"),  QStringLiteral("scan"),    QStringLiteral("release"),
        QStringLiteral("new"),     QStringLiteral("toReview"), QStringLiteral("exports"), QStringLiteral("crew"),
        QStringLiteral("settings"),
    };
    return all;
}

// MARK: changing the screen

void AppModel::setScreen(Screen value) {
    const Screen old = screen();
    screen.set(std::move(value));
    screenChanged(old);
}

void AppModel::screenChanged(const Screen& old) {
    if (screen() == old) return;
    services_.usage->tally(QStringLiteral("screen.") + screen().name(), 1);
    services_.playback->pause();
    player().stopIfBusy();
    refreshShown();
    // A screen chosen in the sidebar keeps the keyboard there.
    if (screen().listsFinds() && !fromSidebar) focusClips.set(true);
}

std::optional<GroupScope> AppModel::groupScope(const Screen& screen, std::optional<double> newFrom) {
    switch (screen.kind) {
    case Screen::Kind::release: return GroupScope{GroupScope::Release{screen.id.value_or(QString())}};
    case Screen::Kind::newFinds: return GroupScope{GroupScope::New{newFrom.value_or(distantFuture)}};
    case Screen::Kind::toReview: return GroupScope{GroupScope::ToReview{}};
    default: return std::nullopt;
    }
}

// MARK: the shown lists

void AppModel::refreshShown(std::optional<qsizetype> position) {
    if (!screen().listsFinds()) return;
    if (groupsGen != dataGen) regroup();
    const std::optional<double> from = newFrom();
    ShownKey key{groupsGen, screen(), filter(), from};
    if (shownKey != key) {
        // Copies: a second list may move the cache the first one lives in.
        const QList<ArtistGroup> all = groups.list(GroupScope{GroupScope::All{}}, filter(), clips());
        QList<ArtistGroup> shown;
        if (const std::optional<GroupScope> scope = groupScope(screen(), from)) shown = groups.list(*scope, filter(), clips());
        QList<SongGroup> listed;
        if (screen().kind == Screen::Kind::found) {
            if (!screen().id) {
                listed = songsOfArtists(all);
            } else {
                const auto artist = std::find_if(all.cbegin(), all.cend(),
                                                 [&](const ArtistGroup& a) { return a.id == *screen().id; });
                if (artist != all.cend()) listed = artist->songs;
            }
        } else {
            listed = songsOfArtists(shown);
        }
        // The lists given up often hold the last references to the songs
        // of the finds before (a whole screen of them after an answer):
        // freeing them is left to the pool.
        auto givenUp = std::make_shared<std::tuple<QList<ArtistGroup>, QList<ArtistGroup>, QList<SongGroup>>>(
            artists(), screenGroups(), songs());
        artists.set(all);
        screenGroups.set(std::move(shown));
        songs.set(std::move(listed));
        offMain([givenUp = std::move(givenUp)]() mutable { givenUp.reset(); });
        shownKey = std::move(key);
        ++songsGen;
    }

    // Keep the selection valid.
    const std::optional<QString> prev = selectedSongID();
    selectedSongID.set(pickSong(prev, songs(), position));
    const QList<SongGroup>& listed = songs();
    const auto song = selectedSongID() ? std::find_if(listed.cbegin(), listed.cend(),
                                                      [&](const SongGroup& s) { return s.id == *selectedSongID(); })
                                       : listed.cend();
    if (song == listed.cend()) {
        selectedClipIDs.set({});
        return;
    }
    QSet<QString> kept;
    for (qsizetype i = 0; i < song->clips.size(); ++i) {
        const QString id = song->clips.undated(i).id();
        if (selectedClipIDs().contains(id)) kept.insert(id);
    }
    if (selectedSongID() == prev && !kept.isEmpty()) {
        selectedClipIDs.set(std::move(kept));
        return;
    }
    const std::optional<Clip> first = firstClipToFocus(*song);
    select(song->id, first ? std::optional(first->id()) : std::nullopt);
}

std::optional<qsizetype> AppModel::selectedSongPosition() const {
    if (!selectedSongID()) return std::nullopt;
    const QList<SongGroup>& listed = songs();
    for (qsizetype i = 0; i < listed.size(); ++i)
        if (listed.at(i).id == *selectedSongID()) return i;
    return std::nullopt;
}

std::optional<QString> AppModel::pickSong(const std::optional<QString>& selected, const QList<SongGroup>& songs,
                                          std::optional<qsizetype> position) {
    if (songs.isEmpty()) return std::nullopt;
    if (selected && std::any_of(songs.cbegin(), songs.cend(), [&](const SongGroup& s) { return s.id == *selected; }))
        return selected;
    if (!position) return songs.constFirst().id;
    return songs.at(std::clamp<qsizetype>(*position, 0, songs.size() - 1)).id;
}

}  // namespace sonark
