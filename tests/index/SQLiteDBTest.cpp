/*
 * Runs SQLiteDB against a real database file: connection options, binding and reading of values,
 * error codes, reuse of statements and transactions. The fixture gives each test a new file with
 * one empty table t, and the test then works through the single connection db. Expected errors
 * arrive as SQLiteDB::Failure and are compared by result code. Where a call fails, the test
 * usually goes on with the same connection to show what was kept and that it still works.
 */
#include "index/SQLiteDB.h"

#include "support/LibraryFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace sonark {
namespace {

using test::texts;

class SQLiteDBTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = SQLiteDB::open(dir.file(QStringLiteral("t.sqlite")));
        // An INTEGER PRIMARY KEY is SQLite's row id, so a row inserted without an id gets the
        // highest id plus one. The thread test at the end counts on this.
        db->exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB, n INTEGER)");
    }

    // Runs the body and returns the code of the SQLiteDB::Failure it throws; other exceptions pass
    // through to the test. Without a failure it returns -999 rather than 0, because 0 is itself an
    // expected code in one test.
    int failureCode(const std::function<void()>& body) {
        try {
            body();
        } catch (const SQLiteDB::Failure& failure) {
            return failure.resultCode();
        }
        ADD_FAILURE() << "no failure";
        return -999;
    }

    // Declared before db so that it is destroyed after it: the fixture lets go of the connection
    // before the folder.
    test::TempDir dir;
    std::shared_ptr<SQLiteDB> db;
};

TEST_F(SQLiteDBTest, OpeningSetsTheConnectionOptions) {
    EXPECT_EQ(texts(*db, "PRAGMA journal_mode"), std::vector<QString>{"wal"});
    // The journal mode is stored in the database file, but this option and the next two belong to
    // the connection and must be set at every opening.
    EXPECT_EQ(db->scalar("PRAGMA synchronous"), 1);   // NORMAL
    EXPECT_EQ(db->scalar("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(db->scalar("PRAGMA temp_store"), 2);    // MEMORY
    EXPECT_EQ(db->path(), dir.file(QStringLiteral("t.sqlite")));
}

TEST_F(SQLiteDBTest, OpeningInAMissingFolderFailsWithMinusOne) {
    try {
        SQLiteDB::open(dir.file(QStringLiteral("missing/t.sqlite")));
        FAIL() << "opened";
    } catch (const SQLiteDB::Failure& failure) {
        // SQLite creates a missing file but not a missing folder. The code is -1, not SQLite's own
        // 14 for a file it cannot open; the reason is in the message.
        EXPECT_EQ(failure.resultCode(), -1);
        EXPECT_EQ(failure.message(), QStringLiteral("unable to open database file"));
    }
}

TEST_F(SQLiteDBTest, FailureDescribesItselfWithCodeAndMessage) {
    const SQLiteDB::Failure failure(5, QStringLiteral("database is locked"));
    EXPECT_STREQ(failure.what(), "SQLite 5: database is locked");
    EXPECT_EQ(failure.userText(), "SQLite 5: database is locked");
    const sonark::Failure& base = failure;  // caught as the program's one failure type
    // The base class gives the code as text, while resultCode() gives it as a number.
    EXPECT_EQ(base.code(), "5");
}

TEST_F(SQLiteDBTest, RunCountsTheLastWriteAndReadsNoRow) {
    EXPECT_EQ(db->run("INSERT INTO t(name) VALUES(?),(?),(?)", {"a", "b", "c"}), 3);
    EXPECT_EQ(db->run("UPDATE t SET n=1 WHERE name<>?", {"a"}), 2);
    // A query run through run(): one step, no rows read, the last write's count.
    EXPECT_EQ(db->run("SELECT name FROM t"), 2);
}

TEST_F(SQLiteDBTest, ScalarReadsColumnZeroOfTheLastRow) {
    EXPECT_EQ(db->scalar("SELECT n FROM t"), 0);  // no row
    db->run("INSERT INTO t(id, n) VALUES(1, 10),(2, 20),(3, NULL)");
    // Two rows match, 10 and then 20, and the later one wins. Without ORDER BY it would not be
    // settled which row comes last.
    EXPECT_EQ(db->scalar("SELECT n FROM t WHERE id<3 ORDER BY id"), 20);
    EXPECT_EQ(db->scalar("SELECT n FROM t WHERE id=3"), 0);  // NULL reads as 0
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM t WHERE n>?", {15}), 1);
}

TEST_F(SQLiteDBTest, ValuesRoundTripByTheirKinds) {
    // The length is given because the bytes contain a NUL, which would end a plain C string. The
    // shifted number needs more than 32 bits, so a cut to int would show.
    db->run("INSERT INTO t(id, name, data, n) VALUES(?,?,?,?)", {1, QStringLiteral("Ünïcode ✓"), QByteArray("\x00\x01", 2), qint64(1) << 40});
    // Three kinds of nothing: nullptr and the empty optional are stored as NULL, the empty
    // QByteArray as a blob of length zero.
    db->run("INSERT INTO t(id, name, data, n) VALUES(?,?,?,?)", {2, nullptr, QByteArray(), std::optional<qint64>()});
    // The column n is declared INTEGER, but SQLite keeps a number with a fraction as a real, so
    // 2.5 comes back whole.
    db->run("INSERT INTO t(id, name, data, n) VALUES(?,?,?,?)", {3, QString::fromUtf8("ab\0cd", 5), SQLValue::null(), 2.5});

    struct Read {
        QString name;
        std::optional<QString> optionalName;
        std::optional<QByteArray> data;
        std::optional<qint64> n;
        double real;
        QString type;
    };
    // Columns 0 and 2 are each read twice, by two accessors, to compare how they treat the same
    // stored value. typeof(data) tells a zero-length blob from NULL.
    const auto rows = db->query("SELECT name, data, n, typeof(data) FROM t ORDER BY id", {}, [](const SQLiteDB::Row& row) {
        return Read{row.text(0), row.optionalText(0), row.blob(1), row.optionalInteger(2), row.real(2), row.text(3)};
    });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, QStringLiteral("Ünïcode ✓"));
    EXPECT_EQ(rows[0].data, QByteArray("\x00\x01", 2));
    EXPECT_EQ(rows[0].n, qint64(1) << 40);
    // NULL text reads as "" (or absent when optional); empty bytes stay a zero-length blob.
    EXPECT_EQ(rows[1].name, QString());
    EXPECT_EQ(rows[1].optionalName, std::nullopt);
    EXPECT_EQ(rows[1].type, QStringLiteral("blob"));
    ASSERT_TRUE(rows[1].data.has_value());
    EXPECT_TRUE(rows[1].data->isEmpty());
    EXPECT_EQ(rows[1].n, std::nullopt);
    EXPECT_EQ(rows[1].real, 0.0);
    // A text is stored up to its first NUL; a NULL blob is absent.
    EXPECT_EQ(rows[2].name, QStringLiteral("ab"));
    EXPECT_EQ(rows[2].data, std::nullopt);
    EXPECT_EQ(rows[2].real, 2.5);
}

TEST_F(SQLiteDBTest, IllFormedUtf8ReadsAsReplacementCharacter) {
    // The cast relabels the blob's bytes as text without checking them, which brings ill-formed
    // UTF-8 into a text column. The literal is split because "\xffb" would be read as one escape.
    const auto read = texts(*db, "SELECT CAST(? AS TEXT)", {QByteArray("a\xff" "b")});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], QString::fromUtf8("a\xEF\xBF\xBD" "b"));
}

TEST_F(SQLiteDBTest, TextsWithoutAStatementFailWithCodeZero) {
    for (const char* sql : {"", "   ", "-- only a comment"}) {
        SCOPED_TRACE(sql);
        // SQLite prepares such a text without an error and yields no statement, so the code is 0,
        // its value for success, though the call fails.
        EXPECT_EQ(failureCode([&] { db->run(sql); }), 0);
    }
}

TEST_F(SQLiteDBTest, FailedStatementIsUsableAtOnce) {
    // The same text is run each time, so a statement left unreset by a failed call would disturb
    // the next one.
    const char* insert = "INSERT INTO t(id, name) VALUES(?, ?)";
    db->run(insert, {1, "a"});
    EXPECT_EQ(failureCode([&] { db->run(insert, {1, "b"}); }), 19);  // constraint
    EXPECT_EQ(db->run(insert, {2, "b"}), 1);
    // Binding more values than the statement has parameters fails (range), then works again.
    EXPECT_EQ(failureCode([&] { db->run(insert, {3, "c", "extra"}); }), 25);
    EXPECT_EQ(db->run(insert, {3, "c"}), 1);
    // Its bindings were cleared: nothing of the failed call leaks into the next one.
    EXPECT_EQ(db->run("INSERT INTO t(id, name) VALUES(4, ?)"), 1);
    // SQLite takes a parameter that was given no value as NULL.
    EXPECT_EQ(texts(*db, "SELECT typeof(name) FROM t WHERE id=4"), std::vector<QString>{"null"});
}

TEST_F(SQLiteDBTest, ExecStopsAtTheFirstFailingStatement) {
    try {
        // There is no transaction around the list: the first two rows are kept, the third
        // statement fails and the fourth is never reached, which leaves 2 rows.
        db->exec("INSERT INTO t(id) VALUES(1); INSERT INTO t(id) VALUES(2); INSERT INTO nowhere VALUES(3); INSERT INTO t(id) VALUES(4);");
        FAIL() << "no failure";
    } catch (const SQLiteDB::Failure& failure) {
        EXPECT_EQ(failure.resultCode(), 1);
        EXPECT_EQ(failure.message(), QStringLiteral("no such table: nowhere"));
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM t"), 2);
}

TEST_F(SQLiteDBTest, ReaderThatRunsTheSameQueryDoesNotResetItsOwnStatement) {
    db->run("INSERT INTO t(id) VALUES(1),(2),(3)");
    const char* all = "SELECT id FROM t ORDER BY id";
    const auto sums = db->query(all, {}, [&](const SQLiteDB::Row& row) {
        // Runs while the outer query still stands on a row. On one shared statement it would reset
        // the outer one and upset its loop. Each inner run sees all 3 rows, so id 1 gives 1 * 100
        // + 3 = 103.
        const auto inner = db->query(all, {}, [](const SQLiteDB::Row& r) { return r.integer(0); });
        return row.integer(0) * 100 + static_cast<qint64>(inner.size());
    });
    EXPECT_EQ(sums, (std::vector<qint64>{103, 203, 303}));
    // The cached statement is free again afterwards.
    EXPECT_EQ(db->scalar(all), 3);
}

TEST_F(SQLiteDBTest, TransactionCommitsTheBodyAndReturnsItsResult) {
    const qint64 made = db->transaction([&] {
        db->run("INSERT INTO t(id) VALUES(1)");
        db->run("INSERT INTO t(id) VALUES(2)");
        // Counts inside the transaction, where the connection sees its own uncommitted rows; the
        // count after the call shows that they were committed.
        return db->scalar("SELECT COUNT(*) FROM t");
    });
    EXPECT_EQ(made, 2);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM t"), 2);
}

TEST_F(SQLiteDBTest, TransactionRollsBackAFailingBody) {
    db->run("INSERT INTO t(id) VALUES(1)");
    // The insert of id 2 succeeds before id 1 fails as a duplicate. Code 19 passes through
    // transaction() to the caller, and the count of 1 shows that id 2 was taken back.
    EXPECT_EQ(failureCode([&] {
                  db->transaction([&] {
                      db->run("INSERT INTO t(id) VALUES(2)");
                      db->run("INSERT INTO t(id) VALUES(1)");  // fails: taken
                  });
              }),
              19);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM t"), 1);
    // Any exception rolls back, and the connection takes a new transaction at once.
    EXPECT_THROW(db->transaction([&] {
        db->run("INSERT INTO t(id) VALUES(3)");
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM t"), 1);
    // This would fail if the earlier transaction were still open. Ids 1 and 4 remain.
    db->transaction([&] { db->run("INSERT INTO t(id) VALUES(4)"); });
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM t"), 2);
}

TEST_F(SQLiteDBTest, BodyFailureIsReportedEvenWhenTheRollbackFails) {
    // The body ends the transaction itself, so the rollback has nothing to roll back and fails.
    try {
        db->transaction([&] {
            db->run("INSERT INTO t(id) VALUES(1)");
            db->exec("ROLLBACK");
            // A code and text made up here, so that the body's failure can be told from the one
            // the rollback causes.
            throw SQLiteDB::Failure(7, QStringLiteral("body"));
        });
        FAIL() << "no failure";
    } catch (const SQLiteDB::Failure& failure) {
        EXPECT_EQ(failure.resultCode(), 7);
        EXPECT_EQ(failure.message(), QStringLiteral("body"));
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM t"), 0);
}

TEST_F(SQLiteDBTest, TransactionObjectRollsBackUnlessCommitted) {
    {
        SQLiteDB::Transaction transaction(*db);
        db->run("INSERT INTO t(id) VALUES(1)");
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM t"), 0);
    {
        SQLiteDB::Transaction transaction(*db);
        db->run("INSERT INTO t(id) VALUES(1)");
        // After a commit the destructor at the end of the block must leave the row in place.
        transaction.commit();
    }
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM t"), 1);
}

TEST_F(SQLiteDBTest, NestedTransactionFails) {
    // The inner failure also leaves the outer body, so the outer transaction rolls back and t
    // stays empty.
    EXPECT_THROW(db->transaction([&] { db->transaction([&] { db->run("INSERT INTO t(id) VALUES(1)"); }); }),
                 SQLiteDB::Failure);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM t"), 0);
}

TEST_F(SQLiteDBTest, WritersOnSeveralThreadsNeverInterleave) {
    constexpr int threads = 4;
    constexpr int each = 25;
    std::atomic<int> failures = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
        // w is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference, which holds because all threads are joined before the test ends.
        workers.emplace_back([&, w] {
            for (int i = 0; i < each; ++i) {
                try {
                    // The threads share one connection, so a transaction must keep the others out
                    // for its whole body, not just for each statement.
                    db->transaction([&] {
                        // Both rows or neither: the second reads what the first wrote.
                        db->run("INSERT INTO t(name, n) VALUES(?, ?)", {QString::number(w), i});
                        // MAX(id) is read before this row is added, so n becomes the id of the row
                        // inserted just above, unless another thread's row has slipped in.
                        db->run("INSERT INTO t(name, n) VALUES(?, (SELECT MAX(id) FROM t))", {QString::number(w)});
                    });
                } catch (...) {
                    // An exception that left a thread's function would end the whole program, so
                    // it is counted here and checked after the join.
                    ++failures;
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM t"), threads * each * 2);
    // Every second row points at the row just before it: no other writer came between.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM t a JOIN t b ON b.id = a.id + 1 WHERE a.id % 2 = 1 AND b.n = a.id"),
              threads * each);
}

}  // namespace
}  // namespace sonark
