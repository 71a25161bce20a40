#pragma once

#include "core/Failure.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace sonark {
class SQLiteDB;
}

// Keeps the library from being lost to an upgrade or a damaged file: safety
// copies of the index next to it before another schema or build changes it, a
// restore that sets the files in use aside (never deletes them), and the
// SQLite result codes that mean an unwritable or damaged index.
namespace sonark::IndexSafety {

// The present moment in seconds since 1970 (UTC). Injected so tests decide "now".
using Clock = std::function<double()>;
double systemNow();

// Free bytes for the program's use on the volume of a folder; absent when the
// volume does not say.
using FreeSpace = std::function<std::optional<qint64>(const QString& folder)>;
std::optional<qint64> volumeFreeSpace(const QString& folder);

// Moves a file or folder within one volume; fails with FileFailure.
using Mover = std::function<void(const QString& from, const QString& to)>;
void renameFile(const QString& from, const QString& to);

// Where the vendor's support is written to.
inline constexpr const char* supportAddress = "support@morvarecords.com";

// One safety copy: "index-backup-schema<schema>-build<build>-<unix seconds>.sqlite"
// in the index's folder. made and schema come from the name.
struct Backup {
    QString url;
    double made = 0;
    std::optional<qint64> schema;
    bool operator==(const Backup&) const = default;
};

// The library file was last written by a program of a newer schema.
class NewerSchema : public Failure {
public:
    NewerSchema(qint64 onDisk, qint64 app);
    qint64 onDisk() const { return onDisk_; }
    qint64 app() const { return app_; }

private:
    qint64 onDisk_;
    qint64 app_;
};
QString newerSchemaText(qint64 onDisk, qint64 app);

// A restore asked for within a minute of the last one.
class TooSoon : public Failure {
public:
    TooSoon();
};

// A failed file-system step of a restore, with the system's reason.
class FileFailure : public Failure {
public:
    FileFailure(const QString& what, const QString& path, const QString& reason);
};

// Codes after which the index counts as unwritable: busy, locked, read-only,
// I/O error, corrupt, full, cannot open, not a database, and -1 (not opened).
inline constexpr std::array<int, 9> cannotWriteCodes{5, 6, 8, 10, 11, 13, 14, 26, -1};
// Codes that mean a damaged or unreadable file: corrupt, cannot open, not a database.
inline constexpr std::array<int, 3> damageCodes{11, 14, 26};
// True for -1 and for a code whose primary part (low 8 bits) is in cannotWriteCodes.
bool cannotWrite(int code);

// The process-wide callback told when a safety copy starts (true) and ends
// (false). Set once by the app model; called on the task that opens the index.
void setCopyHook(std::function<void(bool)> hook);

struct BackUpOptions {
    Clock clock;          // default: systemNow
    FreeSpace freeSpace;  // default: volumeFreeSpace
};

// Makes a safety copy of the open index (VACUUM INTO) next to it; schema and
// build are what the file recorded before this program opened it. Skips when
// the volume has less than twice the index's size free ("index.backupSkipped"),
// reports a failed copy ("index.backupFailed") and removes what it left. Only
// after a copy succeeded are older copies pruned, to the three newest. Returns
// the new copy's location, or absent. Never fails.
std::optional<QString> backUp(SQLiteDB& db, const QString& index, qint64 schema, const QString& build,
                              const BackUpOptions& options = {});

// The safety copies in a folder, newest first (copies of one second keep the
// listing's order). Names that do not parse are left out. Never fails.
std::vector<Backup> backups(const QString& folder);

// Reads a copy's name: the last "-" piece is the time it was made, a first
// piece "schema<n>" the schema. Absent when the name is not a copy's.
std::optional<Backup> parseBackupName(const QString& name, const QString& folder);

// Bytes of the index file plus its "-wal" file; a missing file counts 0.
qint64 indexBytes(const QString& index);

struct RestoreOptions {
    Clock clock;  // default: systemNow
    Mover move;   // default: renameFile
};

// Puts a safety copy in place of the index. The index and its "-wal" and "-shm"
// files move into a new folder "index-set-aside-<unix seconds>" beside it; if a
// step fails, everything moved is put back. Returns the set-aside folder. Fails
// with TooSoon within 60 s of the last restore, or with FileFailure. No
// connection may be open on the index meanwhile.
QString restore(const Backup& backup, const QString& index, const RestoreOptions& options = {});

// What the file recorded: its "schema" as a number, and its "openedByBuild".
// Absent without a meta table, without the key, or on any failure.
std::optional<qint64> schemaOnDisk(SQLiteDB& db);
std::optional<QString> buildOnDisk(SQLiteDB& db);

// A decimal integer with an optional "+" or "-" and nothing else, that fits in
// 64 bits; absent otherwise.
std::optional<qint64> decimalInteger(const QString& text);

}  // namespace sonark::IndexSafety
