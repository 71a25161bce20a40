/*
 * Checks that retryVideos sends skipped videos, and pending ones with failed tries, back to a
 * fresh start and does so for the whole set or for none of it. Videos are added with chosen
 * columns, the call gets their ids, and the rows are read back with plain SQL.
 */
#include "index/IndexRetries.h"
#include "index/SQLiteDB.h"

#include "support/LibraryFixture.h"

namespace sonark {
namespace {

using test::VideoSpec;

class Retries : public test::LibraryTest {
protected:
    Retries() { addSource("s1", "videos"); }

    // Holds the columns a reset touches; the defaulted comparison checks all five at once.
    struct Row {
        qint64 status = 0;
        QString reason;
        qint64 attempts = 0;
        qint64 retries = 0;
        std::optional<double> scannedAt;
        bool operator==(const Row&) const = default;
    };
    Row row(const QString& id) {
        // at(0) throws when no row has the id, so a mistyped id fails the test instead of reading
        // past the end.
        return db().query("SELECT status, reason, attempts, retries, scanned_at FROM videos WHERE id=?", {id},
                          [](const SQLiteDB::Row& r) {
                              return Row{r.integer(0), r.text(1), r.integer(2), r.integer(3), r.optionalReal(4)};
                          })
            .at(0);
    }
};

// Each kind of row against the reset: only skipped rows and pending rows with
// a failure start over; the rest keep every column.
TEST_F(Retries, SkippedAndFailedRowsStartOverTheRestAreUntouched) {
    struct Case {
        const char* id;
        qint64 status;
        qint64 retries;
        bool reset;
    };
    // Status and retries decide together. "leftOver" is pending with 3 attempts but no retries, so
    // it stays; "missing" has a retry but is not pending, so it stays too.
    const Case cases[] = {
        {"skipped", 2, 0, true},
        {"failing", 0, 2, true},
        {"leftOver", 0, 0, false},
        {"read", 1, 0, false},
        {"missing", 3, 1, false},
    };
    QStringList ids;
    for (const Case& c : cases) {
        addVideo(VideoSpec{.id = c.id, .status = c.status, .attempts = 3, .retries = c.retries, .scannedAt = 500.0,
                           .reason = "Couldn't read it"});
        ids << c.id;
    }
    // An id without a row is passed along and must not disturb the others.
    ids << "noSuchVideo";
    IndexRetries::retryVideos(*index, ids);
    for (const Case& c : cases) {
        const Row expected = c.reset ? Row{0, "", 0, 0, std::nullopt} : Row{c.status, "Couldn't read it", 3, c.retries, 500.0};
        EXPECT_EQ(row(c.id), expected) << c.id;
    }
}

TEST_F(Retries, ARefusedUpdateRollsBackTheWholeSet) {
    addVideo(VideoSpec{.id = "a", .status = 2, .attempts = 1, .reason = "x"});
    addVideo(VideoSpec{.id = "b", .status = 2, .attempts = 1, .reason = "x"});
    // Lets the update of "a" through and refuses that of "b", so the call fails with part of its
    // work already done.
    db().exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON videos WHEN OLD.id='b' BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_THROW(IndexRetries::retryVideos(*index, {"a", "b"}), SQLiteDB::Failure);
    EXPECT_EQ(row("a").status, 2) << "the first update went back with the second";
    EXPECT_EQ(row("a").reason, "x");
    EXPECT_NO_THROW(IndexRetries::retryVideos(*index, {})) << "an empty set commits an empty transaction";
}

}  // namespace
}  // namespace sonark
