/*
 * Works out the toolbar's buttons and menus as plain values, without touching a widget or the
 * model. Filter choices carry the complete filter that choosing them would set, so the caller can
 * apply a choice without knowing its group. The Export and Add menus are lists in display order,
 * in which entries that do not apply are left out or disabled. The functions share no state, so
 * the menus have to be built again when their inputs change.
 */
#include "screens/window/logic/ToolbarItems.h"

namespace sonark::ToolbarItems {

// The engine is tested first, so without one the button offers a new scan whatever paused says.
// With an engine, paused chooses between Resume and Pause. The three states name the same key.
ScanButton scanButton(bool hasEngine, bool paused, const KeyTexts& keys) {
    if (!hasEngine)
        return {QStringLiteral("Scan"), QStringLiteral("waveform.badge.magnifyingglass"),
                QStringLiteral("Scan new and changed videos (%1)").arg(keys.scan)};
    if (paused)
        return {QStringLiteral("Resume"), QStringLiteral("play.fill"),
                QStringLiteral("Resume the scan (%1)").arg(keys.scan)};
    return {QStringLiteral("Pause"), QStringLiteral("pause.fill"), QStringLiteral("Pause the scan (%1)").arg(keys.scan)};
}

// The neutral state is a minRank below 1, the answer notRejected, and neither a source nor the
// links chosen. Answer::all therefore counts as active, although it shows more than the default
// does.
bool filterActive(const ClipFilter& filter) {
    return filter.minRank >= 1 || filter.answer != ClipFilter::Answer::notRejected || filter.sourceID.has_value() ||
           filter.fromLinks;
}

QString filterSymbol(const ClipFilter& filter) {
    return filterActive(filter) ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                : QStringLiteral("line.3.horizontal.decrease.circle");
}

// Builds the three groups in a fixed order. Every choice starts from a copy of the current filter
// and changes one aspect, so choosing an answer keeps the confidence, the footage and whatever
// else the filter holds.
QList<FilterGroup> filterMenu(const ClipFilter& filter, const QList<SourceRow>& footageSources, bool linksAvailable) {
    using G = FilterChoice::Group;
    QList<FilterGroup> groups;

    FilterGroup confidence{QStringLiteral("Confidence"), {}};
    // The number is the lowest rank let through and is compared exactly for the check mark: a
    // minRank of 1 checks "Likely and up", while a value outside 0 to 2 would check nothing.
    const std::pair<int, const char16_t*> ranks[] = {{0, u"Maybe and up"}, {1, u"Likely and up"}, {2, u"Strong only"}};
    for (const auto& [rank, title] : ranks) {
        ClipFilter chosen = filter;
        chosen.minRank = rank;
        confidence.choices.append({G::confidence, QString::fromUtf16(title), filter.minRank == rank, chosen});
    }
    groups.append(confidence);

    using A = ClipFilter::Answer;
    FilterGroup answer{QStringLiteral("Answer"), {}};
    const std::pair<A, const char16_t*> answers[] = {{A::notRejected, u"All but Not it"},
                                                     {A::open, u"To review"},
                                                     {A::confirmed, u"Confirmed"},
                                                     {A::rejected, u"Not it"},
                                                     {A::all, u"Everything"}};
    for (const auto& [value, title] : answers) {
        ClipFilter chosen = filter;
        chosen.answer = value;
        answer.choices.append({G::answer, QString::fromUtf16(title), filter.answer == value, chosen});
    }
    groups.append(answer);

    FilterGroup footage{QStringLiteral("Footage"), {}};
    // The place is read and written as one value through place() and setPlace(), so the choices
    // here never set the source or the links flag on their own.
    const ClipFilter::Place place = filter.place();
    auto addPlace = [&](const QString& title, const ClipFilter::Place& value) {
        ClipFilter chosen = filter;
        chosen.setPlace(value);
        footage.choices.append({G::footage, title, place == value, chosen});
    };
    addPlace(QStringLiteral("All footage"), ClipFilter::AllPlaces{});
    // The sources are searched for a link beforehand because "From links" stands above the single
    // sources. It needs both a link source and a system that offers links.
    bool anyLink = false;
    for (const SourceRow& source : footageSources) anyLink |= source.kind == SourceRow::Kind::dropboxLink;
    if (linksAvailable && anyLink) addPlace(QStringLiteral("From links"), ClipFilter::Links{});
    for (const SourceRow& source : footageSources) {
        // Track folders are dropped here too, so a caller that passes the model's full source list
        // still gets a correct menu.
        if (source.kind == SourceRow::Kind::trackFolder) continue;
        // If the filter already points at a link left out here, the group shows no check mark for
        // it.
        if (source.kind == SourceRow::Kind::dropboxLink && !linksAvailable) continue;
        const QString title =
            source.kind == SourceRow::Kind::dropboxLink ? QStringLiteral("Link · ") + source.name : source.name;
        addPlace(title, ClipFilter::Source{source.id});
    }
    groups.append(footage);
    return groups;
}

// The menu's own enabled flag depends on there being clips at all; the flags of the items are
// worked out separately and do not repeat that condition.
ExportMenu exportMenu(const ExportInputs& in) {
    using K = ExportItem::Kind;
    ExportMenu menu;
    menu.enabled = in.hasClips;
    menu.everything = in.screen.kind == Screen::Kind::home || in.screen.kind == Screen::Kind::exports;
    // On these two screens the first item covers everything found and needs no selection. On the
    // others it is enabled only when the selected song is among the listed ones.
    menu.items.append({K::exportClips,
                       menu.everything ? QStringLiteral("Export Everything Found…") : QStringLiteral("Export Clips…"),
                       menu.everything || in.selectedSongListed, std::nullopt});
    menu.items.append({K::divider, {}, true, std::nullopt});
    // A report for the current screen needs its id, so a found screen without one gets no artist
    // item. A screen has one kind, hence at most one of these two items appears.
    if (in.screen.kind == Screen::Kind::release && in.screen.id)
        menu.items.append({K::reportRelease, QStringLiteral("Report for This Release…"), true, in.screen.id});
    if (in.screen.kind == Screen::Kind::found && in.screen.id)
        menu.items.append({K::reportArtist, QStringLiteral("Report for This Artist…"), true, in.screen.id});
    // This item carries no id; the releases to choose from come from releaseReportItems.
    menu.items.append({K::releaseSubmenu, QStringLiteral("Report for a Release"), true, std::nullopt});
    menu.items.append({K::reportEverything, QStringLiteral("Report for Everything…"), true, std::nullopt});
    return menu;
}

QList<std::pair<QString, QString>> releaseReportItems(const QList<ReleaseGroup>& releases) {
    QList<std::pair<QString, QString>> items;
    items.reserve(releases.size());
    for (const ReleaseGroup& release : releases) items.append({release.id, release.title()});
    return items;
}

// The footage folder, the divider and the two track items are always present. With links alone
// available the list is footage folder, link, divider, tracks folder, tracks.
QList<AddItem> addMenu(bool photosAvailable, bool dropboxAvailable, bool linksAvailable) {
    using K = AddItem::Kind;
    QList<AddItem> items{{K::footageFolder, QStringLiteral("Add Footage Folder…")}};
    if (photosAvailable) items.append({K::photos, QStringLiteral("Add Photos Library")});
    if (dropboxAvailable) items.append({K::dropbox, QStringLiteral("Add Dropbox…")});
    if (linksAvailable) items.append({K::link, QStringLiteral("Add a Dropbox Link…")});
    items.append({K::divider, {}});
    items.append({K::trackFolder, QStringLiteral("Add Tracks Folder…")});
    items.append({K::trackFiles, QStringLiteral("Add Tracks…")});
    return items;
}

QString StaticTexts::addHelp(const KeyTexts& keys) {
    // The two-argument arg fills both places in one pass, so a percent sign in the first key text
    // is not read as a placeholder for the second.
    return QStringLiteral("Add footage or tracks (%1, %2)").arg(keys.open, keys.openTracks);
}
QString StaticTexts::exportHelp(const KeyTexts& keys) {
    return QStringLiteral("Export clips and reports (%1, %2)").arg(keys.exportClips, keys.exportReport);
}

}  // namespace sonark::ToolbarItems
