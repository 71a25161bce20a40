/*
 * Maps each sort field to the value it reads from a find and to the rule that orders it. Callers
 * ask isText() first, then use either textOf() with compareTexts() or numberOf().
 */
#include "results/ClipSortFields.h"

#include "core/Confidence.h"
#include "core/Text.h"

namespace sonark::clipSortFields {

bool isText(ClipSort::Field field) {
    // A new text field must be added here and in textOf(), or it sorts as the number 0 or by file
    // name.
    return field == ClipSort::Field::fileName || field == ClipSort::Field::title || field == ClipSort::Field::artist;
}

// The reference points into the find, so it must not outlive it.
const QString& textOf(ClipSort::Field field, const Clip& clip) {
    switch (field) {
    case ClipSort::Field::title: return clip.title;
    case ClipSort::Field::artist: return clip.artist;
    default: return clip.fileName;
    }
}

text::SortKeyMaker::Order textOrder(ClipSort::Field field) {
    return field == ClipSort::Field::fileName ? text::SortKeyMaker::Order::fileManager
                                              : text::SortKeyMaker::Order::localized;
}

int compareTexts(ClipSort::Field field, const QString& a, const QString& b) {
    // Going through textOrder() keeps direct comparison on the same rule as prepared keys.
    return textOrder(field) == text::SortKeyMaker::Order::fileManager ? text::compareFileManagerOrder(a, b)
                                                                      : text::compareLocalizedCaseInsensitive(a, b);
}

double numberOf(ClipSort::Field field, const Clip& clip, double createdAt) {
    switch (field) {
    case ClipSort::Field::filmed: return clip.filmed;
    case ClipSort::Field::createdAt: return createdAt;
    case ClipSort::Field::windows: return double(clip.bestWindows());
    case ClipSort::Field::confidence: return confidenceRank(confidenceOf(clip));
    case ClipSort::Field::clipStart: return clip.clipStart;
    case ClipSort::Field::duration: return clip.duration;
    // Text fields end here, so they all tie.
    default: return 0;
    }
}

}  // namespace sonark::clipSortFields
