/*
 * Works out a suggestion card's whole text and its enabled states from the suggestion, the
 * borrowed lookup tables, the ticks and the typed name. `of` builds the complete card, while
 * `measured` fills only what the height depends on. Both go through the same helpers for the title
 * and the alias names, and both skip tracks the index does not hold. A change to which lines
 * appear in one therefore has to be made in the other, or measured and drawn heights drift apart.
 * Any table in Inputs may be null, and the text then falls back to what the suggestion itself
 * says.
 */
#include "screens/releases/logic/SuggestionCardText.h"

#include "core/Naming.h"
#include "core/ReleaseFacts.h"
#include "core/SongTitle.h"
#include "foundation/Wording.h"
#include "results/DisplayTexts.h"

namespace sonark {

namespace suggestion_card_text {

QString phrase(qsizetype n) { return Wording::counted(n, QStringLiteral("track")); }

QString shownTitle(const TrackRow& track) { return tidySpaces(Naming::bareTitle(track.title, track.artist)); }

// The file name without its extension: "B2 Lowtide.flac" is "B2 Lowtide".
QString stemOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // The test is > 0, not >= 0, so a name whose only dot comes first, such as ".flac", stays
    // whole instead of becoming empty. Only the last dot cuts: "A.B.flac" gives "A.B".
    return dot > 0 ? fileName.left(dot) : fileName;
}

// Takes the first source that has a number: the file name, then the track's tag, then its place in
// the suggestion. A track at position 2 with neither of the first two shows "3".
QString numberOf(const TrackRow& track, qsizetype position, const std::map<QString, TrackTags>* tags) {
    if (const auto number = ReleaseFacts::trackNumber(stemOf(track.fileName))) return number->text;
    if (tags) {
        const auto tag = tags->find(track.id);
        if (tag != tags->end() && tag->second.trackNo) return QString::number(*tag->second.trackNo);
    }
    return QString::number(position + 1);
}

// The result points into the caller's list, so it is good only while that list lives unchanged;
// null means no list or no such id.
const ReleaseGroup* releaseByID(const QList<ReleaseGroup>* releases, const QString& id) {
    if (!releases) return nullptr;
    for (const ReleaseGroup& release : *releases)
        if (release.id == id) return &release;
    return nullptr;
}

// The title line of a card: a join names the release it adds to.
QString titleOf(const ReleaseSuggestion& suggestion) {
    const bool join = std::holds_alternative<ReleaseSuggestion::Join>(suggestion.kind);
    return join ? QStringLiteral("Add to ") + suggestion.name : suggestion.name;
}

// The other names a track is filed under that the catalog still lists.
QStringList aliasTitles(const QString& id, const SuggestionCardText::Inputs& inputs) {
    QStringList titles;
    if (!inputs.aliases || !inputs.trackIndex) return titles;
    const auto others = inputs.aliases->find(id);
    if (others == inputs.aliases->end()) return titles;
    for (const QString& other : others->second) {
        const auto alias = inputs.trackIndex->constFind(other);
        // Names whose track is no longer in the index are dropped, so the result can be empty even
        // when the id has aliases.
        if (alias != inputs.trackIndex->cend())
            titles << QStringLiteral("“") + shownTitle(*alias) + QStringLiteral("”");
    }
    return titles;
}

// Strips only spaces and tabs, unlike QString::trimmed, which takes other whitespace too. For "
// Low tide\t" start stops at 1 and end at 9, which leaves the 8 characters "Low tide". Text of
// nothing but blanks gives an empty string.
QString trimmedOfSpacesAndTabs(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(start, end - start);
}

}  // namespace suggestion_card_text

SuggestionCardText SuggestionCardText::of(const ReleaseSuggestion& suggestion, const Inputs& inputs, Mode mode,
                                          const QSet<QString>& ticked, const QString& typedName) {
    using namespace suggestion_card_text;
    SuggestionCardText card;
    card.mode = mode;
    const auto* join = std::get_if<ReleaseSuggestion::Join>(&suggestion.kind);
    const qsizetype count = suggestion.trackIDs.size();

    card.sure = suggestion.confidence == ReleaseSuggestion::Confidence::sure;
    QStringList eyebrow{card.sure ? QStringLiteral("Sure") : QStringLiteral("Likely")};
    if (suggestion.catNo && !suggestion.catNo->isEmpty()) eyebrow << *suggestion.catNo;
    if (suggestion.date) eyebrow << releaseDateText(*suggestion.date);
    if (join) eyebrow << QStringLiteral("a release you have");
    card.eyebrow = eyebrow.join(QStringLiteral(" · "));
    card.folderName = suggestion.folderName;
    card.folderHelp = QStringLiteral("Filed in ") + suggestion.folderName + QStringLiteral(". Nothing is moved or renamed on disk.");
    card.reasons = suggestion.reasons.join(QStringLiteral(" · "));
    card.title = titleOf(suggestion);
    // The conditional keeps a null `join` from being dereferenced. A join whose release is not in
    // the list falls to the else branch and shows artist and count like a new release.
    if (const ReleaseGroup* release = join ? releaseByID(inputs.releases, join->releaseID) : nullptr)
        card.subtitle = phrase(count) + QStringLiteral(" to add · it has ") + phrase(release->trackIDs.size());
    else
        card.subtitle = suggestion.artist + QStringLiteral(" · ") + phrase(count);

    const QString artistLower = suggestion.artist.toLower();
    for (qsizetype position = 0; position < count; ++position) {
        const QString& id = suggestion.trackIDs.at(position);
        // Without an index there are no track lines, yet title, subtitle and split states are
        // still filled from the suggestion.
        if (!inputs.trackIndex) break;
        const auto found = inputs.trackIndex->constFind(id);
        // A skipped track still uses up its position: if the second of three is not in the index,
        // the third falls back to "3", not "2".
        if (found == inputs.trackIndex->cend()) continue;
        const TrackRow& track = *found;
        TrackLine line;
        line.id = id;
        line.number = numberOf(track, position, inputs.tags);
        line.title = shownTitle(track);
        if (const QStringList titles = aliasTitles(id, inputs); !titles.isEmpty())
            line.alsoFiled = QStringLiteral("also filed as ") + listInWords(titles);
        // Compared in lower case, so a difference in capitals alone does not repeat the artist on
        // the line.
        if (track.artist.toLower() != artistLower) line.artist = track.artist;
        line.file = track.fileName;
        line.duration = clockTime(track.duration);
        line.tickLabel = QStringLiteral("Take ") + line.title + QStringLiteral(" out");
        line.ticked = ticked.contains(id);
        card.tracks << line;
    }
    card.notes = suggestion.notes;
    card.accessible = card.title + QStringLiteral(". ") + card.reasons + QStringLiteral(". ") + phrase(count) + u'.';

    card.acceptTitle = join ? QStringLiteral("Add") : QStringLiteral("Accept");
    card.acceptHelp = join ? QStringLiteral("Adds these to the release (↩)") : QStringLiteral("Makes this a release (↩)");
    // With a single track, taking it out would leave no rest to accept.
    card.splitEnabled = count >= 2;
    card.mergeEnabled = inputs.releases && !inputs.releases->isEmpty();
    card.renameShown = !join;

    // Ticks of tracks no longer in the suggestion count for nothing.
    qsizetype tickedHere = 0;
    for (const QString& id : suggestion.trackIDs)
        if (ticked.contains(id)) ++tickedHere;
    card.splitLine = tickedHere == 0 ? QStringLiteral("Tick the tracks to take out.") : phrase(tickedHere) + QStringLiteral(" out:");
    card.splitButtonsEnabled = tickedHere > 0;
    // Once every track is ticked there is no rest: of 3 tracks, 2 ticks offer to accept the
    // remaining one, and 3 ticks only to leave them all unfiled.
    card.splitRestTitle = tickedHere == count ? QStringLiteral("Leave Them Unfiled")
                                              : QStringLiteral("Accept the Rest, Leave Them Unfiled");
    // A name of nothing but spaces and tabs counts as empty and keeps the button off.
    card.acceptWithNameEnabled = !trimmedOfSpacesAndTabs(typedName).isEmpty();
    return card;
}

SuggestionCardText SuggestionCardText::measured(const ReleaseSuggestion& suggestion, const Inputs& inputs) {
    using namespace suggestion_card_text;
    SuggestionCardText card;
    card.reasons = suggestion.reasons.join(QStringLiteral(" · "));
    card.title = titleOf(suggestion);
    card.notes = suggestion.notes;
    if (!inputs.trackIndex) return card;
    for (const QString& id : suggestion.trackIDs) {
        // The same skip as in `of`, so both give the same number of track lines.
        if (!inputs.trackIndex->contains(id)) continue;
        TrackLine line;
        line.id = id;
        // Its words do not matter here, only that the line is there.
        if (inputs.aliases && inputs.aliases->count(id) && !aliasTitles(id, inputs).isEmpty()) line.alsoFiled = QString();
        card.tracks << line;
    }
    return card;
}

// Missing values become empty strings, so each field starts out either filled or blank.
SuggestionCardText::Fields SuggestionCardText::renameFields(const ReleaseSuggestion& suggestion) {
    return {suggestion.name, suggestion.catNo.value_or(QString()),
            suggestion.date ? releaseDateText(*suggestion.date) : QString()};
}

QList<SuggestionCardText::MergeItem> SuggestionCardText::mergeItems(const QList<ReleaseGroup>& releases) {
    QList<MergeItem> items;
    items.reserve(releases.size());
    for (const ReleaseGroup& release : releases) items << MergeItem{release.id, release.title()};
    return items;
}

}  // namespace sonark
