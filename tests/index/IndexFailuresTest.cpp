#include "index/Index.h"
#include "index/IndexQueue.h"
#include "index/IndexReleases.h"
#include "index/IndexSafety.h"

#include "support/LibraryFixture.h"

#include <functional>

namespace sonark {
namespace {

using test::LibraryTest;

class ToleratedFailures : public LibraryTest {};

// A read the index tolerates answers with its fallback and leaves exactly one
// journal line with the SQLite code, never nothing.
TEST_F(ToleratedFailures, AFailingReadGivesTheFallbackAndOneJournalLine) {
    addSource("s1", "videos");
    addVideo({.id = "a"});
    ASSERT_TRUE(index->queue().video("a"));
    ASSERT_TRUE(journal.named("index.readFailed").empty());

    // The table goes away under the statement: the read fails with SQLITE_ERROR.
    db().exec("ALTER TABLE videos RENAME TO videos_elsewhere");
    EXPECT_EQ(index->queue().video("a"), std::nullopt);
    const auto lines = journal.named("index.readFailed");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().value("what").toString(), "video");
    EXPECT_EQ(lines.front().value("code").toLongLong(), 1);
}

// A failure midway through a bulk read keeps the rows read before it, and
// still leaves its line: here the dismissals' table is gone, the releases are not.
TEST_F(ToleratedFailures, AFailingPartKeepsWhatWasReadAndLeavesItsLine) {
    db().run("INSERT INTO releases(id, name, updated_at) VALUES('r', 'Record', 1)");
    db().exec("DROP TABLE dismissed_suggestions");
    const ReleaseState state = index->releases().releaseState();
    EXPECT_EQ(state.rows.size(), 1u);
    const auto lines = journal.named("index.readFailed");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().value("what").toString(), "releaseState");
    EXPECT_EQ(lines.front().value("code").toLongLong(), 1);
}

// The schema and build read at opening: a meta table that cannot be read
// answers none and leaves its line, like every tolerated read.
TEST_F(ToleratedFailures, UnreadableMetaAtOpeningLeavesItsLine) {
    struct Case {
        const char* what;
        std::function<bool(SQLiteDB&)> read;
    };
    const std::vector<Case> cases{
        {"schemaOnDisk", [](SQLiteDB& db) { return IndexSafety::schemaOnDisk(db).has_value(); }},
        {"buildOnDisk", [](SQLiteDB& db) { return IndexSafety::buildOnDisk(db).has_value(); }},
    };
    // A meta table without its value column: the table is there, the read fails.
    const auto other = SQLiteDB::open(dir.file(QStringLiteral("odd.sqlite")));
    other->exec("CREATE TABLE meta(key TEXT)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = journal.named("index.readFailed").size();
        EXPECT_FALSE(c.read(*other));
        const auto lines = journal.named("index.readFailed");
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back().value("what").toString(), c.what);
        EXPECT_EQ(lines.back().value("code").toLongLong(), 1);
    }
    // A library without a meta table yet is no failure.
    const auto empty = SQLiteDB::open(dir.file(QStringLiteral("empty.sqlite")));
    const std::size_t before = journal.named("index.readFailed").size();
    EXPECT_FALSE(IndexSafety::schemaOnDisk(*empty));
    EXPECT_EQ(journal.named("index.readFailed").size(), before);
}

}  // namespace
}  // namespace sonark
