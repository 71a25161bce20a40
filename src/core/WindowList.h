#pragma once

#include <QByteArray>
#include <QList>

namespace sonark {

// The window list of a find or moment (its `window_list` blob): one unsigned
// 16-bit little-endian window index per heard window, in the matcher's order,
// with no header and no count.

// Each index clamped to 0…65,535; an empty list gives empty bytes.
QByteArray encodeWindowList(const QList<qint64>& indices);
// floor(size / 2) indices; a trailing odd byte is ignored. Never fails.
QList<qint64> decodeWindowList(const QByteArray& bytes);

}  // namespace sonark
