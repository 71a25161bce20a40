/*
 * Converts a suggestion's shape and confidence to and from their stored forms, hashes suggestions
 * and folder splits, and puts the parts of a plan in order. The two hashes feed their fields into
 * one running seed in a fixed order, so values that compare equal hash equal. The three sorts work
 * in place on lists already filled. Nothing here keeps state between calls.
 */
#include "releases/ReleasePlan.h"

#include "core/Text.h"

#include <QHashFunctions>

#include <algorithm>

namespace sonark {

namespace {

// The length goes in before the texts because several lists follow one another in the same seed.
// Without it, the lists {a}, {b, c} and {a, b}, {c} would both feed in just a, b, c.
void hashList(size_t& seed, const QStringList& list) {
    seed = qHashMulti(seed, list.size());
    for (const QString& s : list) seed = qHashMulti(seed, s);
}

}  // namespace

QString toText(ReleaseSuggestion::Shape shape) {
    switch (shape) {
    case ReleaseSuggestion::Shape::wholeFolder: return QStringLiteral("wholeFolder");
    case ReleaseSuggestion::Shape::tags: return QStringLiteral("tags");
    case ReleaseSuggestion::Shape::single: return QStringLiteral("single");
    case ReleaseSuggestion::Shape::remix: return QStringLiteral("remix");
    case ReleaseSuggestion::Shape::join: return QStringLiteral("join");
    }
    // Reached only by a value outside the enumerators; it gives a null text.
    return {};
}

// Reads back by trying each shape's own text, so the spelling lives only in toText. A new shape
// must also join this list, or its text will give none.
std::optional<ReleaseSuggestion::Shape> shapeFromText(const QString& text) {
    for (const auto shape : {ReleaseSuggestion::Shape::wholeFolder, ReleaseSuggestion::Shape::tags,
                             ReleaseSuggestion::Shape::single, ReleaseSuggestion::Shape::remix,
                             ReleaseSuggestion::Shape::join})
        if (toText(shape) == text) return shape;
    return std::nullopt;
}

int toRaw(ReleaseSuggestion::Confidence confidence) { return int(confidence); }

std::optional<ReleaseSuggestion::Confidence> confidenceFromRaw(qint64 raw) {
    if (raw == 1) return ReleaseSuggestion::Confidence::likely;
    if (raw == 2) return ReleaseSuggestion::Confidence::sure;
    return std::nullopt;
}

size_t qHash(const ReleaseSuggestion& s, size_t seed) noexcept {
    seed = qHashMulti(seed, s.id, s.kind.index());
    if (const auto* join = std::get_if<ReleaseSuggestion::Join>(&s.kind)) seed = qHashMulti(seed, join->releaseID);
    // Whether an optional is set is hashed before its value, so a missing catalog number and an
    // empty one feed in different data, as equality also tells them apart.
    seed = qHashMulti(seed, toText(s.shape), s.name, s.artist, s.catNo.has_value());
    if (s.catNo) seed = qHashMulti(seed, *s.catNo);
    seed = qHashMulti(seed, s.date.has_value());
    if (s.date) seed = qHashMulti(seed, *s.date);
    seed = qHashMulti(seed, toRaw(s.confidence));
    hashList(seed, s.reasons);
    hashList(seed, s.trackIDs);
    hashList(seed, s.keys);
    seed = qHashMulti(seed, s.folderKey, s.folderName);
    hashList(seed, s.notes);
    return seed;
}

size_t qHash(const FolderSplit& split, size_t seed) noexcept {
    seed = qHashMulti(seed, split.folderKey, split.name, split.tracks, split.artists);
    hashList(seed, split.why);
    hashList(seed, split.suggestionIDs);
    hashList(seed, split.unfiled);
    return qHashMulti(seed, split.setHash, split.kinds);
}

qsizetype ReleasePlan::sureCount() const {
    return std::count_if(suggestions.cbegin(), suggestions.cend(), [](const ReleaseSuggestion& s) {
        return s.confidence == ReleaseSuggestion::Confidence::sure;
    });
}

std::optional<ReleaseSuggestion> ReleasePlan::suggestion(const QList<ReleaseSuggestion>& suggestions,
                                                         const QString& id) {
    // A linear scan that returns a copy, so the result doesn't depend on the list afterwards.
    for (const ReleaseSuggestion& s : suggestions)
        if (s.id == id) return s;
    return std::nullopt;
}

namespace ReleaseSuggester {

void sortSuggestions(QList<ReleaseSuggestion>& suggestions) {
    std::stable_sort(suggestions.begin(), suggestions.end(), [](const ReleaseSuggestion& a, const ReleaseSuggestion& b) {
        // Compares the enumerators' numbers, sure being 2 and likely 1: a sure suggestion with 2
        // tracks comes before a likely one with 9. Renumbering Confidence would change this order
        // as well as the stored values.
        if (a.confidence != b.confidence) return a.confidence > b.confidence;
        if (a.trackIDs.size() != b.trackIDs.size()) return a.trackIDs.size() > b.trackIDs.size();
        return text::compareLocalizedCaseInsensitive(a.name, b.name) < 0;
    });
}

void sortSplits(QList<FolderSplit>& splits) {
    std::stable_sort(splits.begin(), splits.end(), [](const FolderSplit& a, const FolderSplit& b) {
        if (a.tracks != b.tracks) return a.tracks > b.tracks;
        return text::comparePlain(a.name, b.name) < 0;
    });
}

void sortAliases(std::map<QString, QStringList>& aliases) {
    for (auto& [id, list] : aliases) std::stable_sort(list.begin(), list.end(), text::plainLess);
}

}  // namespace ReleaseSuggester

}  // namespace sonark
