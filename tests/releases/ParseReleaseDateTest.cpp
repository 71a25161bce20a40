#include "releases/ParseReleaseDate.h"

#include "exports/LocalZone.h"

#include <QDateTime>
#include <QString>
#include <gtest/gtest.h>

namespace sonark {
namespace parse_release_date_test {

QDateTime localOf(double seconds) { return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::LocalTime); }

// Every written form of one day reads as that day at noon, in zones on both
// sides of UTC (a wrong zone moves the day).
TEST(ParseReleaseDate, EveryFormReadsTheDayAtNoonLocally) {
    struct Case {
        const char* text;
        QDate day;
    };
    const QDate feb4(2026, 2, 4);
    const std::vector<Case> cases = {
        {"4 Feb 2026", feb4},
        {"  4 Feb 2026 ", feb4},
        {"\t4 Feb 2026\t", feb4},
        {"4 February 2026", feb4},
        {"2026-02-04", feb4},
        {"04.02.26", feb4},
        {"4/2/2026", feb4},
        {"02.13.26", QDate(2026, 2, 13)},  // the second number is over 12: month first
        {"31 Dec 1999", QDate(1999, 12, 31)},
    };
    for (const char* zone : {"Pacific/Auckland", "America/Los_Angeles"}) {
        LocalZone local(zone);
        for (const Case& c : cases) {
            const auto read = parseReleaseDate(QString::fromUtf8(c.text));
            ASSERT_TRUE(read.has_value()) << zone << ": " << c.text;
            const QDateTime at = localOf(*read);
            EXPECT_EQ(at.date(), c.day) << zone << ": " << c.text;
            EXPECT_EQ(at.time(), QTime(12, 0)) << zone << ": " << c.text;
        }
    }
}

TEST(ParseReleaseDate, NothingReadableGivesNoDate) {
    LocalZone local("Europe/Berlin");
    for (const char* text : {"", "  ", "\t", "soon", "31.02.2026", "4 Fbr 2026", "2026-13-01", "1.2", "4 Feb", "Feb 4 2026"})
        EXPECT_FALSE(parseReleaseDate(QString::fromUtf8(text)).has_value()) << text;
}

// A zone that skipped a whole day has no noon that day: the first time that
// exists after it stands in, rather than no date or a wrong day before it.
TEST(ParseReleaseDate, ASkippedNoonTakesTheNextTimeThatExists) {
    LocalZone local("Pacific/Apia");  // 30 Dec 2011 did not happen there
    const auto read = parseReleaseDate(QStringLiteral("30 Dec 2011"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(localOf(*read).date(), QDate(2011, 12, 31));
    EXPECT_EQ(localOf(*read).time(), QTime(0, 0));
    // The day after reads as usual.
    const auto next = parseReleaseDate(QStringLiteral("31.12.2011"));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(localOf(*next).time(), QTime(12, 0));
}

}  // namespace parse_release_date_test
}  // namespace sonark
