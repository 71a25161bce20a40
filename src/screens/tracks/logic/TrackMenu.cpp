/*
 * Builds the track menu as a list of plain values, so nothing is carried out here. Two id lists
 * run through it: the ids as given, and those found in the catalog in catalog order. Each item
 * copies the list its call works on, and some items appear only when the chosen tracks fit them.
 */
#include "screens/tracks/logic/TrackMenu.h"

#include "core/SongTitle.h"
#include "core/Text.h"

namespace sonark::tracks {

namespace trackmenu {

TrackMenuItem action(const QString& title, TrackMenuItem::Call call, QStringList ids) {
    TrackMenuItem item;
    item.title = title;
    item.call = call;
    item.ids = std::move(ids);
    return item;
}

// A default item has an empty title and no call, which is exactly what TrackMenuItem::divider()
// tests.
TrackMenuItem divider() { return {}; }

}  // namespace trackmenu

QList<TrackMenuItem> TrackMenu::build(const QSet<QString>& ids, const TrackMenuFacts& facts) {
    using Call = TrackMenuItem::Call;
    QList<TrackMenuItem> items;
    if (ids.isEmpty()) return items;

    // The menu's ids as given (sorted, so a set gives one order), and the
    // catalog's tracks among them in catalog order.
    QStringList given(ids.cbegin(), ids.cend());
    given.sort();
    // These pointers lead into facts.tracks and are used only during this build.
    QList<const TrackRow*> chosen;
    QStringList ordered;
    for (const TrackRow& track : facts.tracks) {
        if (!ids.contains(track.id)) continue;
        chosen << &track;
        ordered << track.id;
    }
    // Null unless exactly one id was given and the catalog has it. One known id beside an unknown
    // one doesn't count as single.
    const TrackRow* single = (ids.size() == 1 && chosen.size() == 1) ? chosen.first() : nullptr;

    items << trackmenu::action(QStringLiteral("Switch On"), Call::switchOn, given);
    items << trackmenu::action(QStringLiteral("Switch Off"), Call::switchOff, given);
    items << trackmenu::divider();
    items << trackmenu::action(QStringLiteral("Set Artist and Release\u2026"), Call::rename, given);

    TrackMenuItem merge;
    merge.title = mergeTitle;
    // The entry stays in the menu, disabled, when there is no release to merge into.
    merge.enabled = !facts.releases.isEmpty();
    for (const ReleaseGroup& release : facts.releases) {
        TrackMenuItem into = trackmenu::action(release.title(), Call::moveTracks, ordered);
        into.target = release.id;
        merge.items << into;
    }
    items << merge;
    items << trackmenu::action(QStringLiteral("Split into Own Release"), Call::makeRelease, ordered);

    if (single) {
        TrackMenuItem same;
        same.title = sameRecordingTitle;
        const QString artist = text::lowercased(single->artist);
        for (const TrackRow& other : facts.tracks) {
            // Only other tracks by the same artist are offered, ignoring case.
            if (other.id == single->id || text::lowercased(other.artist) != artist) continue;
            TrackMenuItem alias = trackmenu::action(tidySpaces(other.title), Call::setAlias, {single->id});
            alias.target = other.id;
            same.items << alias;
        }
        // The way out of an alias is offered only while the track has one; its item leaves target
        // empty.
        if (facts.aliases.count(single->id)) {
            same.items << trackmenu::divider();
            same.items << trackmenu::action(QStringLiteral("Not the Same Recording"), Call::setAlias, {single->id});
        }
        items << same;
    }

    items << trackmenu::action(QStringLiteral("Not a Release"), Call::putOnNoRelease, ordered);

    // Exactly one of the two must be typed. For a typed track T and a track F with a file, the
    // item carries F in ids and T in target, whichever comes first in the catalog.
    if (chosen.size() == 2 && chosen[0]->isTyped != chosen[1]->isTyped) {
        const TrackRow* typed = chosen[0]->isTyped ? chosen[0] : chosen[1];
        const TrackRow* withFile = chosen[0]->isTyped ? chosen[1] : chosen[0];
        TrackMenuItem use = trackmenu::action(QStringLiteral("Use ") + withFile->fileName + QStringLiteral(" for ") +
                                                  Grouping::songTitle(typed->title, typed->artist),
                                              Call::useFile, {withFile->id});
        use.target = typed->id;
        items << use;
    }

    TrackMenuItem send = trackmenu::action(QStringLiteral("Send to iPhone\u2026"), Call::send, ordered);
    send.help = QStringLiteral("Sonark on the phone listens for them");
    items << send;

    TrackMenuItem reveal = trackmenu::action(revealTitle, Call::reveal, ordered);
    for (const TrackRow* track : chosen)
        if (!track->isTyped) reveal.paths << track->sourcePath;
    items << reveal;

    items << trackmenu::divider();
    items << trackmenu::action(QStringLiteral("Remove from Catalog\u2026"), Call::remove, given);
    return items;
}

}  // namespace sonark::tracks
