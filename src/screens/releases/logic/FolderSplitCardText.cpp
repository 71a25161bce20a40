/*
 * Builds the finished strings and flags of a folder split's card, and looks up which of the
 * split's suggestions a plan still holds. The card is computed from the split and the compact flag
 * alone, without the plan. The number in its accept title therefore counts the split's own ids,
 * while the list of targets can come out shorter.
 */
#include "screens/releases/logic/FolderSplitCardText.h"

#include "foundation/Wording.h"

#include <QLocale>
#include <QStringList>

namespace sonark {

FolderSplitCardText FolderSplitCardText::of(const FolderSplit& split, bool compact) {
    FolderSplitCardText card;
    const qsizetype n = split.suggestionIDs.size(), u = split.unfiled.size();
    card.eyebrow = split.name + QStringLiteral(" · ") + Wording::counted(split.tracks, QStringLiteral("track")) +
                   QStringLiteral(" · ") + Wording::counted(split.artists, QStringLiteral("artist"));
    card.headline = n == 0   ? QStringLiteral("Not one release")
                    : n == 1 ? QStringLiteral("Holds 1 release, not one folder's worth")
                             : QStringLiteral("Looks like ") + QString::number(n) + QStringLiteral(" releases, not one");
    card.headlinePx = compact ? 18 : 22;
    card.why = split.why.join(QStringLiteral(" · "));
    QStringList sentences;
    if (n >= 1) sentences << QStringLiteral("In it: ") + split.kinds + u'.';
    if (u >= 1)
        sentences << QLocale().toString(qint64(u)) +
                         (u == 1 ? QStringLiteral(" track stays unfiled: on its") : QStringLiteral(" tracks stay unfiled: on their")) +
                         QStringLiteral(" own, with no album tag and no other version.");
    // Added whatever the counts are, so the explanation is never empty: with no suggestions and no
    // unfiled tracks it is this sentence alone.
    sentences << QStringLiteral("Nothing is moved or renamed on disk.");
    card.explanation = sentences.join(u' ');
    if (!compact && n >= 1) card.acceptAll = QStringLiteral("Accept All ") + QString::number(n);
    card.leaveShown = !compact;
    card.leaveHelp = QStringLiteral("Nothing in ") + split.name +
                     QStringLiteral(" becomes a release, and Sonark stops asking until the folder changes");
    card.accessible = split.name + QStringLiteral(" isn't one release: ") + split.why.join(QStringLiteral(", "));
    return card;
}

QList<ReleaseSuggestion> FolderSplitCardText::acceptAllTargets(const FolderSplit& split, const ReleasePlan& plan) {
    QList<ReleaseSuggestion> found;
    // Ids the plan no longer holds are skipped, and the found suggestions are copied, so the
    // result does not point into `plan`.
    for (const QString& id : split.suggestionIDs)
        if (auto suggestion = ReleasePlan::suggestion(plan.suggestions, id)) found << *suggestion;
    return found;
}

}  // namespace sonark
