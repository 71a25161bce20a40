/*
 * Works out which clips a menu acts on, which entries it shows, and which clips an answer would
 * change. The functions keep no state: actedOn gives the ids that picked turns into clips, and
 * items and answered both work on such a list.
 */
#include "screens/finds/logic/ClipMenu.h"

#include <algorithm>

namespace sonark::ClipMenu {

// With 1, 2 and 3 chosen, a click on 2 acts on all three and a click on 5 acts on 5 alone.
QSet<QString> actedOn(const QSet<QString>& chosen, const std::optional<QString>& clicked) {
    if (!clicked) return {};
    if (chosen.contains(*clicked)) return chosen;
    return {*clicked};
}

// The result follows the order of `rows`, since a set has none; items depends on it when it reads
// the first clip.
QList<Clip> picked(const QList<Clip>& rows, const QSet<QString>& ids) {
    QList<Clip> out;
    for (const Clip& clip : rows)
        if (ids.contains(clip.id())) out << clip;
    return out;
}

QList<Item> items(const QList<Clip>& picked) {
    // Needed before first(), which must not be called on an empty list.
    if (picked.isEmpty()) return {};
    const auto all = [&](ClipState state) {
        return std::all_of(picked.begin(), picked.end(), [state](const Clip& c) { return c.state == state; });
    };
    const Clip& first = picked.first();
    const bool photos = first.sourceKind == SourceRow::Kind::photos;
    const qsizetype n = picked.size();
    // The flags using `all` turn false only when every picked clip already has that state; one
    // clip in another state keeps them true.
    QList<Item> menu{
        {Action::yes, QStringLiteral("Yes, this track"), true},
        {Action::notIt, QStringLiteral("Not it"), true},
        {Action::different, n == 1 ? QStringLiteral("Different Track…") : QStringLiteral("These Are a Different Track…"),
         !all(ClipState::rejected)},
        {Action::clear, QStringLiteral("Clear Answer"), !all(ClipState::open)},
        {Action::divider, {}, true},
        {Action::reveal, QStringLiteral("Show in the File Manager"), !photos},
    };
    if (first.copies.size() >= 2)
        menu << Item{Action::revealAll,
                     QStringLiteral("Show All %1 Copies in the File Manager").arg(first.copies.size()), true};
    menu << Item{Action::open, QStringLiteral("Open"), !photos} << Item{Action::divider, {}, true}
         << Item{Action::exportClips,
                 n == 1 ? QStringLiteral("Export Clip…") : QStringLiteral("Export %1 Clips…").arg(n), true}
         << Item{Action::exportMarkers, QStringLiteral("Export Markers…"), true};
    return menu;
}

QList<Clip> answered(const QList<Clip>& picked, ClipState state) {
    QList<Clip> out;
    for (const Clip& clip : picked)
        if (clip.state != state) out << clip;
    return out;
}

// Every action besides yes and notIt gives open, the exports and dividers included.
ClipState stateOf(Action action) {
    switch (action) {
    case Action::yes: return ClipState::confirmed;
    case Action::notIt: return ClipState::rejected;
    default: return ClipState::open;
    }
}

}  // namespace sonark::ClipMenu
