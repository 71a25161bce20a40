#pragma once

#include <QList>
#include <QString>

#include <unicode/uversion.h>

#include <memory>
#include <optional>
#include <string_view>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace sonark {

// A compiled regular expression in ICU syntax (lookahead and lookbehind, \w
// holding letters, marks, digits and connector punctuation, \s holding line
// breaks, \b between a word character and anything else), over QString's UTF-16.
//
// A Regex is built once (usually as a function-local static, which C++ makes
// once even when several threads race to it) and then only read: every method
// is const and may run on any thread at the same time. Positions are UTF-16
// offsets into the searched text, so cutting at them never splits a character
// that the pattern matched whole.
class Regex {
public:
    enum Option { none = 0, caseInsensitive = 1 };

    // One match: the whole match and each capture group as [start, end) UTF-16
    // offsets; a group that took no part in the match has start -1.
    struct Match {
        qsizetype start = 0;
        qsizetype end = 0;
        QList<std::pair<qsizetype, qsizetype>> groups;

        qsizetype length() const { return end - start; }
        QString text(const QString& in) const { return in.mid(start, end - start); }
        QString group(const QString& in, int n) const;
    };

    // A fixed pattern of the program. A pattern that does not compile is a
    // programming error: the process stops with the pattern and ICU's reason.
    explicit Regex(std::u16string_view pattern, int options = none);
    // A pattern that comes from outside: nothing when it does not compile.
    static std::optional<Regex> tryCompile(const QString& pattern, int options = none);

    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    ~Regex();

    // Whether the pattern matches somewhere in the text.
    bool contains(const QString& text) const;
    // Whether the pattern matches the whole text.
    bool matchesWhole(const QString& text) const;
    // The first match, scanning from `from` (a UTF-16 offset).
    std::optional<Match> firstMatch(const QString& text, qsizetype from = 0) const;
    // Every non-overlapping match, left to right.
    QList<Match> allMatches(const QString& text) const;
    // Every non-overlapping match replaced by `replacement`, taken literally
    // ("$1" and "\" are plain characters here).
    QString replaceAll(const QString& text, const QString& replacement) const;
    QString removeAll(const QString& text) const { return replaceAll(text, QString()); }

private:
    Regex() = default;
    std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace sonark
