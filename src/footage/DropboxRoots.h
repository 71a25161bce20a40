#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sonark::DropboxRoots {

// This computer's Dropbox folders (roots) and how local paths relate to them.
// Every call looks at the disk again; any thread may call them.

// One Dropbox folder that a local folder touches.
struct Part {
    // The folder's Dropbox path below the root in comparison form ("/videos/2024"),
    // empty for the root itself or when `around`.
    QString folder;
    QString root;
    bool around = false;  // the local folder holds the whole root

    bool operator==(const Part&) const = default;
};

// The comparison form of a local path: the canonical path, NFC, lower case.
QString comparisonForm(const QString& path);

// The Dropbox folders named in home/.dropbox/info.json ("personal", then
// "business"); absolute paths only.
QStringList find(const QString& home);
// The Dropbox folders of the user running the program; none in a test run.
QStringList local();
// How a local folder relates to the roots.
QList<Part> parts(const QString& folder, const QStringList& roots);
// The Dropbox path (comparison form) of a local path inside a root: "" for a
// root itself, "/…" below it; none outside every root. The root's own part
// compares case-sensitively; the rest is NFC and lower case.
std::optional<QString> dropboxPath(const QString& path, const QStringList& roots);

// The local path of a Dropbox path ("/Clips/2024", any case; "" or "/" the
// root) inside a root: the exact path when it exists, else the path whose
// components match in NFC lower case (Dropbox does not tell cases apart), so
// that one folder is never found twice under two spellings. Existence is a
// link status that does not follow a final symbolic link; "." and ".."
// components match nothing. None when no such path exists.
std::optional<QString> matchLocal(const QString& root, const QString& dropboxPath);

}  // namespace sonark::DropboxRoots
