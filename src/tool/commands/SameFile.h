#pragma once

#include "core/FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

namespace sonark::tool {

// Whether two paths name one file: the same path once cleaned, or another
// name (a link, a hard link) of the same file. Commands that write an output
// refuse one that would write over their input.
inline bool sameFile(const QString& a, const QString& b) {
    if (QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath()))
        return true;
    struct stat sa {}, sb {};
    return ::stat(fileSystemName(a).constData(), &sa) == 0 && ::stat(fileSystemName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace sonark::tool
