#include "exports/ExportNames.h"

#include "exports/LocalZone.h"

#include "support/QtPrint.h"
#include "support/Utf8.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace sonark;

namespace {

struct SafeNameCase {
    const char* text;
    const char* fallback;
    qsizetype limit;
    const char* expected;
};

TEST(ExportNames, SafeNameTable) {
    const SafeNameCase cases[] = {
        {"a/b:c*d", "Untitled", 80, "a b c d"},
        {"a  \t  b", "Untitled", 80, "a b"},
        {"a\tb", "Untitled", 80, "a\tb"},            // a single tab stays
        {"  ..Live.. ", "Untitled", 80, "Live"},
        {"", "Untitled", 80, "Untitled"},
        {"    ", "Untitled", 80, "Untitled"},
        {"....", "Untitled", 80, "Untitled"},
        {"/:?*\"<>|\\", "Untitled", 80, "Untitled"},
        {"A/B: C?", "Untitled", 80, "A B C"},
        {"", "Much too long", 4, "Much"},           // the fallback is cut too
        {"abc. def", "x", 5, "abc"},                // the cut leaves ". " at the end
        {"e\xCC\x81" "e\xCC\x81" "e\xCC\x81", "x", 2, "e\xCC\x81" "e\xCC\x81"},
        {"\xF0\x9F\x8E\xB8\xF0\x9F\x8E\xB8", "x", 1, "\xF0\x9F\x8E\xB8"},
        {"/\xCC\x81x", "x", 80, "/\xCC\x81x"},       // a slash with a mark is not a slash
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipExporter::safeName(u8(c.text), u8(c.fallback), c.limit), u8(c.expected)) << c.text;
    EXPECT_EQ(ClipExporter::safeName(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("x"), 80), u"a b");
}

TEST(ExportNames, SafeNameKeepsTheFirstCharactersOfALongText) {
    const QString longText = QString(79, u'x') + u' ' + QString(120, u'y');
    EXPECT_EQ(ClipExporter::safeName(longText, QStringLiteral("x"), 80), QString(79, u'x'));
    EXPECT_EQ(ClipExporter::safeName(QString(200, u'z'), QStringLiteral("x"), 80), QString(80, u'z'));
}

TEST(ExportNames, DayStringIsTheLocalDay) {
    LocalZone zone("America/New_York");
    // 23:30 on 2 May 2024 in New York is already 3 May in UTC.
    const double lateEvening = QDateTime(QDate(2024, 5, 3), QTime(3, 30), Qt::UTC).toSecsSinceEpoch();
    EXPECT_EQ(ClipExporter::dayString(lateEvening), u"2024-05-02");
    EXPECT_EQ(ClipExporter::dayString(lateEvening + 3600), u"2024-05-03");
}

}  // namespace
