/*
 * Wraps ICU's regular expressions for QString: a pattern is compiled once, and each search then
 * runs a new matcher over a borrowed view of the text. firstMatch and allMatches turn the
 * matcher's state into plain offsets through readMatch; contains asks firstMatch, and replaceAll
 * builds on allMatches. A Match holds offsets only, so its text and groups must be read from the
 * same string that was searched. A fixed pattern that fails to compile ends the process, while
 * tryCompile answers with nullopt.
 */
#include "core/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <QtGlobal>

namespace sonark {

namespace {

// A read-only ICU view of the QString's UTF-16: no copy. The QString must
// outlive the view and every matcher made on it.
icu::UnicodeString view(const QString& s) {
    // The leading false tells ICU that the buffer need not end in a NUL; the length passed last is
    // what counts.
    return icu::UnicodeString(false, reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
}

uint32_t icuFlags(int options) {
    uint32_t flags = 0;
    if (options & Regex::caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    return flags;
}

Regex::Match readMatch(const icu::RegexMatcher& m) {
    UErrorCode status = U_ZERO_ERROR;
    Regex::Match match;
    match.start = m.start(status);
    match.end = m.end(status);
    const int32_t groups = m.groupCount();
    match.groups.reserve(groups);
    // ICU's group 0 is the whole match, already in start and end, so the list begins with group 1
    // and group n sits at index n - 1.
    for (int32_t g = 1; g <= groups; ++g) {
        UErrorCode gs = U_ZERO_ERROR;
        match.groups.append({m.start(g, gs), m.end(g, gs)});
    }
    return match;
}

}  // namespace

QString Regex::Match::group(const QString& in, int n) const {
    if (n == 0) return text(in);
    if (n < 1 || n > groups.size()) return {};
    const auto [s, e] = groups[n - 1];
    // A group that took no part gives an empty string, the same answer as a group number the
    // pattern does not have.
    if (s < 0) return {};
    return in.mid(s, e - s);
}

Regex::Regex(std::u16string_view pattern, int options) {
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text(pattern.data(), int32_t(pattern.size()));
    pattern_.reset(icu::RegexPattern::compile(text, icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !pattern_) {
        const QString shown = QString::fromUtf16(pattern.data(), qsizetype(pattern.size()));
        qFatal("fixed regular expression does not compile: %s (%s at offset %d)", qPrintable(shown),
               u_errorName(status), parseError.offset);
    }
}

std::optional<Regex> Regex::tryCompile(const QString& pattern, int options) {
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(view(pattern), icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    Regex r;
    r.pattern_ = std::move(compiled);
    return r;
}

// Defaulted here because the header only declares RegexPattern, and unique_ptr needs the full type
// to delete it. A moved-from Regex holds no pattern, and a search dereferences pattern_, so it may
// only be assigned to or destroyed.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

// Every search makes its own matcher: a RegexPattern is safe to share between
// threads, a RegexMatcher is not. A matcher that ICU cannot make, or a search
// that ICU gives up on (its backtracking stack limit), counts as no match.

bool Regex::contains(const QString& text) const {
    return firstMatch(text).has_value();
}

bool Regex::matchesWhole(const QString& text) const {
    // The matcher refers to this view instead of copying it, so the view is a named local declared
    // before the matcher and destroyed after it.
    const icu::UnicodeString in = view(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(in, status));
    if (U_FAILURE(status)) return false;
    const bool whole = m->matches(status);
    return U_SUCCESS(status) && whole;
}

std::optional<Regex::Match> Regex::firstMatch(const QString& text, qsizetype from) const {
    // An offset equal to the size is allowed, since a pattern can match empty at the very end.
    if (from < 0 || from > text.size()) return std::nullopt;
    const icu::UnicodeString in = view(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(in, status));
    if (U_FAILURE(status)) return std::nullopt;
    const bool found = m->find(int64_t(from), status);
    if (U_FAILURE(status) || !found) return std::nullopt;
    return readMatch(*m);
}

QList<Regex::Match> Regex::allMatches(const QString& text) const {
    QList<Match> out;
    const icu::UnicodeString in = view(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(in, status));
    if (U_FAILURE(status)) return out;
    // find() itself steps past an empty match, so this loop always ends.
    while (m->find(status) && U_SUCCESS(status)) out.append(readMatch(*m));
    return out;
}

QString Regex::replaceAll(const QString& text, const QString& replacement) const {
    const QList<Match> matches = allMatches(text);
    if (matches.isEmpty()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    for (const Match& m : matches) {
        // Matches come left to right without overlap, so the length is never negative. With
        // "a(b)c" and a match at [1, 4), this adds "a", the replacement follows, and the tail from
        // 4 adds "c".
        out.append(QStringView(text).mid(at, m.start - at));
        out.append(replacement);
        at = m.end;
    }
    out.append(QStringView(text).mid(at));
    return out;
}

}  // namespace sonark
