#include "core/Text.h"
#include "core/TextSortKeys.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <QtGlobal>

#include <limits>
#include <map>
#include <string_view>
#include <memory>
#include <string>

namespace sonark::text {

namespace {

const UChar* units(const QString& s) { return reinterpret_cast<const UChar*>(s.utf16()); }

// A read-only ICU view of the QString's UTF-16 (no copy); the QString must outlive it.
icu::UnicodeString view(const QString& s) {
    return icu::UnicodeString(false, units(s), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& u) {
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

// Calls fn(codePoint) for each code point; a lone surrogate comes as itself.
template <typename Fn>
void eachCodePoint(QStringView s, Fn&& fn) {
    const auto* p = reinterpret_cast<const UChar*>(s.utf16());
    const int32_t n = int32_t(s.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U16_NEXT(p, i, n, c);
        fn(char32_t(c));
    }
}

// Runs one of ICU's whole-string case mappings into a QString, growing the
// buffer once when the preflight says the result is longer.
template <typename Mapper>
QString mapCase(const QString& s, Mapper&& map) {
    if (s.isEmpty()) return s;
    QString out(s.size() + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = map(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length);
        status = U_ZERO_ERROR;
        length = map(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), status);
    }
    if (U_FAILURE(status)) return s;  // only on memory exhaustion
    out.resize(length);
    return out;
}

QString normalize(const QString& s, const icu::Normalizer2* (*instance)(UErrorCode&)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = instance(status);
    if (U_FAILURE(status) || !n) return s;
    const icu::UnicodeString in = view(s);
    if (n->isNormalized(in, status) && U_SUCCESS(status)) return s;
    status = U_ZERO_ERROR;
    const icu::UnicodeString out = n->normalize(in, status);
    return U_SUCCESS(status) ? fromIcu(out) : s;
}

const icu::Normalizer2* nfcInstance(UErrorCode& st) { return icu::Normalizer2::getNFCInstance(st); }
const icu::Normalizer2* nfdInstance(UErrorCode& st) { return icu::Normalizer2::getNFDInstance(st); }
const icu::Normalizer2* nfkcInstance(UErrorCode& st) { return icu::Normalizer2::getNFKCInstance(st); }

bool isAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// One character-boundary iterator per thread: ICU break iterators hold their
// position and may not be shared.
icu::BreakIterator* characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return it.get();
}

// Offset just after the first n characters, or the text's length.
qsizetype offsetAfterCharacters(const QString& s, qsizetype n, qsizetype* counted) {
    qsizetype count = 0;
    if (isAscii(s)) {
        // Each ASCII character is one cluster except CR LF, which is one.
        qsizetype i = 0;
        for (; i < s.size() && count < n; ++count) i += (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ? 2 : 1;
        if (counted) *counted = count;
        return i;
    }
    icu::BreakIterator* it = characterBreaks();
    if (!it) {  // no break data: count code points
        qsizetype i = 0;
        for (; i < s.size() && count < n; ++count)
            i += (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
        if (counted) *counted = count;
        return i;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUChars(&ut, units(s), s.size(), &status);
    it->setText(&ut, status);
    qsizetype at = 0;
    while (count < n) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE) break;
        at = next;
        ++count;
    }
    // The iterator keeps a shallow copy of the text until the next setText;
    // it is never read again before then.
    utext_close(&ut);
    if (counted) *counted = count;
    return at;
}

struct CollatorKey {
    std::string locale;
    bool numeric;
    bool operator<(const CollatorKey& o) const {
        return locale != o.locale ? locale < o.locale : numeric < o.numeric;
    }
};

// Collators per thread and locale, set to ignore case (secondary strength).
icu::Collator* collator(const char* locale, bool numeric) {
    thread_local std::map<CollatorKey, std::unique_ptr<icu::Collator>> made;
    icu::Locale loc = locale ? icu::Locale(locale) : icu::Locale::getDefault();
    // The C/POSIX locale collates by code point, which would put every capital
    // before every small letter; a machine set to it sorts by the root order.
    if (std::string_view(loc.getVariant()) == "POSIX" || std::string_view(loc.getLanguage()) == "c")
        loc = icu::Locale::getRoot();
    CollatorKey key{loc.getName(), numeric};
    auto found = made.find(key);
    if (found != made.end()) return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(loc, status));
    if (U_FAILURE(status)) c.reset();
    if (c) {
        c->setStrength(icu::Collator::SECONDARY);
        c->setAttribute(UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, status);
        if (U_FAILURE(status)) c.reset();
    }
    icu::Collator* raw = c.get();
    made.emplace(std::move(key), std::move(c));
    return raw;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Below U+0300 no character decomposes under NFC or combines with its
// neighbour, so such a text is its own NFC without asking ICU; the other forms
// change Latin-1 letters and spaces, so only ASCII is their own. Sorting
// compares each name many times: these save most of its cost.
bool allBelow(const QString& s, char16_t limit) {
    for (QChar c : s)
        if (c.unicode() >= limit) return false;
    return true;
}

}  // namespace

bool isTrimSpace(char32_t c) {
    return c == U'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(UChar32(c)); }

bool isLetterOrMark(char32_t c) {
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isAlphanumeric(char32_t c) {
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

QString lowercased(const QString& s) {
    // The root locale "" (not the default locale, which null would mean)
    // keeps the mapping the same under every LANG; ICU applies the
    // language-independent final-sigma context there.
    return mapCase(s, [&](UChar* dest, int32_t cap, UErrorCode& st) {
        return u_strToLower(dest, cap, units(s), int32_t(s.size()), "", &st);
    });
}

QString caseFolded(const QString& s) {
    return mapCase(s, [&](UChar* dest, int32_t cap, UErrorCode& st) {
        return u_strFoldCase(dest, cap, units(s), int32_t(s.size()), U_FOLD_CASE_DEFAULT, &st);
    });
}

QString nfc(const QString& s) { return allBelow(s, 0x300) ? s : normalize(s, nfcInstance); }
QString nfd(const QString& s) { return allBelow(s, 0x80) ? s : normalize(s, nfdInstance); }
QString nfkc(const QString& s) { return allBelow(s, 0x80) ? s : normalize(s, nfkcInstance); }

QString foldedForComparison(const QString& s) {
    if (s.isEmpty()) return s;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);

    // Width: only characters whose compatibility mapping is a width variant
    // (<wide>, <narrow>) take it; ligatures, superscripts and the like stay.
    QString widthFolded;
    widthFolded.reserve(s.size());
    eachCodePoint(s, [&](char32_t c) {
        const auto type = u_getIntPropertyValue(UChar32(c), UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString mapped;
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd && nfkd->getDecomposition(UChar32(c), mapped)) {
            widthFolded.append(fromIcu(mapped));
            return;
        }
        if (c >= 0x10000) {
            widthFolded.append(QChar::highSurrogate(c));
            widthFolded.append(QChar::lowSurrogate(c));
        } else {
            widthFolded.append(QChar(char16_t(c)));
        }
    });

    // Case, then diacritics: folding may itself leave marks (İ folds to i + U+0307).
    const QString decomposed = nfd(caseFolded(widthFolded));
    QString bare;
    bare.reserve(decomposed.size());
    eachCodePoint(decomposed, [&](char32_t c) {
        if (u_charType(UChar32(c)) == U_NON_SPACING_MARK && u_hasBinaryProperty(UChar32(c), UCHAR_DIACRITIC)) return;
        if (c >= 0x10000) {
            bare.append(QChar::highSurrogate(c));
            bare.append(QChar::lowSurrogate(c));
        } else {
            bare.append(QChar(char16_t(c)));
        }
    });
    return nfc(bare);
}

QString trimmed(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end) {
        const QChar c = s[begin];
        // Every trim space is in the BMP.
        if (!isTrimSpace(c.unicode())) break;
        ++begin;
    }
    while (end > begin && isTrimSpace(s[end - 1].unicode())) --end;
    return (begin == 0 && end == s.size()) ? s : s.mid(begin, end - begin);
}

QString trimmedOf(const QString& s, QStringView chars) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && chars.contains(s[begin])) ++begin;
    while (end > begin && chars.contains(s[end - 1])) --end;
    return (begin == 0 && end == s.size()) ? s : s.mid(begin, end - begin);
}

qsizetype characterCount(const QString& s) {
    qsizetype counted = 0;
    offsetAfterCharacters(s, s.size(), &counted);
    return counted;
}

QString leftCharacters(const QString& s, qsizetype n) {
    if (n <= 0) return {};
    return s.left(offsetAfterCharacters(s, n, nullptr));
}

std::optional<qint64> parseDecimal(const QString& s) {
    qsizetype at = 0;
    bool negative = false;
    if (at < s.size() && (s[at] == u'+' || s[at] == u'-')) {
        negative = s[at] == u'-';
        ++at;
    }
    if (at == s.size()) return std::nullopt;
    // Accumulated as a negative number, whose range holds the lowest value too.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; at < s.size(); ++at) {
        const char16_t c = s[at].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == lowest) return std::nullopt;
    return -value;
}

bool hasLetter(const QString& s) {
    bool found = false;
    eachCodePoint(s, [&](char32_t c) { found = found || isLetterOrMark(c); });
    return found;
}

qsizetype uppercaseCount(const QString& s) {
    qsizetype n = 0;
    eachCodePoint(s, [&](char32_t c) { n += u_isUUppercase(UChar32(c)) ? 1 : 0; });
    return n;
}

int comparePlain(const QString& a, const QString& b) { return compareNormal(nfc(a), nfc(b)); }

int compareNormal(const QString& a, const QString& b) {
    const auto* pa = reinterpret_cast<const char16_t*>(a.constData());
    const auto* pb = reinterpret_cast<const char16_t*>(b.constData());
    const qsizetype shorter = std::min(a.size(), b.size());
    const auto [ua, ub] = std::mismatch(pa, pa + shorter, pb);
    if (ua == pa + shorter) return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    // UTF-16 units order code points but for surrogates (U+10000 and up), which
    // must follow U+E000..U+FFFF: move both ranges into code point order.
    const auto inCodePointOrder = [](char16_t unit) {
        return unit < 0xD800 ? int(unit) : unit >= 0xE000 ? int(unit) - 0x800 : int(unit) + 0x2000;
    };
    return sign(inCodePointOrder(*ua) - inCodePointOrder(*ub));
}

bool equalsIgnoringCase(const QString& a, const QString& b) {
    if (a == b) return true;
    return nfc(caseFolded(nfd(a))) == nfc(caseFolded(nfd(b)));
}

int compareFileManagerOrder(const QString& a, const QString& b, const char* locale) {
    if (icu::Collator* c = collator(locale, true)) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = c->compare(units(a), int32_t(a.size()), units(b), int32_t(b.size()), status);
        if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
    }
    // Equal ignoring case: a fixed order all the same, so sorting is stable
    // from run to run.
    return comparePlain(a, b);
}

int compareLocalizedCaseInsensitive(const QString& a, const QString& b, const char* locale) {
    if (icu::Collator* c = collator(locale, false)) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = c->compare(units(a), int32_t(a.size()), units(b), int32_t(b.size()), status);
        if (U_SUCCESS(status)) return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
    }
    return comparePlain(caseFolded(a), caseFolded(b));
}

SortKeyMaker::SortKeyMaker(Order order, const char* locale)
    : collator_(collator(locale, order == Order::fileManager)) {}

void SortKeyMaker::append(const QString& s, std::string& out) const {
    const auto* c = static_cast<icu::Collator*>(collator_);
    if (!c) return;
    // Most keys fit the stack buffer; a longer one is made again in place.
    uint8_t buffer[160];
    const int32_t length = c->getSortKey(units(s), int32_t(s.size()), buffer, int32_t(sizeof buffer));
    if (length <= 1) return;  // the terminating zero alone: an empty text
    const std::size_t at = out.size();
    if (length <= int32_t(sizeof buffer)) {
        out.append(reinterpret_cast<const char*>(buffer), std::size_t(length - 1));
        return;
    }
    out.resize(at + std::size_t(length));
    c->getSortKey(units(s), int32_t(s.size()), reinterpret_cast<uint8_t*>(out.data() + at), length);
    out.resize(at + std::size_t(length - 1));
}

}  // namespace sonark::text

namespace sonark {

QStringList splitWords(const QString& s) {
    QStringList words;
    const auto* p = reinterpret_cast<const UChar*>(s.utf16());
    const int32_t n = int32_t(s.size());
    int32_t start = 0;
    for (int32_t i = 0; i < n;) {
        const int32_t at = i;
        UChar32 c;
        U16_NEXT(p, i, n, c);
        if (u_isUWhiteSpace(c)) {
            if (at > start) words.append(s.mid(start, at - start));
            start = i;
        }
    }
    if (n > start) words.append(s.mid(start, n - start));
    return words;
}

}  // namespace sonark
