#include "core/TrackSearch.h"

#include "core/Text.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace sonark::TrackSearch {

QString fold(const QString& s) {
    const QString folded = text::lowercased(text::foldedForComparison(s));
    QString out;
    out.reserve(folded.size());
    const auto* p = reinterpret_cast<const UChar*>(folded.utf16());
    const int32_t n = int32_t(folded.size());
    bool gap = false;
    for (int32_t i = 0; i < n;) {
        const int32_t at = i;
        UChar32 c;
        U16_NEXT(p, i, n, c);
        if (!text::isAlphanumeric(char32_t(c))) {
            gap = true;
            continue;
        }
        if (gap && !out.isEmpty()) out.append(u' ');
        gap = false;
        out.append(QStringView(folded).mid(at, i - at));
    }
    return out;
}

}  // namespace sonark::TrackSearch

namespace sonark::TrackSearch {

namespace {

using Chars = std::vector<QStringView>;

// The user-perceived characters (grapheme clusters) of a text, as views into it.
Chars characters(const QString& s) {
    Chars out;
    bool ascii = true;
    for (QChar c : s) ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        for (qsizetype i = 0; i < s.size(); ++i) out.push_back(QStringView(s).mid(i, 1));
        return out;
    }
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    if (!breaks) {  // no break data: one character per UTF-16 unit
        for (qsizetype i = 0; i < s.size(); ++i) out.push_back(QStringView(s).mid(i, 1));
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUChars(&ut, reinterpret_cast<const UChar*>(s.utf16()), s.size(), &status);
    breaks->setText(&ut, status);
    int32_t at = breaks->first();
    for (int32_t next = breaks->next(); next != icu::BreakIterator::DONE; next = breaks->next()) {
        out.push_back(QStringView(s).mid(at, next - at));
        at = next;
    }
    utext_close(&ut);
    return out;
}

// Whether a[aFrom, aEnd) equals b[bFrom, bEnd).
bool sameRun(const Chars& a, size_t aFrom, size_t aEnd, const Chars& b, size_t bFrom, size_t bEnd) {
    if (aFrom > aEnd || bFrom > bEnd || aEnd - aFrom != bEnd - bFrom) return false;
    for (size_t i = 0; bFrom + i < bEnd; ++i)
        if (a[aFrom + i] != b[bFrom + i]) return false;
    return true;
}

// Whether x and the first yn characters of y are equal, or one insertion,
// deletion or substitution apart: at the first difference one character is
// skipped in the longer (in both when the lengths are equal) and the rest must
// be equal.
bool withinOneEdit(const Chars& x, const Chars& y, size_t yn) {
    const size_t xn = x.size();
    if (xn > yn + 1 || yn > xn + 1) return false;
    size_t i = 0;
    while (i < xn && i < yn && x[i] == y[i]) ++i;
    if (i == xn && i == yn) return true;
    if (xn == yn) return sameRun(x, i + 1, xn, y, i + 1, yn);
    if (xn > yn) return sameRun(x, i + 1, xn, y, i, yn);
    return sameRun(y, i + 1, yn, x, i, xn);
}

bool anyContains(const QStringList& texts, const QString& part) {
    for (const QString& t : texts)
        if (t.contains(part)) return true;
    return false;
}

bool anyStartsWith(const QStringList& texts, const QString& part) {
    for (const QString& t : texts)
        if (t.startsWith(part)) return true;
    return false;
}

bool wordMatches(const QString& word, const Entry& entry) {
    if (anyContains(entry.fields, word)) return true;
    if (characters(word).size() < 5) return false;
    for (const QString& w : entry.words)
        if (isNear(word, w)) return true;
    return false;
}

struct Ranked {
    const Entry* entry;
    int tier;
};

}  // namespace

bool isNear(const QString& queryWord, const QString& entryWord) {
    const Chars q = characters(queryWord);
    const Chars w = characters(entryWord);
    const qsizetype qn = qsizetype(q.size()), wn = qsizetype(w.size());
    if (wn < qn - 1) return false;
    for (const qsizetype n : {wn, qn - 1, qn, qn + 1}) {
        if (n < 1 || n > wn) continue;
        if (withinOneEdit(q, w, size_t(n))) return true;
    }
    return false;
}

std::optional<int> tier(const QString& query, const Entry& entry) {
    if (query.isEmpty()) return std::nullopt;
    if (entry.titles.contains(query)) return 6;
    if (anyStartsWith(entry.titles, query)) return 5;
    const QStringList words = query.split(u' ', Qt::SkipEmptyParts);
    if (std::all_of(words.begin(), words.end(), [&](const QString& q) { return anyStartsWith(entry.words, q); }))
        return 4;
    if (anyContains(entry.fields, query) ||
        std::all_of(words.begin(), words.end(), [&](const QString& q) { return anyContains(entry.fields, q); }))
        return 3;
    if (std::all_of(words.begin(), words.end(), [&](const QString& q) { return wordMatches(q, entry); })) return 2;
    return std::nullopt;
}

QList<Entry> search(const QString& query, const QList<Entry>& entries) {
    const QString folded = fold(query);
    if (folded.isEmpty()) {
        QList<Entry> all = entries;
        std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
            const QString artistA = text::lowercased(a.artist), artistB = text::lowercased(b.artist);
            if (artistA != artistB) return text::plainLess(artistA, artistB);
            const QString titleA = text::lowercased(a.title), titleB = text::lowercased(b.title);
            if (titleA != titleB) return text::plainLess(titleA, titleB);
            return text::plainLess(a.id, b.id);
        });
        return all;
    }
    std::vector<Ranked> ranked;
    for (const Entry& entry : entries)
        if (const std::optional<int> t = tier(folded, entry)) ranked.push_back({&entry, *t});
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.tier != b.tier) return a.tier > b.tier;
        const Entry& x = *a.entry;
        const Entry& y = *b.entry;
        if (x.recency != y.recency) {
            if (!x.recency) return false;
            if (!y.recency) return true;
            return *x.recency < *y.recency;
        }
        if (x.clips != y.clips) return x.clips > y.clips;
        const QString titleX = text::lowercased(x.title), titleY = text::lowercased(y.title);
        if (titleX != titleY) return text::plainLess(titleX, titleY);
        return text::plainLess(x.id, y.id);
    });
    QList<Entry> out;
    out.reserve(qsizetype(ranked.size()));
    for (const Ranked& r : ranked) out.append(*r.entry);
    return out;
}

}  // namespace sonark::TrackSearch
