/*
 * Copies the open index into a dated file beside it, and swaps such a file back in for the index.
 * The folder itself is the record: backUp writes time and schema into the file name, backups()
 * reads them back to list and prune the copies, and restore learns from the names of the set-aside
 * folders when it last ran. backUp needs an open connection, while restore needs every connection
 * closed because it renames the files under them. The one state shared within the process is the
 * copy hook, guarded by a mutex.
 */
#include "index/IndexSafety.h"

#include "core/FileNames.h"
#include "foundation/AppPaths.h"
#include "foundation/Journal.h"
#include "index/IndexFailures.h"
#include "index/SQLiteDB.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace sonark::IndexSafety {

namespace {

// These texts are a format on disk: with another prefix or suffix, backups() no longer finds the
// copies already made, and restore no longer sees its earlier set-aside folders.
const QString backupPrefix = QStringLiteral("index-backup-");
const QString backupSuffix = QStringLiteral(".sqlite");
const QString setAsidePrefix = QStringLiteral("index-set-aside-");
// Restores closer together than this cannot help: the copy just put back is
// the newest good state there is.
constexpr double restoreSpacing = 60;
// A safety copy is kept after a new one only among this many newest.
constexpr std::size_t copiesKept = 3;

struct HookBox {
    std::mutex lock;
    std::function<void(bool)> hook;
};

HookBox& hookBox() {
    static HookBox* box = new HookBox;  // never freed: may be called late in the process
    return *box;
}

// The hook is copied under the lock and called after its release, so a slow hook holds up nobody,
// and one that calls setCopyHook does not deadlock.
void callHook(bool making) {
    std::function<void(bool)> hook;
    {
        HookBox& box = hookBox();
        std::lock_guard guard(box.lock);
        hook = box.hook;
    }
    if (hook) hook(making);
}

// Whole seconds of a Unix time, the fraction cut off.
qint64 wholeSeconds(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    // The clamp keeps the cast defined: 9.0e18 lies just below the largest 64-bit value, about
    // 9.22e18. 1700.9 gives 1700 and -1.5 gives -1.
    return static_cast<qint64>(std::trunc(std::clamp(seconds, -9.0e18, 9.0e18)));
}

// A floating-point number, all of the text (an optional leading "+" allowed).
std::optional<double> floatingPoint(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    if (text.size() != bytes.size() || bytes.isEmpty()) return std::nullopt;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // std::from_chars accepts no leading plus, so it is stepped over here. A second sign after it
    // is refused, or "+-5" would pass as -5.
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-' || *begin == '+') return std::nullopt;
    }
    double value = 0;
    const auto r = std::from_chars(begin, end, value);
    // A number followed by anything else is refused: "12x" parses as 12 but stops before the end.
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return value;
}

// lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
// existing.
bool existsNoFollow(const QString& path) {
    struct stat st {};
    return ::lstat(fileSystemName(path).constData(), &st) == 0;
}

// Hidden entries and broken links are listed too, so an empty result means that rmdir can succeed.
QStringList listing(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

QString folderOf(const QString& index) { return QFileInfo(index).absolutePath(); }


}  // namespace

double systemNow() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

std::optional<qint64> volumeFreeSpace(const QString& folder) {
    struct statvfs st {};
    if (::statvfs(fileSystemName(folder).constData(), &st) != 0) return std::nullopt;
    const auto limit = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    // Divides instead of multiplying, so the test itself cannot overflow; a product too large for
    // qint64 is reported as the largest qint64.
    if (st.f_frsize != 0 && st.f_bavail > limit / st.f_frsize) return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(st.f_bavail * st.f_frsize);
}

void renameFile(const QString& from, const QString& to) {
    // rename replaces an existing target in one step and fails across volumes, so both paths have
    // to lie on the same one.
    if (::rename(fileSystemName(from).constData(), fileSystemName(to).constData()) != 0)
        throw FileFailure(QStringLiteral("move"), from, QString::fromLocal8Bit(std::strerror(errno)));
}

QString newerSchemaText(qint64 onDisk, qint64 app) {
    return QStringLiteral("This library was last opened by a newer Sonark (index version ") + QString::number(onDisk) +
           QStringLiteral("; this Sonark reads up to ") + QString::number(app) + QStringLiteral("). ") +
           QStringLiteral("Open the newer Sonark, or go back to the copy made before it.");
}

NewerSchema::NewerSchema(qint64 onDisk, qint64 app)
    : Failure(newerSchemaText(onDisk, app).toStdString(), "index.newerSchema"), onDisk_(onDisk), app_(app) {}

TooSoon::TooSoon()
    : Failure((QStringLiteral("The copy was put back less than a minute ago. If the library still won\u2019t open, a copy "
                              "from before won\u2019t mend it: quit Sonark and write to ") +
               QString::fromLatin1(supportAddress) + u'.')
                  .toStdString(),
              "index.restoreTooSoon") {}

FileFailure::FileFailure(const QString& what, const QString& path, const QString& reason)
    : Failure((QStringLiteral("Could not ") + what + u' ' + path + QStringLiteral(": ") + reason).toStdString(),
              "index.fileFailed") {}

bool cannotWrite(int code) {
    // Tested before the mask, because -1 & 0xff is 255 and no longer looks like -1.
    if (code == -1) return true;
    // Extended SQLite codes carry the primary code in the low byte: 266 & 0xff is 10, an I/O
    // error.
    const int primary = code & 0xff;
    return std::find(cannotWriteCodes.begin(), cannotWriteCodes.end(), primary) != cannotWriteCodes.end();
}

void setCopyHook(std::function<void(bool)> hook) {
    HookBox& box = hookBox();
    std::lock_guard guard(box.lock);
    box.hook = std::move(hook);
}

qint64 indexBytes(const QString& index) {
    qint64 total = 0;
    // Committed changes can still sit in the "-wal" file, so the main file alone may understate
    // the size.
    for (const QString& path : {index, index + QStringLiteral("-wal")}) {
        const QFileInfo info(path);
        if (info.exists()) total += std::max<qint64>(info.size(), 0);
    }
    return total;
}

// "index-backup-schema7-build12-1700000000.sqlite" leaves the pieces "schema7", "build12" and
// "1700000000", giving schema 7 and made 1700000000. Only the first and last pieces are read, so
// dashes inside the build text do no harm. A first piece without a valid number leaves schema
// absent, but a last piece that is no number rejects the name.
std::optional<Backup> parseBackupName(const QString& name, const QString& folder) {
    if (name.size() < backupPrefix.size() + backupSuffix.size()) return std::nullopt;
    const QString rest = name.mid(backupPrefix.size(), name.size() - backupPrefix.size() - backupSuffix.size());
    const QStringList pieces = rest.split(u'-', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return std::nullopt;
    const std::optional<double> made = floatingPoint(pieces.last());
    if (!made) return std::nullopt;
    Backup backup;
    backup.made = *made;
    if (pieces.first().startsWith(QStringLiteral("schema"))) backup.schema = decimalInteger(pieces.first().mid(6));
    backup.url = QDir(folder).filePath(name);
    return backup;
}

std::vector<Backup> backups(const QString& folder) {
    std::vector<Backup> found;
    for (const QString& name : listing(folder)) {
        if (!name.startsWith(backupPrefix) || !name.endsWith(backupSuffix)) continue;
        if (auto backup = parseBackupName(name, folder)) found.push_back(std::move(*backup));
    }
    std::stable_sort(found.begin(), found.end(), [](const Backup& a, const Backup& b) { return a.made > b.made; });
    return found;
}

std::optional<QString> backUp(SQLiteDB& db, const QString& index, qint64 schema, const QString& build,
                              const BackUpOptions& options) {
    const Clock clock = options.clock ? options.clock : Clock(systemNow);
    const FreeSpace freeSpace = options.freeSpace ? options.freeSpace : FreeSpace(volumeFreeSpace);
    const QString folder = folderOf(index);
    // The build text comes from the file: it must not be able to move the copy elsewhere.
    const QString name = backupPrefix + QStringLiteral("schema") + QString::number(schema) + QStringLiteral("-build") +
                         AppPaths::safeName(build) + u'-' + QString::number(wholeSeconds(clock())) + backupSuffix;
    const QString copy = QDir(folder).filePath(name);

    const qint64 measured = indexBytes(index);
    const qint64 mb = measured / 1000000;
    // With an index of 100 bytes, 199 free halves to 99 and skips, while 200 halves to 100 and
    // goes on. An unknown or zero figure does not skip; the copy is then simply tried.
    if (const std::optional<qint64> available = freeSpace(folder);
        available && *available > 0 && *available / 2 < measured) {  // less than twice the size, without overflow
        journal(QStringLiteral("index.backupSkipped"), {{QStringLiteral("why"), QStringLiteral("space")},
                                                         {QStringLiteral("mb"), mb}});
        return std::nullopt;
    }

    const auto started = std::chrono::steady_clock::now();
    // Told only after the space check, so a skipped copy never reports a start.
    callHook(true);
    std::optional<QString> result;
    // A copy of the same name made earlier (two openings in one second) is not ours to remove.
    const bool existedBefore = existsNoFollow(copy);
    try {
        // The copy is made 0600 (empty, which VACUUM INTO accepts) before it is
        // filled; its path is bound as the file system's own bytes.
        if (!existedBefore) {
            // O_EXCL makes the open fail if the name has appeared since the check above, instead
            // of opening a file made by someone else.
            const int fd = ::open(fileSystemName(copy).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) ::close(fd);
        }
        // Reads through the connection, so committed changes still in the "-wal" file are
        // included. VACUUM cannot run inside a transaction, so the caller must have none open. A
        // target that already has content is refused, which leaves an earlier copy of the same
        // second as it was.
        db.run("VACUUM INTO CAST(? AS TEXT)", {SQLValue::blob(fileSystemName(copy))});
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        journal(QStringLiteral("index.backup"), {{QStringLiteral("schema"), schema},
                                                  {QStringLiteral("mb"), mb},
                                                  {QStringLiteral("ms"), static_cast<qint64>(ms.count())}});
        result = copy;
        // Older copies go only now that the new one exists: a failed copy costs none.
        // The copy just made always stays, even when copies with later times in
        // their names (a clock set back) would otherwise push it out.
        std::size_t kept = 1;
        // The list comes newest first and the new copy already counts as one, so the two newest
        // others stay. With four others, the two oldest are removed.
        for (const Backup& other : backups(folder)) {
            if (other.url == copy) continue;
            if (kept < copiesKept)
                ++kept;
            else
                QFile::remove(other.url);
        }
    } catch (const std::exception& e) {
        // A failure that did not come from SQLite is journalled with code -1.
        const auto* failure = dynamic_cast<const SQLiteDB::Failure*>(&e);
        journal(QStringLiteral("index.backupFailed"), {{QStringLiteral("code"), failure ? failure->resultCode() : -1}});
        if (!existedBefore) QFile::remove(copy);
    }
    // Reached after success and after a caught failure alike, so a listener that was told of the
    // start also hears of the end.
    callHook(false);
    return result;
}

// The slow and likeliest step to fail, copying the backup, comes first under a temporary name,
// while the index is still untouched. After that only renames remain, and those can be undone.
QString restore(const Backup& backup, const QString& index, const RestoreOptions& options) {
    const Clock clock = options.clock ? options.clock : Clock(systemNow);
    const Mover move = options.move ? options.move : Mover(renameFile);
    const QString folder = folderOf(index);

    const double now = clock();
    std::optional<double> latest;
    for (const QString& name : listing(folder)) {
        if (!name.startsWith(setAsidePrefix)) continue;
        if (const auto at = floatingPoint(name.mid(setAsidePrefix.size())); at && (!latest || *at > *latest)) latest = at;
    }
    // With a set-aside folder named for second 1000, a restore at 1059.5 is refused and one at
    // 1060 goes ahead.
    if (latest && now - *latest < restoreSpacing) throw TooSoon();

    const QString restoring = index + QStringLiteral(".restoring");
    // QFile::copy does not overwrite, so a leftover from an interrupted restore would make every
    // later one fail.
    QFile::remove(restoring);
    if (!QFile::copy(backup.url, restoring)) {
        QFile source(backup.url);
        const QString reason = source.exists() ? QStringLiteral("the copy could not be written")
                                               : QStringLiteral("the copy is gone");
        QFile::remove(restoring);
        throw FileFailure(QStringLiteral("copy"), backup.url, reason);
    }

    const QString setAside = QDir(folder).filePath(setAsidePrefix + QString::number(wholeSeconds(now)));
    std::vector<std::pair<QString, QString>> moved;  // from, to
    try {
        if (!QDir().mkpath(setAside))
            throw FileFailure(QStringLiteral("create"), setAside, QStringLiteral("the folder could not be made"));
        // All three files must leave together: an old "-wal" left beside the restored file could
        // be taken for its own and damage it.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            const QString from = index + suffix;
            // "-wal" and "-shm" are normally gone after a clean close, so a missing file is no
            // error.
            if (!existsNoFollow(from)) continue;
            const QString to = QDir(setAside).filePath(QFileInfo(from).fileName());
            move(from, to);
            // Noted only after the move succeeded, so the way back touches just the files that
            // really moved.
            moved.emplace_back(from, to);
        }
        // The restored file takes the index's name last, once the old files are out of the way.
        move(restoring, index);
    } catch (...) {
        // Undone in reverse order, and one file that will not go back does not stop the others.
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            try {
                move(it->second, it->first);
            } catch (...) {
                // Left in the set-aside folder, where the user can still find it.
            }
        }
        QFile::remove(restoring);
        // The empty folder has to go, because its name would make the next attempt fail with
        // TooSoon although nothing was restored. A folder that still holds a file stays.
        if (QDir(setAside).exists() && listing(setAside).isEmpty()) QDir(folder).rmdir(QFileInfo(setAside).fileName());
        journal(QStringLiteral("index.restoreFailed"), {{QStringLiteral("moved"), static_cast<qint64>(moved.size())}});
        throw;
    }
    journal(QStringLiteral("index.restored"),
            {{QStringLiteral("schema"), backup.schema.value_or(-1)},
             {QStringLiteral("hoursOld"), wholeSeconds((now - backup.made) / 3600)}});
    return setAside;
}

std::optional<qint64> schemaOnDisk(SQLiteDB& db) {
    try {
        // Asking sqlite_master first lets a brand-new, empty file give absent without raising an
        // error for the missing table.
        if (db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='meta'") != 1) return std::nullopt;
        const auto rows = db.query("SELECT value FROM meta WHERE key='schema'", {},
                                   [](const SQLiteDB::Row& row) { return row.text(0); });
        if (rows.empty()) return std::nullopt;
        return decimalInteger(rows.front());
    } catch (const std::exception& e) {
        detail::noteTolerated("schemaOnDisk", e);
        return std::nullopt;
    }
}

std::optional<QString> buildOnDisk(SQLiteDB& db) {
    try {
        if (db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='meta'") != 1) return std::nullopt;
        const auto rows = db.query("SELECT value FROM meta WHERE key=?", {QStringLiteral("openedByBuild")},
                                   [](const SQLiteDB::Row& row) { return row.text(0); });
        if (rows.empty()) return std::nullopt;
        return rows.front();
    } catch (const std::exception& e) {
        detail::noteTolerated("buildOnDisk", e);
        return std::nullopt;
    }
}

// Used for text from file names and from the meta table, so it is strict: "7a", "+-7", a lone "-"
// and empty text are all absent.
std::optional<qint64> decimalInteger(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    if (text.size() != bytes.size()) return std::nullopt;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && *begin == '-') return std::nullopt;
    }
    const char* digits = begin != end && *begin == '-' ? begin + 1 : begin;
    if (digits == end || !std::all_of(digits, end, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    qint64 value = 0;
    const auto r = std::from_chars(begin, end, value);
    // Digits alone do not ensure a fit: 9223372036854775808 is one above the largest 64-bit value
    // and gives absent.
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return value;
}

}  // namespace sonark::IndexSafety
