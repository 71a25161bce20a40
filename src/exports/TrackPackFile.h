#pragma once

// Saving a track pack (core/TrackPack.h) to disk for sending to the phone.

#include "core/TrackPack.h"

#include <QList>
#include <QString>

namespace sonark::TrackPackFile {

// "Sonark for Mac 0.1.0 (123)": the program's version and build number; a
// part the build does not know is written as "?".
QString fromLine();

// Builds the pack of the tracks (created at `createdAt`, seconds since 1970,
// from fromLine(), engine 4) and writes it as the only file of `folder`: the
// folder is emptied without following links and made again, private, only
// once every check of the pack has passed, and the file is written
// atomically, blob by blob from the tracks. The file's path. Throws FormatError from the writer (nothing touched then) or
// Failure when the folder or the file cannot be written. Blocking.
QString save(const QList<Track>& tracks, const QString& folder, double createdAt);

}  // namespace sonark::TrackPackFile
