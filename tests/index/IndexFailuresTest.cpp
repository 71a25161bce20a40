#include "index/Index.h"
#include "index/IndexQueue.h"
#include "index/IndexReleases.h"

#include "support/LibraryFixture.h"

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

}  // namespace
}  // namespace sonark
