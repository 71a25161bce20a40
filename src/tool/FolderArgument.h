#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace sonark::tool {

// What a command needs to find in a folder it is given.
enum class FolderNeeds { anything, audioFile };

// A folder named on the command line, checked before anything is written.
struct FolderArgument {
    QString path;                    // canonical (links resolved): the same source however it is named
    std::optional<QString> refusal;  // why it is refused; the command then writes nothing and exits 1
};

// Why the argument cannot be a folder: "no such folder" or "a file, not a
// folder"; none when it names a folder (links followed).
std::optional<QString> folderRefusal(const QString& argument);

// Refuses a missing path, a file, a folder that cannot be listed, with
// FolderNeeds::audioFile a folder in which a walk for tracks finds no sound
// file, and, unless `readAll`, the places too broad to read by mistake
// (AppModel::isBroadFolder: the home folder, "/", and the drive folders
// /media, /run/media and /mnt with the top folder of each drive).
FolderArgument checkFolderArgument(const QString& argument, bool readAll, FolderNeeds needs = FolderNeeds::anything);

// Checks every argument in order and prints each refusal on `err` as
// "sonark-tool COMMAND: ARGUMENT: TEXT". None when any was refused, else the
// canonical paths, a folder named twice kept once.
std::optional<QStringList> checkFolderArguments(const QStringList& arguments, const QString& command, bool readAll,
                                                FolderNeeds needs, QTextStream& err);

// A file given to be added as a track: none when it is a readable sound file
// the catalog takes, else why not.
std::optional<QString> trackFileRefusal(const QString& argument);

}  // namespace sonark::tool
