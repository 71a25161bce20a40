/*
 * Gathers facts about the folder a program runs from and reduces them to one reason why it cannot
 * be replaced there, or none. runningProblem() chains the steps: find the executable through
 * /proc, derive the program folder from it, collect the facts, judge them. facts() queries the
 * file system about the place; problem() then only compares, apart from resolving links in the
 * install folders.
 */
#include "updater/UpdateLocation.h"

#include "foundation/AppPaths.h"
#include "foundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>
#include <unistd.h>

namespace sonark::UpdateLocation {
namespace {

// Links resolved; the cleaned path when the path cannot be resolved.
QString locationResolved(const QString& path) {
    const QString cleaned = QDir::cleanPath(path);
    return files::canonical(cleaned).value_or(cleaned);
}

bool locationWritable(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool locationInside(const QString& path, const QString& folder) {
    if (path == folder) return true;
    // The added slash keeps "/tmp2/app" from counting as inside "/tmp". The root already ends in
    // one.
    return path.startsWith(folder == u"/" ? folder : folder + u'/');
}

}  // namespace

QString toText(Problem problem) {
    switch (problem) {
    case Problem::translocated: return QStringLiteral("translocated");
    case Problem::readOnly: return QStringLiteral("readOnly");
    case Problem::notApplications: return QStringLiteral("notApplications");
    case Problem::notWritable: return QStringLiteral("notWritable");
    }
    return {};
}

std::optional<Problem> problemFromText(const QString& text) {
    for (Problem p : allProblems)
        if (toText(p) == text) return p;
    return std::nullopt;
}

Facts facts(const QString& bundle, const QStringList& temporaryFolders) {
    const QString cleaned = QDir::cleanPath(bundle);
    // Taken before links are resolved: with "/opt/sonark" a link to "/data/s1", the parent is
    // "/opt", not "/data".
    QString parent = QFileInfo(cleaned).path();
    Facts f;
    struct statvfs volume {};
    // A failed query counts as not read-only.
    f.readOnlyVolume =
        ::statvfs(QFile::encodeName(cleaned).constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
    f.bundlePath = locationResolved(cleaned);
    f.parentPath = locationResolved(parent);
    const QString place = AppPaths::canonicalPath(cleaned);
    for (const QString& folder : temporaryFolders)
        if (!folder.isEmpty() && locationInside(place, AppPaths::canonicalPath(folder))) f.translocated = true;
    f.parentWritable = locationWritable(parent);
    f.bundleWritable = locationWritable(cleaned);
    return f;
}

Facts facts(const QString& bundle) {
    // The empty list leaves `translocated` false; the assignment below decides it.
    Facts f = facts(bundle, {});
    // The same rule that gives a program run from a temporary folder a data
    // folder of its own.
    f.translocated = AppPaths::tempBuildFolder(QDir::cleanPath(bundle), AppPaths::currentContext()).has_value();
    return f;
}

std::optional<Problem> problem(const Facts& facts, const QStringList& installFolders) {
    // The order settles which problem is reported when several hold: a temporary folder on a
    // read-only mount gives translocated.
    if (facts.translocated) return Problem::translocated;
    if (facts.readOnlyVolume) return Problem::readOnly;
    for (const QString& folder : installFolders) {
        // Only the direct parent counts: with "/opt" listed, "/opt/sonark" matches and
        // "/opt/tools/sonark" does not. The first folder that matches gives the answer, and later
        // ones are not tried.
        if (facts.parentPath != locationResolved(folder)) continue;
        if (facts.parentWritable && facts.bundleWritable) return std::nullopt;
        return Problem::notWritable;
    }
    return Problem::notApplications;
}

std::optional<QString> bundleOf(const QString& executable) {
    const QFileInfo program(QDir::cleanPath(executable));
    const QString bin = program.path();
    if (QFileInfo(bin).fileName() != u"bin") return std::nullopt;
    // "/opt/sonark/bin/sonark" gives "/opt/sonark", provided that "/opt/sonark/manifest.json" is a
    // file.
    const QString bundle = QFileInfo(bin).path();
    if (!QFileInfo(bundle + QStringLiteral("/manifest.json")).isFile()) return std::nullopt;
    return bundle;
}

std::optional<QString> runningBundle() {
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (self.isEmpty()) return std::nullopt;
    return bundleOf(self);
}

std::optional<Problem> runningProblem(const QStringList& installFolders) {
    const std::optional<QString> bundle = runningBundle();
    if (!bundle) return Problem::notApplications;
    return problem(facts(*bundle), installFolders);
}

}  // namespace sonark::UpdateLocation
