#pragma once

#include "catalog/import/LeftOut.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace sonark::CatalogImporter {

// One audio file of a tracks folder to import.
struct Candidate {
    QString url;      // the file's absolute path, as the walk gave it
    QString relPath;  // below the folder's root, components joined by "/"
    qint64 size = 0;
    double mtime = 0; // content modification time, seconds since 1970
    bool anyway = false;  // the user asked to add it despite the rules

    bool operator==(const Candidate&) const = default;
};

// Which audio files of a tracks folder become tracks, and which are left out.
struct Plan {
    QList<Candidate> files;  // in the file manager's order of relPath
    QList<LeftOut> skipped;  // in the order the rules found them
    // The relPath of every file in `files`. A plan of the whole folder always
    // has it; a plan made from chosen files only has none, and the folder's
    // stored left-out list is then kept as it is.
    std::optional<QSet<QString>> walked;

    bool operator==(const Plan&) const = default;
};

// What the plan needs of one walked audio file: the folder walk's entry.
struct WalkedFile {
    QString url;
    QString relPath;
    qint64 size = 0;
    double mtime = 0;
    std::optional<QString> skipReason;  // present but cannot be read now, and why
};

// A file's name without its extension names one part of a mix ("Vocals",
// "02 Kick", "Lead Synth (wet)", "drums & perc").
bool isStemPartName(const QString& name);

// A DAW project folder: its name's last word is "project" or "projects", and
// it directly holds "Ableton Project Info" or a file of a project extension.
// A folder that cannot be listed is not one.
bool isProjectFolder(const QString& folder);

// The first folder on a file's path (folder names from the root down) that
// leaves the file out; none when no folder does. `projectFolders` remembers
// the project-folder answers by folder path for one plan.
std::optional<QString> leftOutFolder(const QStringList& folderNames, const QString& root,
                                     QHash<QString, bool>& projectFolders);

// The plan of a tracks folder from its walk (in walk order). `anyway` holds the
// relative paths the user added anyway. Reads the disk for project folders and
// to confirm copies by content; writes nothing; never fails.
Plan plan(const QList<WalkedFile>& walked, const QString& root, bool mastersOnly, const QSet<QString>& anyway);

// The SHA-256 digest of a whole file; none when it cannot be read. Two files
// with the same name and size are counted as one copy only when these agree.
std::optional<QByteArray> contentDigest(const QString& path);

}  // namespace sonark::CatalogImporter
