/*
 * Turns the copies state and the user's pick into plain values that a sheet can paint, and key
 * presses into actions, without touching a widget. CopiesSheetView::from finds the group to show,
 * orders its members with orderedMembers and builds one CopyCardText for each member whose video
 * is known. The view it returns is then the input for moved, groupAt and keyAction, which change
 * nothing themselves: they hand back an id or an action for the caller to carry out.
 * copyFactsLines stands apart and needs only a way to measure text.
 */
#include "screens/copies/logic/CopiesSheetView.h"

#include "copies/NearCopiesVideos.h"

#include <algorithm>

namespace sonark {

namespace copies_sheet_view {

// A lower rank stands further left. Screen recordings leave the switch and take the 3 at the end,
// which keeps a return on every path.
int kindRank(NearCopies::Kind kind) {
    switch (kind) {
    case NearCopies::Kind::original: return 0;
    case NearCopies::Kind::copy: return 1;
    case NearCopies::Kind::whatsApp: return 2;
    case NearCopies::Kind::screen: break;
    }
    return 3;
}

}  // namespace copies_sheet_view

// Joins the card's texts in reading order, the keeper's mark first and the camera last, and skips
// whichever of these two is missing so that no empty part leaves a doubled comma.
QString CopyCardText::accessibleName() const {
    QStringList parts;
    if (best) parts << QStringLiteral("Best copy");
    parts << kind << facts << name;
    if (camera) parts << *camera;
    return parts.join(QStringLiteral(", "));
}

CopyCardText CopyCardText::from(const NearCopies::Video& video, NearCopies::Kind kind, bool best, bool chosen,
                                const QLocale& locale) {
    CopyCardText card;
    card.id = video.id;
    card.kind = copyKindLabel(kind);
    card.facts = NearCopies::factsLine(video, locale);
    card.name = video.name;
    // Maker or model alone is enough for a camera line. With both empty, card.camera stays unset,
    // which is not the same as an empty string: accessibleName tests for the value.
    QStringList camera;
    if (!video.facts.make.isEmpty()) camera << video.facts.make;
    if (!video.facts.model.isEmpty()) camera << video.facts.model;
    if (!camera.isEmpty()) card.camera = camera.join(QLatin1Char(' '));
    card.best = best;
    card.chosen = chosen;
    card.clip = video.clip;
    return card;
}

const QString& CopiesSheetView::emptyTitle() {
    static const QString text = QStringLiteral("No copies to look at");
    return text;
}

const QString& CopiesSheetView::emptyLine() {
    static const QString text = QStringLiteral(
        "When the same footage is saved twice (a WhatsApp copy, a screen recording of a clip), Sonark shows it here "
        "once both are read.");
    return text;
}

QStringList orderedMembers(const CopiesState::Group& group) {
    std::vector<std::pair<QString, NearCopies::Kind>> members(group.members.begin(), group.members.end());
    std::sort(members.begin(), members.end(), [&](const auto& a, const auto& b) {
        const bool aKeeper = a.first == group.keeperID;
        const bool bKeeper = b.first == group.keeperID;
        // The keeper wins before kinds are compared, so a WhatsApp copy that is the keeper stands
        // before an original.
        if (aKeeper != bKeeper) return aKeeper;
        if (copies_sheet_view::kindRank(a.second) != copies_sheet_view::kindRank(b.second)) return copies_sheet_view::kindRank(a.second) < copies_sheet_view::kindRank(b.second);
        // Ids settle what is left, so no two different members compare equal and the order comes
        // out the same each time, although std::sort is not stable.
        return a.first < b.first;
    });
    QStringList ids;
    for (const auto& member : members) ids << member.first;
    return ids;
}

CopiesSheetView CopiesSheetView::from(const std::vector<CopiesState::Group>& groups,
                                      const std::map<QString, NearCopies::Video>& videos,
                                      const std::optional<QString>& current, const std::optional<CopiesUndo>& undo,
                                      const std::optional<QString>& picked, const QLocale& locale) {
    CopiesSheetView view;
    view.count = int(groups.size());
    if (undo) view.undo = undo->text;

    const CopiesState::Group* shown = nullptr;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (current && groups[i].id == *current) {
            shown = &groups[i];
            view.position = int(i);
            break;
        }
    }
    // No current group, or one that is no longer in the list, falls back to the first. Only an
    // empty list leaves shown null.
    if (!shown && !groups.empty()) {
        shown = &groups.front();
        view.position = 0;
    }

    // This local says the group was already put off and words the eyebrow; view.later below is the
    // opposite case, an open group that can still be put off.
    const bool later = shown && shown->state == IndexCopies::CopyGroupState::later;
    view.eyebrow = later ? QStringLiteral("Copies of the same footage · left for later")
                         : QStringLiteral("Copies of the same footage");
    view.title = copiesTitle(shown, locale);

    QStringList subtitle;
    if (view.count >= 2)
        subtitle << QStringLiteral("Group %1 of %2").arg(QString::number(view.position + 1), QString::number(view.count));
    const qint64 open = std::count_if(groups.begin(), groups.end(), [](const CopiesState::Group& group) {
        return group.state == IndexCopies::CopyGroupState::open;
    });
    // The open count appears only when it adds something: 2 open of 3 groups gives "2 open", while
    // 3 of 3 or 0 of 3 gives nothing.
    if (open > 0 && open != view.count) subtitle << locale.toString(open) + QStringLiteral(" open");
    subtitle << QStringLiteral("Same sound and picture at the same moment") << QStringLiteral("Nothing is deleted");
    view.subtitle = subtitle.join(QStringLiteral(" · "));

    // With no group the header texts and the undo text are already set, while groupID stays unset,
    // which is what makes keyAction and groupAt refuse.
    if (!shown) return view;
    view.groupID = shown->id;
    view.chevrons = view.count >= 2;
    view.later = shown->state == IndexCopies::CopyGroupState::open;
    // Members without a known video are left out here, so videos.at(id) in the card loop cannot
    // throw.
    for (const QString& id : orderedMembers(*shown))
        if (videos.contains(id)) view.cardIDs << id;
    view.chosenID = picked.value_or(shown->keeperID);
    for (const QString& id : view.cardIDs) {
        const auto listed = shown->members.find(id);
        const NearCopies::Kind kind = listed != shown->members.end() ? listed->second : NearCopies::Kind::copy;
        view.cards << CopyCardText::from(videos.at(id), kind, id == shown->keeperID, id == *view.chosenID, locale);
    }
    const auto chosen = videos.find(*view.chosenID);
    const QString chosenName = chosen != videos.end() ? chosen->second.name : QString();
    const qint64 others = qint64(view.cardIDs.size()) - 1;
    // Two cards read "the other"; three read "the other 2", the chosen card not being counted.
    const QString folds = view.cardIDs.size() == 2 ? QStringLiteral("the other")
                                                   : QStringLiteral("the other ") + locale.toString(others);
    view.hint = QStringLiteral("Keep This One keeps ") + chosenName + QStringLiteral(" and folds ") + folds +
                QStringLiteral(" into it: their finds and answers come along, the files stay where they are. "
                               "↩ keeps, ← → choose, ⌫ not copies.");
    return view;
}

CopiesSheetView CopiesSheetView::from(const CopiesState& state, const std::optional<QString>& picked,
                                      const QLocale& locale) {
    return from(state.groups(), state.videos(), state.current(), state.undo(), picked, locale);
}

// A choice that is not among the cards counts as the first one. With three cards, +1 from index 2
// gives min(3, 2) = 2, and -1 from index 0 gives max(-1, 0) = 0, so the ends hold.
std::optional<QString> CopiesSheetView::moved(int step) const {
    if (cardIDs.isEmpty()) return std::nullopt;
    qsizetype i = chosenID ? cardIDs.indexOf(*chosenID) : -1;
    if (i < 0) i = 0;
    const qsizetype j = std::max<qsizetype>(std::min<qsizetype>(i + step, cardIDs.size() - 1), 0);
    return cardIDs[j];
}

std::optional<QString> CopiesSheetView::groupAt(const std::vector<CopiesState::Group>& groups, int step) const {
    if (!groupID || groups.empty()) return std::nullopt;
    const int n = int(groups.size());
    // The list passed in may be shorter than the one this view was made from, so the place is held
    // inside it.
    const int at = std::min(position, n - 1);
    // The remainder of a negative number is negative in C++, hence the added n: from place 0 of 3,
    // step -1 gives (-1 + 3) % 3 = 2, the last group.
    return groups[std::size_t(((at + step) % n + n) % n)].id;
}

CopiesKey keyAction(const CopiesKeyPress& press, const CopiesSheetView& view) {
    using Key = CopiesKeyPress::Key;
    const bool group = view.groupID.has_value();
    switch (press.key) {
    case Key::escape: return CopiesKey::done;
    case Key::returnKey:
    case Key::backspace:
    case Key::deleteKey:
        if (!group || press.autoRepeat || press.control || press.alt || press.meta) return CopiesKey::pass;
        return press.key == Key::returnKey ? CopiesKey::keep : CopiesKey::notCopies;
    case Key::left:
    case Key::right:
        // Repeats and modifiers are not looked at here, so a held arrow goes on moving the choice.
        if (!group || view.cardIDs.isEmpty()) return CopiesKey::pass;
        return press.key == Key::left ? CopiesKey::left : CopiesKey::right;
    case Key::other: break;
    }
    return CopiesKey::pass;
}

QStringList copyFactsLines(const QString& facts, double room, const std::function<double(const QString&)>& width,
                           int most) {
    static const QString separator = QStringLiteral(" \u00B7 ");
    QStringList lines;
    QString line;
    for (const QString& part : facts.split(separator)) {
        const QString longer = line.isEmpty() ? part : line + separator + part;
        // A part that does not fit where the line has got to starts the next.
        if (line.isEmpty() || width(longer) <= room || lines.size() + 1 >= std::max(1, most)) {
            line = longer;
            continue;
        }
        lines << line;
        line = part;
    }
    // The line in progress is added here, so the result has at least one entry, even for empty
    // facts.
    lines << line;
    // A part wider than the card on its own is cut, visibly.
    static const QString ellipsis = QStringLiteral("\u2026");
    for (QString& shown : lines) {
        if (width(shown) <= room) continue;
        QString cut = shown;
        while (!cut.isEmpty() && width(cut + ellipsis) > room) cut.chop(1);
        cut = cut.trimmed();
        // A cut can land just behind a separator: "4K · 1.2 GB" chopped to "4K · " would read "4K
        // ·…", so the dot goes too and "4K…" is left.
        if (cut.endsWith(QChar(0x00B7))) cut = cut.chopped(1).trimmed();
        shown = cut + ellipsis;
    }
    return lines;
}

}  // namespace sonark
