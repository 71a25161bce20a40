/*
 * Maps the how of a release to its stored text and back through one table that both directions
 * search, and hashes rows and decisions field by field, in step with their equality.
 */
#include "index/ReleaseState.h"

#include <array>

namespace sonark {

namespace {

struct HowText {
    ReleaseHow how;
    const char* text;
};
constexpr std::array<HowText, 3> howTexts{
    {{ReleaseHow::folder, "folder"}, {ReleaseHow::tags, "tags"}, {ReleaseHow::user, "user"}}};

}  // namespace

QString toText(ReleaseHow how) {
    for (const HowText& h : howTexts)
        if (h.how == how) return QString::fromLatin1(h.text);
    // Reached only by a value the table lacks: an enumerator added without an entry would be
    // stored as "user".
    return QStringLiteral("user");
}

std::optional<ReleaseHow> releaseHowFromText(const QString& text) {
    for (const HowText& h : howTexts)
        if (text == QLatin1String(h.text)) return h.how;
    return std::nullopt;
}

ReleaseHow readReleaseHow(const QString& text) { return releaseHowFromText(text).value_or(ReleaseHow::user); }

size_t qHash(const ReleaseRow& row, size_t seed) noexcept {
    // The has_value flag keeps a missing date apart from date 0, which value_or turns into the
    // same number.
    return qHashMulti(seed, row.id, row.name, row.artist, row.catNo, row.date.has_value(), row.date.value_or(0),
                      row.how, row.folder, row.updatedAt);
}

size_t qHash(const ReleaseDecision& decision, size_t seed) noexcept {
    return qHashMulti(seed, decision.releaseID, decision.how, decision.at);
}

}  // namespace sonark
