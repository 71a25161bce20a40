#pragma once

// File names as Linux keeps them: any bytes but "/" and NUL, most of them
// UTF-8, some not (copied from old drives, cameras, other systems). A name
// that is not valid UTF-8 must still be stored, listed and opened again, so
// names are carried in QString with a reversible escape: each byte that is
// not part of a valid UTF-8 character becomes one character of a private-use
// range (U+F780 + byte - 0x80), and a valid character that falls in that
// range is escaped byte by byte too, so decoding and encoding again gives the
// same bytes for every name. Valid UTF-8 names decode exactly as
// QString::fromUtf8 would. Pure; any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace sonark {

// The bytes to hand to the system for a path or name.
QByteArray fileSystemName(QStringView path);
// A path or name as the system gave it, escaped where it is not UTF-8.
QString fromFileSystemName(QByteArrayView bytes);
// Whether a decoded name holds escaped bytes.
bool hasEscapedBytes(QStringView path);
// A decoded name for people: every escaped byte shown as U+FFFD.
QString shownFileName(const QString& path);

}  // namespace sonark
