#include "index/SQLiteDB.h"

#include "index/MainThreadUses.h"

#include "core/FileNames.h"
#include "foundation/concurrency/MainThreadCheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark {

namespace {

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX.
constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
static_assert(openFlags == 0x10006);
// A statement that meets another connection's lock retries this long before
// it fails with SQLITE_BUSY.
constexpr int busyTimeoutMs = 10000;

std::string describe(int code, const QString& message) {
    return "SQLite " + std::to_string(code) + ": " + message.toStdString();
}

QString errorText(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

std::atomic<bool> mainThreadChecked{false};
thread_local int mainThreadUses = 0;

// Stops the program when the statement runs on the Qt main thread while the
// check is on and no MainThreadUse allows it.
void expectStatementOffMain([[maybe_unused]] const char* sql) {
#ifndef NDEBUG
    if (!mainThreadChecked.load(std::memory_order_relaxed) || mainThreadUses > 0) return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    const std::string what = std::string("the index statement \"") + (sql ? sql : "") + "\"";
    expectOffMainThread(what.c_str());
#endif
}

}  // namespace

void SQLiteDB::checkMainThread(bool on) { mainThreadChecked.store(on); }
bool SQLiteDB::checksMainThread() { return mainThreadChecked.load(); }
SQLiteDB::MainThreadUse::MainThreadUse() { ++mainThreadUses; }
SQLiteDB::MainThreadUse::~MainThreadUse() { --mainThreadUses; }
MainThreadUsesSetAside::MainThreadUsesSetAside() : saved_(mainThreadUses) { mainThreadUses = 0; }
MainThreadUsesSetAside::~MainThreadUsesSetAside() { mainThreadUses = saved_; }

void SQLiteDB::CloseConnection::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
void SQLiteDB::FinalizeStatement::operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }

SQLiteDB::Failure::Failure(int resultCode, QString message)
    : sonark::Failure(describe(resultCode, message), std::to_string(resultCode)),
      resultCode_(resultCode),
      message_(std::move(message)) {}

// MARK: rows

QString SQLiteDB::Row::text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!bytes) return {};
    const int count = sqlite3_column_bytes(statement_, column);
    return QString::fromUtf8(bytes, static_cast<qsizetype>(::strnlen(bytes, static_cast<size_t>(count))));
}

qint64 SQLiteDB::Row::integer(int column) const { return sqlite3_column_int64(statement_, column); }
double SQLiteDB::Row::real(int column) const { return sqlite3_column_double(statement_, column); }
bool SQLiteDB::Row::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
int SQLiteDB::Row::columnCount() const { return sqlite3_column_count(statement_); }

std::optional<QString> SQLiteDB::Row::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::optional<qint64> SQLiteDB::Row::optionalInteger(int column) const {
    if (isNull(column)) return std::nullopt;
    return integer(column);
}

std::optional<double> SQLiteDB::Row::optionalReal(int column) const {
    if (isNull(column)) return std::nullopt;
    return real(column);
}

std::optional<QByteArray> SQLiteDB::Row::blob(int column) const {
    if (isNull(column)) return std::nullopt;
    const void* bytes = sqlite3_column_blob(statement_, column);
    const int count = sqlite3_column_bytes(statement_, column);
    if (!bytes || count <= 0) return QByteArray();
    return QByteArray(static_cast<const char*>(bytes), count);
}

// MARK: statements

SQLiteDB::Statement::Statement(std::unique_lock<std::recursive_mutex> lock, Cached* cached, StatementHandle fresh)
    : lock_(std::move(lock)),
      cached_(cached),
      fresh_(std::move(fresh)),
      statement_(cached ? cached->statement.get() : fresh_.get()) {
    if (cached_) cached_->inUse = true;
}

SQLiteDB::Statement::Statement(Statement&& other) noexcept
    : lock_(std::move(other.lock_)),
      cached_(std::exchange(other.cached_, nullptr)),
      fresh_(std::move(other.fresh_)),
      statement_(std::exchange(other.statement_, nullptr)) {}

SQLiteDB::Statement::~Statement() { release(); }

void SQLiteDB::Statement::release() noexcept {
    if (!statement_) return;
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    if (cached_) cached_->inUse = false;
    fresh_.reset();  // a statement of this use alone is finalized
    statement_ = nullptr;
    cached_ = nullptr;
    // The lock goes with lock_ when the object ends.
}

SQLiteDB::Statement& SQLiteDB::Statement::bind(const SQLArgs& args) {
    int index = 1;
    for (const SQLValue& value : args) {
        int code = SQLITE_OK;
        switch (value.kind()) {
        case SQLValue::Kind::integer: code = sqlite3_bind_int64(statement_, index, value.integer()); break;
        case SQLValue::Kind::real: code = sqlite3_bind_double(statement_, index, value.real()); break;
        case SQLValue::Kind::text: {
            // Length -1: the text ends at its first NUL character.
            const QByteArray utf8 = value.text().toUtf8();
            code = sqlite3_bind_text(statement_, index, utf8.constData(), -1, SQLITE_TRANSIENT);
            break;
        }
        case SQLValue::Kind::blob: {
            const QByteArray& bytes = value.bytes();
            // A non-null pointer even for no bytes: empty bytes are a zero-length blob, not NULL.
            static const char none = 0;
            code = sqlite3_bind_blob64(statement_, index, bytes.isEmpty() ? &none : bytes.constData(),
                                       static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case SQLValue::Kind::null: code = sqlite3_bind_null(statement_, index); break;
        }
        if (code != SQLITE_OK) {
            const QString message = errorText(sqlite3_db_handle(statement_));
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
            throw Failure(code, message);
        }
        ++index;
    }
    return *this;
}

bool SQLiteDB::Statement::step() {
    expectStatementOffMain(sqlite3_sql(statement_));
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    const QString message = errorText(sqlite3_db_handle(statement_));
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    throw Failure(code, message);
}

// MARK: transactions

SQLiteDB::Transaction::Transaction(SQLiteDB& db) : db_(db), lock_(db.lock_) {
    db_.exec("BEGIN IMMEDIATE");  // on failure the lock goes with lock_, and nothing is rolled back
}

SQLiteDB::Transaction::~Transaction() {
    if (done_) return;
    try {
        db_.exec("ROLLBACK");
    } catch (...) {
        // The body's or the commit's failure is the one that counts.
    }
}

void SQLiteDB::Transaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
}

// MARK: the connection

SQLiteDB::SQLiteDB(QString path) : path_(std::move(path)) {}

SQLiteDB::~SQLiteDB() {
    std::lock_guard guard(lock_);
    statements_.clear();
    db_.reset();
}

namespace {

// A connection handle for `name` opened with `flags`; fails with code -1 and
// SQLite's text ("open failed" without a handle).
sqlite3* openHandle(const QByteArray& name, int flags) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(name.constData(), &handle, flags, nullptr) != SQLITE_OK) {
        const QString message = handle ? errorText(handle) : QStringLiteral("open failed");
        if (handle) sqlite3_close_v2(handle);
        throw SQLiteDB::Failure(-1, message);
    }
    return handle;
}

// The library holds the names of the user's files: only its owner may read
// it. A new file is made 0600 before SQLite opens it (its log and shared
// memory files take their modes from it); an existing one of this user is
// tightened to that, with its log files.
void makePrivate(const QByteArray& path) {
    if (path.startsWith(':') || path.isEmpty()) return;  // ":memory:" and temporary databases
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QByteArray name = path + suffix;
        struct stat status {};
        if (::lstat(name.constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
            (status.st_mode & 0077) != 0)
            ::chmod(name.constData(), status.st_mode & 0700);
    }
}

}  // namespace

std::shared_ptr<SQLiteDB> SQLiteDB::open(const QString& path) {
    std::shared_ptr<SQLiteDB> connection(new SQLiteDB(path));
    makePrivate(fileSystemName(path));
    sqlite3* handle = openHandle(fileSystemName(path), openFlags);
    connection->db_.reset(handle);
    sqlite3_busy_timeout(handle, busyTimeoutMs);
    // A failing pragma fails the opening; the connection closes with the object.
    connection->exec("PRAGMA journal_mode=WAL");
    connection->exec("PRAGMA synchronous=NORMAL");
    connection->exec("PRAGMA foreign_keys=ON");
    connection->exec("PRAGMA temp_store=MEMORY");
    return connection;
}

std::shared_ptr<SQLiteDB> SQLiteDB::openUntouched(const QString& path) {
    std::shared_ptr<SQLiteDB> connection(new SQLiteDB(path));
    // The path travels as a file URL, so characters such as '?' and '#' in it
    // stay part of the name.
    connection->db_.reset(openHandle(QUrl::fromLocalFile(path).toEncoded() + "?immutable=1",
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX));
    return connection;
}

std::shared_ptr<SQLiteDB> SQLiteDB::openReadOnly(const QString& path) {
    std::shared_ptr<SQLiteDB> connection(new SQLiteDB(path));
    sqlite3* handle = openHandle(fileSystemName(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX);
    connection->db_.reset(handle);
    sqlite3_busy_timeout(handle, busyTimeoutMs);
    return connection;
}

void SQLiteDB::fail(int code) const { throw Failure(code, errorText(db_.get())); }

void SQLiteDB::exec(std::string_view sql) {
    const std::string text(sql);
    expectStatementOffMain(text.c_str());
    std::lock_guard guard(lock_);
    char* error = nullptr;
    const int code = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &error);
    if (code == SQLITE_OK) return;
    const QString message = error ? QString::fromUtf8(error) : QStringLiteral("exec failed");
    sqlite3_free(error);
    throw Failure(code, message);
}

SQLiteDB::Statement SQLiteDB::prepare(std::string_view sql) {
    std::string text(sql);
    expectStatementOffMain(text.c_str());
    std::unique_lock guard(lock_);
    if (auto it = statements_.find(text); it != statements_.end()) {
        if (!it->second.inUse) return Statement(std::move(guard), &it->second, nullptr);
        // In use further up this thread: this use gets a statement of its own.
        sqlite3_stmt* fresh = nullptr;
        const int code = sqlite3_prepare_v2(db_.get(), text.c_str(), -1, &fresh, nullptr);
        StatementHandle handle(fresh);
        if (code != SQLITE_OK || !fresh) fail(code);
        return Statement(std::move(guard), nullptr, std::move(handle));
    }
    sqlite3_stmt* made = nullptr;
    const int code = sqlite3_prepare_v2(db_.get(), text.c_str(), -1, &made, nullptr);
    StatementHandle handle(made);
    if (code != SQLITE_OK || !made) fail(code);
    Cached& entry = statements_[std::move(text)];
    entry.statement = std::move(handle);
    return Statement(std::move(guard), &entry, nullptr);
}

qint64 SQLiteDB::run(std::string_view sql, const SQLArgs& args) {
    Statement statement = prepare(sql);
    statement.bind(args);
    statement.step();
    return sqlite3_changes64(db_.get());
}

qint64 SQLiteDB::scalar(std::string_view sql, const SQLArgs& args) {
    Statement statement = prepare(sql);
    statement.bind(args);
    qint64 value = 0;
    while (statement.step()) value = statement.row().integer(0);
    return value;
}

}  // namespace sonark
