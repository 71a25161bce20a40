/*
 * Tests the text and builds the escaped copy with the same predicate, one UTF-16 unit at a time.
 */
#include "core/TerminalText.h"

#include <algorithm>

namespace sonark::text {

namespace {

// Units suffice: each listed character is a single unit, and surrogates lie outside these ranges,
// so pairs are copied intact.
bool isTerminalControl(char16_t u) { return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029; }

}  // namespace

QString escapedControls(const QString& s) {
    if (std::none_of(s.cbegin(), s.cend(), [](QChar c) { return isTerminalControl(c.unicode()); })) return s;
    QString out;
    out.reserve(s.size() + 8);
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (!isTerminalControl(u)) out += c;
        else if (u == u'\t') out += QStringLiteral("\\t");
        else if (u == u'\n') out += QStringLiteral("\\n");
        else if (u == u'\r') out += QStringLiteral("\\r");
        else if (u < 0x80) out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, u'0');
        else out += QStringLiteral("\\u") + QString::number(u, 16).toUpper().rightJustified(4, u'0');
    }
    return out;
}

}  // namespace sonark::text
