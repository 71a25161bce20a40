#include "platform/ranges/ContentRange.h"

#include <limits>

namespace sonark {

namespace {

// No file is this large; a greater offset is a damaged answer, and keeping
// below it leaves last + 1 and the lengths summed over many parts far from
// overflowing.
constexpr std::int64_t largestOffset = std::int64_t(1) << 62;

// The whole text as a decimal integer (an optional sign, then digits only);
// none when anything else is there or it does not fit.
std::optional<std::int64_t> wholeDecimal(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    bool negative = false;
    if (text.front() == u'+' || text.front() == u'-') {
        negative = text.front() == u'-';
        text = text.mid(1);
        if (text.isEmpty()) return std::nullopt;
    }
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

QStringView trimmedBlanks(QStringView text) {
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t')) text = text.mid(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t')) text.chop(1);
    return text;
}

}  // namespace

std::optional<ContentRange> parseContentRange(QStringView value) {
    value = trimmedBlanks(value);
    constexpr QStringView unit = u"bytes ";
    if (!value.startsWith(unit)) return std::nullopt;
    const QStringView rest = value.mid(unit.size());
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0) return std::nullopt;
    const QStringView span = rest.left(slash);
    const qsizetype dash = span.indexOf(u'-');
    if (dash < 0) return std::nullopt;
    const auto first = wholeDecimal(span.left(dash));
    const auto last = wholeDecimal(span.mid(dash + 1));
    if (!first || !last || *first < 0 || *last < *first || *last > largestOffset) return std::nullopt;
    ContentRange read;
    read.range = {*first, *last + 1};
    read.total = wholeDecimal(rest.mid(slash + 1));
    if (read.total && *read.total > largestOffset) return std::nullopt;
    return read;
}

}  // namespace sonark
