/*
 * Computes what the release editor shows and allows from the published data and from what is typed
 * or ticked, keeping nothing between calls. The header form weighs the fields against the release
 * and derives the save and Return states from that. The two panes first cut the ticks down to the
 * listed rows, then take counts, titles and enabled states from that shorter list. The move and
 * merge menus both leave out the release being edited.
 */
#include "screens/releases/logic/ReleaseEditorTexts.h"

#include "core/Text.h"
#include "foundation/Wording.h"
#include "releases/ParseReleaseDate.h"
#include "releases/ReleaseDecisions.h"
#include "results/DisplayTexts.h"


namespace sonark {

ReleaseEditorForm ReleaseEditorForm::of(const std::optional<ReleaseGroup>& release, const QString& name,
                                        const QString& catNo, const QString& date) {
    ReleaseEditorForm form;
    // With no release there is nothing to compare, so the other members keep their defaults: no
    // changes and nothing to save, which makes doneCloses() true and doneSaves() false.
    if (!release) {
        form.gone = true;
        return form;
    }
    switch (release->how) {
    case ReleaseHow::folder:
        form.eyebrow = QStringLiteral("From its folder");
        form.note = QStringLiteral("Your edits are final: no rescan, import or folder rule changes them.");
        break;
    case ReleaseHow::tags: form.eyebrow = QStringLiteral("By its tags"); break;
    case ReleaseHow::user: form.eyebrow = QStringLiteral("Decided"); break;
    }
    form.tracksSegment = QStringLiteral("Tracks (%1)").arg(release->trackIDs.size());

    const QString dateTrimmed = text::trimmed(date);
    form.dateToSave = parseReleaseDate(date);
    // An empty parse result has two meanings, and the trimmed text tells them apart: a blank field
    // means no date, while text that gives no date is unreadable.
    const bool dateUnreadable = !dateTrimmed.isEmpty() && !form.dateToSave;
    if (dateUnreadable) form.warning = dateWarning();

    // The day, as the sheet shows it, rather than the moment: a typed date is
    // read at noon, while a stored one may be any time of its day.
    const QString storedDay = release->date ? releaseDateText(*release->date) : QString();
    const QString typedDay = form.dateToSave ? releaseDateText(*form.dateToSave) : QString();
    // The unreadable case needs its own term: it leaves typedDay empty, which would equal the
    // empty storedDay of an undated release and hide the typing as no change.
    const bool dateChanged = dateUnreadable || typedDay != storedDay;
    // A release without a catalog number compares as an empty string, so a blank field counts as
    // unchanged there.
    form.hasChanges = name.trimmed() != release->name || text::trimmed(catNo) != release->catNo.value_or(QString()) ||
                      dateChanged;
    // Clearing the name is a change that cannot be saved, so doneCloses() turns false and the
    // sheet stays open.
    form.canSave = form.hasChanges && !name.trimmed().isEmpty() && !dateUnreadable;
    form.returnPresses = form.hasChanges ? Return::rename : Return::done;
    return form;
}

QStringList tickedInRowOrder(const QStringList& rowIDs, const QSet<QString>& ticked) {
    QStringList list;
    if (ticked.isEmpty()) return list;
    // Walking the rows rather than the set gives a stable order, since a QSet has none of its own.
    for (const QString& id : rowIDs)
        if (ticked.contains(id)) list << id;
    return list;
}

TracksPane TracksPane::of(const QList<ReleaseEditRow>& rows, const QSet<QString>& ticked, qsizetype releases) {
    TracksPane pane;
    QStringList ids;
    ids.reserve(rows.size());
    for (const ReleaseEditRow& row : rows) ids << row.id;
    pane.tickedList = tickedInRowOrder(ids, ticked);
    const qsizetype n = pane.tickedList.size();
    // Without the isEmpty test an empty list would count as fully ticked, because 0 == 0.
    const bool all = !rows.isEmpty() && n == rows.size();
    pane.tickAllOn = all;
    if (n > 0) {
        pane.status = ReleaseDecisions::trackCount(n) + QStringLiteral(" ticked");
        pane.statusFaint = false;
    } else {
        pane.status = QStringLiteral("Tick tracks to remove, move or split them.");
    }
    pane.removeEnabled = n > 0;
    // The edited release is no target for its own tracks, so moving takes at least two releases.
    pane.moveEnabled = n > 0 && releases >= 2;
    // A split has to leave something behind: of 4 rows, 1 to 3 ticks allow it, while 4 ticks allow
    // only removing or moving.
    pane.splitEnabled = n > 0 && !all;
    pane.popoverTitle = QStringLiteral("A new release of ") + ReleaseDecisions::trackCount(n);
    return pane;
}

QStringList TracksPane::tickAll(const QList<ReleaseEditRow>& rows, bool on) {
    QStringList ids;
    if (!on) return ids;
    for (const ReleaseEditRow& row : rows) ids << row.id;
    return ids;
}

QList<TracksPane::MoveItem> TracksPane::moveItems(const QList<ReleaseGroup>& releases, const QString& releaseID) {
    QList<MoveItem> items;
    for (const ReleaseGroup& r : releases)
        if (r.id != releaseID) items << MoveItem{r.id, r.title()};
    return items;
}

AddPane AddPane::of(const QList<AddCandidate>& candidates, const QSet<QString>& ticked, const QString& query) {
    AddPane pane;
    if (!ticked.isEmpty()) {
        // Ticks of tracks that are not among the candidates are left out, so the button's count
        // matches the ids in tickedList, which follow the candidates' order.
        for (const AddCandidate& c : candidates)
            if (ticked.contains(c.id)) pane.tickedList << c.id;
    }
    const qsizetype n = pane.tickedList.size();
    pane.addEnabled = n > 0;
    pane.addTitle = n == 0 ? QStringLiteral("Add Tracks") : QStringLiteral("Add ") + Wording::counted(n, QStringLiteral("Track"));
    if (candidates.isEmpty())
        pane.emptyText = query.isEmpty() ? QStringLiteral("Every track is on this release.") : QStringLiteral("No track matches.");
    return pane;
}

QList<MergeItem> MergeMenu::items(const QList<ReleaseGroup>& releases, const QString& releaseID) {
    QList<MergeItem> items;
    for (const ReleaseGroup& r : releases)
        if (r.id != releaseID) items << MergeItem{r.id, r.title() + QStringLiteral(" (") + ReleaseDecisions::trackCount(r.trackIDs.size()) + u')'};
    return items;
}

DissolveQuestion DissolveQuestion::of(const ReleaseGroup& release) {
    return {release.name + QStringLiteral(" isn't a release?"),
            QStringLiteral("Its ") + ReleaseDecisions::trackCount(release.trackIDs.size()) +
                QStringLiteral(" stay in the catalog, unfiled. Undo puts it back.")};
}

}  // namespace sonark
