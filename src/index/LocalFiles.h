#pragma once

#include "core/Rows.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sonark {

// Checks of local files and folders that the library's rows point at. They read
// the file system each time and keep nothing; any thread may call them.

// The extended attribute that marks an online-only Dropbox file: its content is
// not on this computer. Looked up without following a final symbolic link; an
// attribute of any length counts.
inline constexpr const char* dropboxPlaceholderAttribute = "user.com.dropbox.placeholder";
bool hasPlaceholderAttribute(const QString& path);

// A relative path read back from the library that names something inside its
// folder: not empty, not absolute, and without a ".." component. Any other is
// no place on disk.
bool staysInside(const QString& relPath);

// The file path of the first place of the find that can be played from this
// computer now, or none: a place of a local folder source whose file this
// process may read, that is not an online-only placeholder and whose recorded
// size is not 0. A place whose relative path does not stay inside its folder
// is passed over.
std::optional<QString> playableFile(const Clip& clip);

// The folders under which removable drives are mounted.
const QStringList& driveFolders();

// Whether a source's root folder is there to be looked at: it exists, is a
// folder, and is not the empty mount point of an unplugged drive. At or under
// one of the drive folders, the mount table (/proc/self/mountinfo) decides: the
// file system the root lies on must be mounted at or below that drive folder
// (a drive mounted at /mnt itself counts). Only for a present root may files
// missing under it be taken as gone.
bool rootIsPresent(const QString& path, const QStringList& drives = driveFolders());

// The deepest mount point at or above `path`, read from the mount table
// alone (the path itself is never touched, so a hung share cannot hold the
// caller); none when the table cannot be read or `path` is not absolute.
std::optional<QString> mountPointAbove(const QString& path);

// A file name that names one entry of its folder: not empty, not "." or "..",
// without a "/" or a NUL character. Names read back from the library pass this
// check before anything is removed under them.
bool isOnePathComponent(const QString& name);

}  // namespace sonark
