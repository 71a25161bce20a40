#pragma once

// The card above the releases list that brings the waiting suggestions
// forward: shown only while the Home cards have a line about releases.
#include "model/home/HomeInputs.h"
#include "releases/ReleasePlan.h"

#include <QList>
#include <QString>

#include <optional>

namespace sonark {

struct SuggestedCardModel {
    bool shown = false;
    QString eyebrow;                     // "Suggested (12)"
    QList<HomeCards::Line> lines;        // one HomeLink row each
    std::optional<QString> sureSentence; // "3 of them sure: one click accepts them all."

    bool operator==(const SuggestedCardModel&) const = default;

    // `lines`: HomeCards::releaseLines of the model's Home facts.
    static SuggestedCardModel of(const QList<HomeCards::Line>& lines, const ReleasePlan& plan);
    static QString reviewTitle() { return QStringLiteral("Review Suggestions"); }
};

}  // namespace sonark
