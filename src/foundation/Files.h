#pragma once

// File operations on paths as this program stores them (see core/FileNames.h):
// every path goes to the system through fileSystemName, so a file whose name
// is not UTF-8 is found again. Qt's own file classes encode names as plain
// UTF-8 and would miss such a file, so paths that come from the user's disks
// are opened, copied, removed and resolved here. Any thread.

#include <QFile>
#include <QString>

#include <optional>

namespace sonark::files {

// Opens `file` on `path` (a read-only or read-write open of an existing file;
// with WriteOnly and no ReadOnly, the file is created or truncated). False
// with errno set when the system refuses.
bool open(QFile& file, const QString& path, QIODevice::OpenMode mode);
// Copies the bytes of `from` into a new file `to` through a temporary file
// beside it, renamed at the end: a failure leaves no `to` behind.
bool copy(const QString& from, const QString& to);
bool remove(const QString& path);
bool exists(const QString& path);
// The path with every link and "." or ".." resolved; none when it does not exist.
std::optional<QString> canonical(const QString& path);
// Makes the folder (and its parents) with only its owner allowed in, and
// tightens an existing one of ours to that; a link or another user's folder
// is left as it is.
void makePrivateFolder(const QString& path);

}  // namespace sonark::files
