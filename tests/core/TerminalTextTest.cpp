/*
 * Checks that control characters and line separators come out as visible escapes while ordinary
 * text, accents and emoji pass through unchanged.
 */
#include "core/TerminalText.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace sonark;

namespace {

TEST(TerminalText, ControlCharactersAreShownEscaped) {
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("Low Tide"), QStringLiteral("Low Tide")},
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("two\nlines"), QStringLiteral("two\\nlines")},
        {QStringLiteral("tab\there\r"), QStringLiteral("tab\\there\\r")},
        {QStringLiteral("\x1b[31mred\x1b[0m"), QStringLiteral("\\x1B[31mred\\x1B[0m")},
        {QStringLiteral("bell\x07 del\x7f"), QStringLiteral("bell\\x07 del\\x7F")},
        {QString(QChar(0)) + QStringLiteral("nul"), QStringLiteral("\\x00nul")},
        {QStringLiteral("next\u0085line\u2028sep"), QStringLiteral("next\\u0085line\\u2028sep")},
        {QStringLiteral("Caf\u00e9 \u00e9\u0301 \U0001F3B8"), QStringLiteral("Caf\u00e9 \u00e9\u0301 \U0001F3B8")},
    };
    for (const auto& c : cases) EXPECT_EQ(text::escapedControls(c.text), c.shown);
}

}  // namespace
