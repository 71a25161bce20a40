#pragma once

// Unpacks a downloaded package (a tar archive, xz-compressed) into a folder
// of ours, checking each member before anything of it is written: only
// regular files, folders and symbolic links that stay inside; no "..", no
// absolute name, no device, FIFO or socket, no hard link, nothing setuid or
// setgid, no member written twice or through a link. Owners and times in the
// archive are ignored. Everything is written relative to the open folder,
// never following a link, so nothing lands outside it.

#include <QString>

namespace sonark::PackageUnpacker {

enum class Outcome {
    unpacked,
    refused,  // unreadable, or a member that is not allowed
    noRoom,   // writing failed (a full disk among the causes)
};

// Unpacks `package` into the folder open as `folderFd`. On any outcome but
// `unpacked` the folder may hold part of the package: the caller removes it.
Outcome unpack(const QString& package, int folderFd);

}  // namespace sonark::PackageUnpacker
