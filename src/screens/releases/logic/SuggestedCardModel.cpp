/*
 * Fills the suggestions card; without lines it stays hidden at its defaults, even if the plan
 * holds suggestions.
 */
#include "screens/releases/logic/SuggestedCardModel.h"

#include <QLocale>

namespace sonark {

SuggestedCardModel SuggestedCardModel::of(const QList<HomeCards::Line>& lines, const ReleasePlan& plan) {
    SuggestedCardModel card;
    if (lines.isEmpty()) return card;
    card.shown = true;
    card.eyebrow = QStringLiteral("Suggested (") + QString::number(plan.suggestions.size()) + u')';
    card.lines = lines;
    // Unset at zero, so the card never says "0 of them sure".
    if (const qsizetype sure = plan.sureCount(); sure >= 1)
        card.sureSentence = QLocale().toString(qint64(sure)) + QStringLiteral(" of them sure: one click accepts them all.");
    return card;
}

}  // namespace sonark
