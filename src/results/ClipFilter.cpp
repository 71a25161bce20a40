/*
 * Decides whether a find passes a filter, in two independent tests: matches checks source, links,
 * answer, rank and date, and matchesSearch checks the text, so applying the whole filter takes
 * both. The terms must come from searchTerms, because matchesSearch lowercases and composes only
 * the find's text, not the terms. The footage choice is held in two fields, which place and
 * setPlace turn into one value and back. The answer titles live in one table that serves both
 * directions of the text conversion.
 */
#include "results/ClipFilter.h"

#include "core/Confidence.h"
#include "core/Text.h"
#include "results/ClipNotes.h"

#include <QHashFunctions>

#include <algorithm>

namespace sonark {

namespace {

bool isAscii(const QString& s) {
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Canonically equivalent texts are the same id.
bool sameID(const QString& a, const QString& b) {
    if (a == b) return true;
    // ASCII text is already in NFC, so two unequal ASCII ids cannot be equivalent and the costly
    // normalizing is skipped.
    if (isAscii(a) && isAscii(b)) return false;
    return text::nfc(a) == text::nfc(b);
}

bool answerAdmits(ClipFilter::Answer answer, ClipState state) {
    switch (answer) {
    case ClipFilter::Answer::notRejected: return state != ClipState::rejected;
    case ClipFilter::Answer::open: return state == ClipState::open;
    case ClipFilter::Answer::confirmed: return state == ClipState::confirmed;
    case ClipFilter::Answer::rejected: return state == ClipState::rejected;
    case ClipFilter::Answer::all: return true;
    }
    return true;
}

struct AnswerTitle {
    ClipFilter::Answer answer;
    const char16_t* title;
};
// The order of the entries is the order allAnswers returns, so moving one reorders the menu.
constexpr AnswerTitle kAnswerTitles[] = {
    {ClipFilter::Answer::notRejected, u"All but Not it"}, {ClipFilter::Answer::open, u"To review"},
    {ClipFilter::Answer::confirmed, u"Confirmed"},         {ClipFilter::Answer::rejected, u"Not it"},
    {ClipFilter::Answer::all, u"Everything"},
};

}  // namespace

QString toText(ClipFilter::Answer answer) {
    for (const AnswerTitle& a : kAnswerTitles)
        if (a.answer == answer) return QString::fromUtf16(a.title);
    return QString();
}

std::optional<ClipFilter::Answer> answerFromText(const QString& text) {
    for (const AnswerTitle& a : kAnswerTitles)
        if (text == QStringView(a.title)) return a.answer;
    return std::nullopt;
}

QList<ClipFilter::Answer> allAnswers() {
    QList<ClipFilter::Answer> answers;
    for (const AnswerTitle& a : kAnswerTitles) answers.append(a.answer);
    return answers;
}

ClipFilter::Place ClipFilter::place() const {
    // Links win when both fields are set, whereas matches would then require both the source and a
    // link.
    if (fromLinks) return Links{};
    if (!sourceID) return AllPlaces{};
    return Source{*sourceID};
}

// Writes both fields whatever the choice, so nothing of the previous place remains and place()
// gives back what was set.
void ClipFilter::setPlace(const Place& place) {
    fromLinks = std::holds_alternative<Links>(place);
    if (const Source* source = std::get_if<Source>(&place))
        sourceID = source->id;
    else
        sourceID.reset();
}

QStringList ClipFilter::searchTerms() const {
    const QString lowered = text::nfc(text::lowercased(text::trimmed(search)));
    if (lowered.isEmpty()) return {};
    return lowered.split(u' ', Qt::SkipEmptyParts);
}

bool ClipFilter::matches(const Clip& clip, double date) const {
    if (sourceID) {
        const bool here = sameID(clip.sourceID, *sourceID)
                          || std::any_of(clip.copies.cbegin(), clip.copies.cend(),
                                         [&](const ClipCopy& c) { return sameID(c.sourceID, *sourceID); });
        if (!here) return false;
    }
    if (fromLinks) {
        const auto link = SourceRow::Kind::dropboxLink;
        const bool linked = clip.sourceKind == link || std::any_of(clip.copies.cbegin(), clip.copies.cend(),
                                                                   [&](const ClipCopy& c) { return c.sourceKind == link; });
        if (!linked) return false;
    }
    if (!answerAdmits(answer, clip.state)) return false;
    // Every find reaches rank 0, so the band is only worked out when it can fail.
    if (minRank > 0 && clip.state != ClipState::confirmed && confidenceRank(confidenceOf(clip)) < minRank) return false;
    // The bound is inclusive: a date equal to since passes.
    if (since && date < *since) return false;
    return true;
}

bool ClipFilter::matchesSearch(const Clip& clip, const QStringList& terms) {
    if (terms.isEmpty()) return true;
    QString s;
    s.reserve(clip.title.size() + clip.artist.size() + clip.release.size() + clip.fileName.size()
              + clip.relPath.size() + 8);
    for (const QString* field : {&clip.title, &clip.artist, &clip.release, &clip.fileName, &clip.relPath})
        s.append(*field).append(u' ');
    // Starts at the second copy, so a find with one copy or none adds nothing here.
    for (qsizetype i = 1; i < clip.copies.size(); ++i) {
        if (i > 1) s.append(u' ');
        s.append(clip.copies[i].fileName).append(u' ').append(clip.copies[i].relPath);
    }
    s = text::lowercased(s);
    s.append(ClipNotes::shared().note(clip));
    // Composed last, over the joined text, so that the note is in the same form as the terms too.
    s = text::nfc(s);
    return std::all_of(terms.cbegin(), terms.cend(), [&](const QString& term) { return s.contains(term); });
}

size_t qHash(const ClipFilter& f, size_t seed) noexcept {
    // Whether each optional is set is hashed here, and its value below only when there is one, so
    // equal filters hash equally.
    seed = qHashMulti(seed, f.search, f.minRank, int(f.answer), f.sourceID.has_value(), f.fromLinks, f.since.has_value());
    if (f.sourceID) seed = qHash(*f.sourceID, seed);
    if (f.since) seed = qHashMulti(seed, *f.since);
    return seed;
}

}  // namespace sonark
