#pragma once

#include <QString>

#include <optional>

namespace sonark {

// The quick content key of a local file: its size in decimal, "-", and 32
// lower-case hex digits, the first 16 bytes of a SHA-256 digest over the size
// (unsigned 64-bit, little-endian), the first min(size, 1 MiB) bytes and, for a
// file above 1 MiB, the bytes from max(1 MiB, size - 1 MiB) to the end. Two files
// with the same bytes get the same key while at most 2 MiB of each is read.
//
// None when the path is not a regular file (a final symbolic link is not
// followed), is empty, is an online-only placeholder, cannot be opened, or a read
// comes back short. Reads the file system only; any thread may call it.
std::optional<QString> quickKeyOfFile(const QString& path);

}  // namespace sonark
