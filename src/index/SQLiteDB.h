#pragma once

#include "core/Failure.h"
#include "index/SQLValue.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sonark {

// The program's connection to one SQLite database file.
//
// One connection serves the main thread and background tasks alike: a
// recursive lock is held around every statement and around a whole
// transaction, so statements of two writers never interleave, and the thread
// that holds it may run further statements (a row reader, a transaction body).
//
// Every SQL text is fixed by its caller; values are always bound, never spliced
// into the text. Prepared statements are cached under their exact text for the
// life of the connection. Shared by reference (std::shared_ptr), never copied;
// when the last owner lets go, every statement is finalized and the file closed.
class SQLiteDB {
    struct Cached;

public:
    // Closers of SQLite's handles (defined where sqlite3.h is included).
    struct CloseConnection {
        void operator()(sqlite3* db) const noexcept;
    };
    struct FinalizeStatement {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };
    using StatementHandle = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

    // Every failure of the connection: SQLite's result code (or -1 when the file
    // could not be opened) and its message. Shown as "SQLite <code>: <message>".
    class Failure : public sonark::Failure {
    public:
        Failure(int resultCode, QString message);
        int resultCode() const noexcept { return resultCode_; }
        const QString& message() const noexcept { return message_; }

    private:
        int resultCode_;
        QString message_;
    };

    // The current row of a statement, read by 0-based column index:
    //  - text: UTF-8 up to a first NUL, ill-formed sequences as U+FFFD, NULL as "";
    //  - integer / real / boolean: NULL as 0 (a boolean is true when not 0);
    //  - optional...: absent when the column is NULL;
    //  - blob: absent when NULL, empty bytes for a zero-length blob.
    class Row {
    public:
        QString text(int column) const;
        qint64 integer(int column) const;
        double real(int column) const;
        bool boolean(int column) const { return integer(column) != 0; }
        bool isNull(int column) const;
        std::optional<QString> optionalText(int column) const;
        std::optional<qint64> optionalInteger(int column) const;
        std::optional<double> optionalReal(int column) const;
        std::optional<QByteArray> blob(int column) const;
        int columnCount() const;

    private:
        friend class SQLiteDB;
        explicit Row(sqlite3_stmt* statement) : statement_(statement) {}
        sqlite3_stmt* statement_;
    };

    // A prepared statement in use. It holds the connection's lock for as long as
    // it lives, and on its end resets the statement and clears its bindings, so
    // the cached statement is ready for the next user. When the cached statement
    // of a text is already in use further up the same thread (a row reader that
    // runs the same query again), a fresh one is prepared for this use and
    // finalized afterwards: a statement that is being stepped is never reset
    // underneath its reader. Must not outlive its connection.
    class Statement {
    public:
        Statement(Statement&& other) noexcept;
        Statement& operator=(Statement&&) = delete;
        ~Statement();

        // Binds the arguments to parameters 1, 2, 3 ...; the first argument that
        // SQLite refuses fails the binding, later ones are not bound.
        Statement& bind(const SQLArgs& args);
        // Steps once: true when a row is ready, false when the statement is done.
        // Any other outcome fails; the statement is then reset and usable again.
        bool step();
        Row row() const { return Row(statement_); }

    private:
        friend class SQLiteDB;
        Statement(std::unique_lock<std::recursive_mutex> lock, Cached* cached, StatementHandle fresh);
        void release() noexcept;

        std::unique_lock<std::recursive_mutex> lock_;
        Cached* cached_;         // the cache's entry in use, or none
        StatementHandle fresh_;  // a statement of this use alone, or none
        sqlite3_stmt* statement_;
    };

    // An immediate transaction: "BEGIN IMMEDIATE" on construction, with the
    // connection's lock held until it ends; "COMMIT" on commit(); "ROLLBACK"
    // (whose own failure is ignored) when it ends without a successful commit,
    // for instance when an exception leaves the body. Transactions never nest.
    class Transaction {
    public:
        explicit Transaction(SQLiteDB& db);
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        ~Transaction();
        void commit();

    private:
        SQLiteDB& db_;
        std::unique_lock<std::recursive_mutex> lock_;
        bool done_ = false;
    };

    // Opens or creates the file: read-write, create, full mutex; busy timeout
    // 10 s; WAL journal, synchronous NORMAL, foreign keys on, temporary store in
    // memory. Fails with code -1 and SQLite's text ("open failed" without a
    // handle) when the file cannot be opened, or with a pragma's failure.
    static std::shared_ptr<SQLiteDB> open(const QString& path);

    // Opens an existing file only to read it as it lies on disk: read-only and
    // immutable (no locks, no journal or shared-memory files, no pragmas), so
    // the file keeps every byte. Changes still in a write-ahead log are not
    // seen. Fails like open().
    static std::shared_ptr<SQLiteDB> openUntouched(const QString& path);

    // Opens an existing file to read it as the program that writes it sees it
    // (changes in its write-ahead log included): read-only, busy timeout as
    // open(), no pragmas. Fails like open(), also when the file is missing.
    static std::shared_ptr<SQLiteDB> openReadOnly(const QString& path);

    ~SQLiteDB();
    SQLiteDB(const SQLiteDB&) = delete;
    SQLiteDB& operator=(const SQLiteDB&) = delete;

    const QString& path() const { return path_; }

    // The main thread only posts work and receives results: a statement run
    // there waits on the connection while a scan writes. Turned on by a
    // process that keeps that rule (the app model's program and its tests),
    // every statement prepared, stepped or executed on the Qt main thread
    // stops the program with the statement's text, unless the thread holds a
    // MainThreadUse. Debug and test builds only; release builds check nothing.
    static void checkMainThread(bool on);
    static bool checksMainThread();
    // Allows statements on the main thread while it lives (this thread only):
    // a test's own set-up rows, a headless command's printout after the model
    // settled.
    class MainThreadUse {
    public:
        MainThreadUse();
        ~MainThreadUse();
        MainThreadUse(const MainThreadUse&) = delete;
        MainThreadUse& operator=(const MainThreadUse&) = delete;
    };

    // Runs a text of one or more statements without arguments or rows. SQLite
    // stops at the first failing statement; those before it stay done.
    void exec(std::string_view sql);

    // Runs one statement once; returns the rows changed by the last insert,
    // update or delete on this connection. Rows a query yields are not read.
    qint64 run(std::string_view sql, const SQLArgs& args = {});

    // Runs one query; the integer in column 0 of its last row, 0 without rows.
    qint64 scalar(std::string_view sql, const SQLArgs& args = {});

    // Runs one query and returns what the reader makes of each row, in order.
    template <class Reader>
    auto query(std::string_view sql, const SQLArgs& args, Reader&& reader)
        -> std::vector<std::invoke_result_t<Reader&, const Row&>> {
        std::vector<std::invoke_result_t<Reader&, const Row&>> rows;
        Statement statement = prepare(sql);
        statement.bind(args);
        while (statement.step()) rows.push_back(reader(statement.row()));
        return rows;
    }

    // The statement for a text, from the cache or newly prepared, holding the
    // lock. A text without a statement in it (empty, only a comment) fails with
    // code 0.
    Statement prepare(std::string_view sql);

    // Runs the body as one immediate transaction and returns its result. A body
    // or commit that fails is rolled back and its failure passed on.
    template <class Body>
    auto transaction(Body&& body) -> std::invoke_result_t<Body&> {
        Transaction transaction(*this);
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            body();
            transaction.commit();
        } else {
            auto result = body();
            transaction.commit();
            return result;
        }
    }

private:
    struct Cached {
        StatementHandle statement;
        bool inUse = false;
    };

    explicit SQLiteDB(QString path);
    [[noreturn]] void fail(int code) const;

    // Declared in this order so that the statements are finalized before the
    // connection closes.
    std::unique_ptr<sqlite3, CloseConnection> db_;
    // Guards the connection, the statement cache (statements_ and each entry's
    // inUse) and every statement while it runs: a Statement holds it for its
    // life, a Transaction from BEGIN to its end. Recursive, so the statements of
    // a transaction's body take it again on the same thread. It is the index's
    // innermost lock: callers may hold locks of their own when they call in, but
    // while it is held only leaf locks are taken (the journal's, and the
    // corrections store's placeholder lock, see IndexCorrections.h), none of
    // which reaches back into the index; it is never held across a wait.
    std::recursive_mutex lock_;
    std::unordered_map<std::string, Cached> statements_;  // nodes never move
    QString path_;
};

}  // namespace sonark
