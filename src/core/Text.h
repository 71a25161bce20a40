#pragma once

// The text kit: the few Unicode rules every layer shares, on QString, with ICU
// underneath. Nothing here depends on the process locale unless its name says
// "localized" or "file manager": keys, folds and plain order come out the same
// whatever LANG is.

#include "core/Regex.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace sonark {

namespace text {

// --- Characters -----------------------------------------------------------

// The white-space set for trimming: Unicode space separators (Zs) and the tab,
// but no line breaks.
bool isTrimSpace(char32_t c);
// Unicode white space (the White_Space property): Zs, tab, line breaks, U+0085,
// U+2028, U+2029.
bool isWhiteSpace(char32_t c);
// Unicode letters and marks (categories L and M).
bool isLetterOrMark(char32_t c);
// Unicode letters, marks and numbers (categories L, M and N).
bool isAlphanumeric(char32_t c);

// --- Case and normalisation ----------------------------------------------

// The Unicode default lowercase mapping of the whole text, with no locale:
// full mappings ("İ" becomes "i" + U+0307) and the final-sigma rule ("ΟΔΟΣ"
// becomes "οδος" with a final "ς"), the same under a Turkish or Greek locale.
QString lowercased(const QString& s);
// The Unicode default full case folding ("ß" folds to "ss").
QString caseFolded(const QString& s);
QString nfc(const QString& s);
QString nfd(const QString& s);
QString nfkc(const QString& s);
// The text compared without case, diacritics and width (no locale): full-width
// and half-width forms become their ordinary forms, case is folded, accents
// and other diacritic marks fall away (é → e, ñ → n); the result is in NFC.
QString foldedForComparison(const QString& s);

// --- Trimming, splitting, counting ---------------------------------------

// The text without leading and trailing trim spaces (isTrimSpace).
QString trimmed(const QString& s);
// The text without leading and trailing characters from `chars`.
QString trimmedOf(const QString& s, QStringView chars);
// A character count: user-perceived characters (extended grapheme clusters).
qsizetype characterCount(const QString& s);
// The first n user-perceived characters of the text (all of it when shorter).
QString leftCharacters(const QString& s, qsizetype n);
// A decimal signed 64-bit integer: an optional "+" or "-", then ASCII digits
// only, without overflow. Anything else (spaces, other digits, the empty
// text) gives none.
std::optional<qint64> parseDecimal(const QString& s);
// Whether any code point is a letter or a mark.
bool hasLetter(const QString& s);
// How many code points have the Unicode Uppercase property.
qsizetype uppercaseCount(const QString& s);

// --- Comparisons ----------------------------------------------------------

// Plain text order: the Unicode code points of canonically normalised (NFC)
// text, case-sensitive. Negative, zero or positive like strcmp.
int comparePlain(const QString& a, const QString& b);
inline bool plainLess(const QString& a, const QString& b) { return comparePlain(a, b) < 0; }
// comparePlain of two texts already in NFC (as nfc() gives them).
int compareNormal(const QString& a, const QString& b);
// Sorts a list stably in plain text order of `textOf(item)`, normalising each
// text once rather than at every comparison (long lists of names).
template <typename List, typename TextOf>
void stableSortPlain(List& items, TextOf&& textOf) {
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(std::size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) keys.emplace_back(nfc(textOf(std::as_const(items)[i])), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return compareNormal(a.first, b.first) < 0; });
    List sorted;
    sorted.reserve(items.size());
    for (const auto& key : keys) sorted.push_back(std::move(items[key.second]));
    items = std::move(sorted);
}
// Equal once case is folded, canonically equivalent forms counted as equal;
// no locale.
bool equalsIgnoringCase(const QString& a, const QString& b);

// The file manager's order of names for the user's locale: digits compare as
// numbers ("Track 2" before "Track 10"), case is ignored, accents count; names
// equal under those rules still get a fixed order, so only identical names
// compare equal. `locale` is an ICU locale id; null means the process's.
int compareFileManagerOrder(const QString& a, const QString& b, const char* locale = nullptr);
// A localized comparison that ignores case only (accents count, digits are
// characters); names equal but for case compare equal.
int compareLocalizedCaseInsensitive(const QString& a, const QString& b, const char* locale = nullptr);

}  // namespace text

// The pieces of the text between white-space characters (every Unicode white
// space, line breaks included), in order, with empty pieces dropped.
QStringList splitWords(const QString& s);

}  // namespace sonark
