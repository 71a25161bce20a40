/*
 * Covers the smaller naming helpers and the exporter that can't export. safeName turns free text
 * into a usable file name, dayString gives the local date of a time, and uniqueURL finds a free
 * name in a folder. The last test runs the Unavailable exporter, which must report each clip as
 * failed, keep the progress going and leave the disk alone.
 */
#include "exports/ExportNames.h"

#include "exports/LocalZone.h"

#include "exports/ClipExporter.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"
#include "support/Utf8.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace sonark;

namespace {

// limit counts visible characters, not bytes or UTF-16 units: an emoji of 4 bytes fits a limit of
// 1, and an e with a combining accent counts once.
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
        // A slash carrying a combining mark still splits a path: it goes.
        {"/\xCC\x81x", "x", 80, "\xCC\x81x"},
        {"a/\xCC\x81" "b", "x", 80, "a \xCC\x81" "b"},
        {"/\xCC\x81", "x", 80, "\xCC\x81"},
    };
    // Forbidden characters become spaces, then spaces and dots go from both ends. If nothing is
    // left, as with "....", the fallback is used.
    for (const auto& c : cases)
        EXPECT_EQ(ClipExporter::safeName(u8(c.text), u8(c.fallback), c.limit), u8(c.expected)) << c.text;
    // A zero character would end a C string in the table, so this text is put together here.
    EXPECT_EQ(ClipExporter::safeName(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("x"), 80), u"a b");
}

TEST(ExportNames, SafeNameKeepsTheFirstCharactersOfALongText) {
    const QString longText = QString(79, u'x') + u' ' + QString(120, u'y');
    // The first 80 characters are 79 x and the space. The space at the cut is then trimmed, so 79
    // remain, and the y behind it don't move up.
    EXPECT_EQ(ClipExporter::safeName(longText, QStringLiteral("x"), 80), QString(79, u'x'));
    EXPECT_EQ(ClipExporter::safeName(QString(200, u'z'), QStringLiteral("x"), 80), QString(80, u'z'));
}

TEST(ExportNames, DayStringIsTheLocalDay) {
    LocalZone zone("America/New_York");
    // 23:30 on 2 May 2024 in New York is already 3 May in UTC.
    const double lateEvening = QDateTime(QDate(2024, 5, 3), QTime(3, 30), Qt::UTC).toSecsSinceEpoch();
    // New York is 4 hours behind UTC in May, so 03:30 reads as 23:30 of the day before. One hour
    // later it is 00:30 on 3 May there.
    EXPECT_EQ(ClipExporter::dayString(lateEvening), u"2024-05-02");
    EXPECT_EQ(ClipExporter::dayString(lateEvening + 3600), u"2024-05-03");
}

}  // namespace

namespace {

TEST(ExportNames, UniqueURLCountsPastWhatExists) {
    test::TempDir dir;
    // Makes an empty file; only its name matters.
    const auto make = [&](const QString& name) { QFile(dir.file(name)).open(QIODevice::WriteOnly); };
    make(QStringLiteral("Low Tide.mov"));
    make(QStringLiteral("Low Tide 2.mov"));
    make(QStringLiteral("Notes"));
    QDir(dir.path()).mkdir(QStringLiteral("Sonark Export 2024-05-03"));
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {QStringLiteral("Low Tide.mov"), QStringLiteral("Low Tide 3.mov")},
        {QStringLiteral("Notes"), QStringLiteral("Notes 2")},
        {QStringLiteral("Sonark Export 2024-05-03"), QStringLiteral("Sonark Export 2024-05-03 2")},
        {QStringLiteral("Fresh.MOV"), QStringLiteral("Fresh.MOV")},
    };
    for (const auto& c : cases) EXPECT_EQ(ClipExporter::uniqueURL(c.name, dir.path()), dir.file(c.expected));
}

TEST(ClipExport, TheUnavailableExporterWritesNothingAndFailsEveryFind) {
    test::TempDir dir;
    ClipExporter::Request request;
    request.folder = dir.file(QStringLiteral("Sonark Export"));
    for (const char* name : {"a.mov", "b.mov"}) {
        Clip clip;
        clip.fileName = QString::fromLatin1(name);
        request.finds.append(clip);
    }
    QList<std::pair<qint64, qint64>> told;
    // Records each call, so both the number of calls and their order can be compared.
    request.progress = [&](qint64 done, qint64 total) { told.append({done, total}); };
    const ClipExporter::Result result = ClipExporter::Unavailable().exportClips(request);
    EXPECT_TRUE(result.exported.isEmpty());
    EXPECT_EQ(result.folder, request.folder);
    // The failures keep the order of the request, each with the same reason.
    EXPECT_EQ(result.failed, (QList<ClipExporter::Failed>{{QStringLiteral("a.mov"), ClipExporter::unavailableReason},
                                                          {QStringLiteral("b.mov"), ClipExporter::unavailableReason}}));
    // Progress starts at 0 of 2 and goes up once per clip, so it reaches the total even though
    // nothing was exported.
    EXPECT_EQ(told, (QList<std::pair<qint64, qint64>>{{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_FALSE(QFileInfo::exists(request.folder));
    // Each layout must survive the way to text and back.
    for (ClipExporter::Layout layout : {ClipExporter::Layout::releaseTrack, ClipExporter::Layout::nightTrack,
                                        ClipExporter::Layout::flat})
        EXPECT_EQ(ClipExporter::layoutFromText(ClipExporter::toText(layout)), layout);
    EXPECT_EQ(ClipExporter::modeFromText(QStringLiteral("The whole file")), ClipExporter::Mode::whole);
    // Only the full text names the mode; the short word gives none instead of a guess.
    EXPECT_EQ(ClipExporter::modeFromText(QStringLiteral("whole")), std::nullopt);
}

}  // namespace
