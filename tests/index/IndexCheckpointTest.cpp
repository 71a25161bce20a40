#include "index/IndexCheckpoint.h"

#include "index/SQLiteDB.h"
#include "support/LibraryFixture.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace sonark {
namespace {

// After the checkpoint the library file alone holds every write: a copy of it
// without its log still has the rows, and the log is empty.
TEST(IndexCheckpointTest, FoldsTheLogIntoTheLibraryFile) {
    test::FreshLibrary library;
    SQLiteDB& db = library.index->db();
    db.exec("CREATE TABLE checkpoint_probe(n INTEGER)");
    for (int n = 0; n < 50; ++n) db.run("INSERT INTO checkpoint_probe(n) VALUES (?)", {SQLValue(qint64(n))});
    const QString file = library.index->path();
    ASSERT_GT(QFileInfo(file + QStringLiteral("-wal")).size(), 0);

    checkpointIndexAtQuit(*library.index);

    EXPECT_EQ(QFileInfo(file + QStringLiteral("-wal")).size(), 0);
    const QString copy = library.dir.file(QStringLiteral("copy.sqlite"));
    ASSERT_TRUE(QFile::copy(file, copy));
    auto alone = SQLiteDB::openReadOnly(copy);
    EXPECT_EQ(alone->scalar("SELECT count(*) FROM checkpoint_probe"), 50);
    // The connection stays usable after the checkpoint.
    EXPECT_EQ(db.scalar("SELECT max(n) FROM checkpoint_probe"), 49);
}

}  // namespace
}  // namespace sonark
