#pragma once

// Whether the running program may replace itself where it lies. A few facts
// about the place (resolved paths, a temporary folder, a read-only mount,
// write access) turn into at most one problem. No problem means the program's
// folder lies directly in one of the policy's install folders and both that
// folder and the program's own folder can be written.
//
// Blocking (it reads the file system): called off the main thread.

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace sonark::UpdateLocation {

struct Facts {
    QString bundlePath;   // the program's folder, links resolved (the cleaned path when that fails)
    QString parentPath;   // the same for the folder that holds it
    bool translocated = false;    // it runs from a temporary folder
    bool readOnlyVolume = false;  // it lies on a read-only mount
    bool parentWritable = false;  // the process may write into the folder that holds it
    bool bundleWritable = false;  // the process may write the program's folder

    bool operator==(const Facts&) const = default;
};

enum class Problem { translocated, readOnly, notApplications, notWritable };
inline constexpr std::array allProblems{Problem::translocated, Problem::readOnly, Problem::notApplications,
                                        Problem::notWritable};

// The raw value: the case's name, as the journal and the tool carry it.
QString toText(Problem problem);
std::optional<Problem> problemFromText(const QString& text);

// The facts of the program folder `bundle`; it counts as translocated when it
// lies in (or is) one of `temporaryFolders`, compared with links resolved.
// Never fails: an error gives false or an unresolved path.
Facts facts(const QString& bundle, const QStringList& temporaryFolders);
// The same with the running process's temporary folders: the shared "/tmp"
// and the process's own temporary folder.
Facts facts(const QString& bundle);

// The first problem of the place, or none.
std::optional<Problem> problem(const Facts& facts, const QStringList& installFolders);

// The program folder that holds the executable `executable`: its folder's
// parent when the executable lies in a folder named "bin" with a
// "manifest.json" beside that folder; none otherwise (a build tree, a
// program installed file by file).
std::optional<QString> bundleOf(const QString& executable);
// The same for the running program (/proc/self/exe).
std::optional<QString> runningBundle();

// The problem of the running program with these install folders: the
// running bundle's problem, or notApplications when it has no bundle.
std::optional<Problem> runningProblem(const QStringList& installFolders);

}  // namespace sonark::UpdateLocation
