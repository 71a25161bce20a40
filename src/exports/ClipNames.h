#pragma once

// The names of clip files and the only two ways an export puts a file in a
// folder. Names are cut to what one Linux path component holds; writers
// never replace anything already there: a taken name steps on to " 2", " 3"
// … the way uniqueURL counts, but the step happens in the same system call
// that creates the name, so two writers at once never share one.

#include "core/Rows.h"

#include <QString>

#include <functional>
#include <optional>

namespace sonark {

namespace ClipExporter {

// The most UTF-8 bytes a Linux file name may take.
inline constexpr qsizetype nameBytesLimit = 255;

// "<artist - title> - <filming day> - <video stem>", each part made safe.
// Long names are cut, at whole characters, to leave room for a " NNNN" step
// and a short extension within nameBytesLimit: the title part first, then the
// stem; the day always stays.
QString clipBaseName(const Clip& find, const QString& title);
// The base name and "." with the extension in lower case; no dot when the
// extension is empty. The cut leaves room for this extension.
QString clipFileName(const Clip& find, const QString& title, const QString& extension);

// The name with " n" put before its last extension (n ≥ 2), as uniqueURL counts.
QString numberedName(const QString& name, qint64 n);

enum class Claim { file, folder };

// Creates `name` in `folder`, a new empty file (0644, never through a link)
// or a new folder, stepping to " 2", " 3" … while the name is taken. The path
// created; none with errno set when the system refuses for another reason.
std::optional<QString> claimName(const QString& folder, const QString& name, Claim kind = Claim::file);

// Moves `file` into `folder` as `name`, stepping past taken names; nothing
// there is ever replaced. Across file systems the bytes go to a claimed
// "<name>.part" in the folder first, which then takes the name, and `file`
// is removed. The path placed; none with errno set on failure, `file` kept.
std::optional<QString> placeFile(const QString& file, const QString& folder, const QString& name);

// Whole copies: a file copied, never moved, into a folder
// How the bytes of one open file reach another (`to` is open, empty and
// writable); true when all were written, else false with errno set.
using ByteCopier = std::function<bool(int from, int to)>;
// Clones the bytes (FICLONE) where the file system shares them, else copies
// them in the kernel (copy_file_range), else through a buffer.
bool cloneOrCopyBytes(int from, int to);
// Copies `file` into `folder` as `name`, stepping past taken names and never
// replacing anything: the bytes go to a claimed hidden ".<name>.part" in the
// folder, which then takes the name, so a copy that fails half-way leaves
// nothing that looks complete. The path placed; none with errno set.
std::optional<QString> placeCopy(const QString& file, const QString& folder, const QString& name,
                                 const ByteCopier& copier = cloneOrCopyBytes);

// A file's extension as its name writes it; none when the name's only dot
// leads it. The folders of a path are left aside.
QString fileExtension(const QString& path);

// The system's sentence for an errno value, for a failure's text.
QString systemText(int error);

}  // namespace ClipExporter

}  // namespace sonark
