#pragma once

// Sending tracks to the phone as audio files: which files go and under what
// names, staging them in the data folder's "Send to iPhone" folder, and the
// notices of both ways. The staging folder is shown in the file manager;
// from there the user sends the files to the phone.

#include "core/Rows.h"
#include "core/TrackPack.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace sonark::SendToPhone {

// Counts of tracks left out, by reason: "noFingerprint", "typed", "format",
// "missing".
using LeftOut = QMap<QString, qint64>;

// "Send to iPhone".
QString stagingFolderName();

// One audio file to send.
struct Item {
    QString source;   // the file to copy
    QString name;     // its name on the phone, unique in one send ignoring case
    QString trackID;
    bool isCopy = false;  // the catalog's own copy in "Tracks", not the user's file

    bool operator==(const Item&) const = default;
};

struct Items {
    QList<Item> items;
    LeftOut leftOut;

    bool operator==(const Items&) const = default;
};

// Whether the phone app takes files with this extension (any case).
bool phoneTakes(const QString& extension);

// The audio files of the rows, in order (a track id seen before is skipped):
// the track's copy in `tracksFolder` when the phone takes its type and it is
// there, else its source file. Left out: "typed", "format" (a type the phone
// does not take), "missing" (no file here, or a stored name that is not one
// path component). Names taken twice get " 2", " 3" … before the extension.
// Blocking (looks at the files).
Items items(const QList<TrackRow>& rows, const QString& tracksFolder);

// Empties `folder` and makes it again, private to this user, when it is ours
// (see OwnFolder.h). Never follows a link: a link in its place is removed as
// such, and only real folders are descended. A failure to empty is ignored;
// throws Failure when the folder cannot be made or is a folder (or file) of
// the user's by that name, which is left untouched.
void resetFolder(const QString& folder);

// Copies the items into the emptied `folder` under their names, in order;
// the copies' paths. Throws Failure at the first copy that fails (the copies
// before it stay). Blocking.
QStringList stage(const QList<Item>& items, const QString& folder);

// The notice of an audio send.
QString noticeText(const QList<Item>& items, const LeftOut& leftOut, qint64 bytes);
// The notice of a pack send.
QString packNoticeText(const QList<TrackPackFile::Track>& tracks, const LeftOut& leftOut, qint64 bytes);

// The size of a file in bytes; 0 when it cannot be read.
qint64 fileSize(const QString& path);

}  // namespace sonark::SendToPhone
