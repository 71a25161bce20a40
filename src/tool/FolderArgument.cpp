/*
 * Turns command-line arguments into checked paths. A check makes the argument absolute and looks
 * at what is there; a refusal comes back as the text to show, and an empty optional means there is
 * nothing against the argument. folderRefusal is the first step of checkFolderArgument, which
 * checkFolderArguments runs over a whole list, while trackFileRefusal judges a single file on its
 * own.
 */
#include "tool/FolderArgument.h"

#include "core/FileNames.h"
#include "footage/FolderWalker.h"
#include "foundation/AppPaths.h"
#include "model/AppModel.h"

#include <QDir>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace sonark::tool {

namespace {

bool holdsSoundFile(const QString& path) {
    FolderWalker::Options options;
    options.kind = FolderWalker::Kind::audio;
    return !FolderWalker::walk(path, options).isEmpty();
}

// The argument as an absolute path, in the escaped form of names that are
// not UTF-8 (arguments come decoded that way).
QString absoluteArgument(const QString& argument) {
    // cleanPath works on the text alone: "/music/../a" becomes "/a" even if "music" is a link to
    // somewhere else.
    if (argument.startsWith(u'/')) return QDir::cleanPath(argument);
    // Given a null buffer, getcwd allocates one with malloc, so it has to be released with free.
    const std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
    const QString folder = here ? fromFileSystemName(here.get()) : QDir::currentPath();
    return QDir::cleanPath(folder + u'/' + argument);
}

// What is at the path, following links: none when nothing is.
std::optional<mode_t> typeAt(const QString& path) {
    struct stat st {};
    // Any failure of stat gives none, so a path behind a folder the user may not search reads as
    // missing too.
    if (::stat(fileSystemName(path).constData(), &st) != 0) return std::nullopt;
    return st.st_mode;
}

}  // namespace

std::optional<QString> folderRefusal(const QString& argument) {
    // An empty argument would otherwise become the current folder, since nothing follows the slash
    // that absoluteArgument adds.
    const std::optional<mode_t> type = argument.isEmpty() ? std::nullopt : typeAt(absoluteArgument(argument));
    if (!type) return QStringLiteral("no such folder");
    if (!S_ISDIR(*type)) return QStringLiteral("a file, not a folder");
    return std::nullopt;
}

FolderArgument checkFolderArgument(const QString& argument, bool readAll, FolderNeeds needs) {
    FolderArgument checked;
    checked.refusal = folderRefusal(argument);
    if (checked.refusal) return checked;
    checked.path = AppPaths::canonicalPath(absoluteArgument(argument));
    try {
        FolderWalker::checkReadable(checked.path);
    } catch (const FolderWalker::Unreadable& unreadable) {
        checked.refusal = QStringLiteral("cannot be read: ") + QString::fromStdString(unreadable.userText());
        return checked;
    }
    // The window asks before it reads such a folder; the tool cannot ask.
    if (!readAll && AppModel::isBroadFolder(checked.path)) {
        checked.refusal = QStringLiteral("too broad to read as one folder: name a folder inside it, or add --read-all");
        return checked;
    }
    // The walk comes last: a folder refused as too broad has returned by now and is not walked.
    if (needs == FolderNeeds::audioFile && !holdsSoundFile(checked.path)) checked.refusal = QStringLiteral("holds no sound file");
    return checked;
}

std::optional<QStringList> checkFolderArguments(const QStringList& arguments, const QString& command, bool readAll,
                                                FolderNeeds needs, QTextStream& err) {
    QStringList paths;
    bool refused = false;
    // A refusal does not end the loop, so one run names each bad argument.
    for (const QString& argument : arguments) {
        const FolderArgument checked = checkFolderArgument(argument, readAll, needs);
        if (checked.refusal) {
            err << "sonark-tool " << command << ": " << argument << ": " << *checked.refusal << "\n";
            refused = true;
        } else if (!paths.contains(checked.path)) {
            paths << checked.path;
        }
    }
    err.flush();
    if (refused) return std::nullopt;
    return paths;
}

std::optional<QString> trackFileRefusal(const QString& argument) {
    const QString path = absoluteArgument(argument);
    const std::optional<mode_t> type = argument.isEmpty() ? std::nullopt : typeAt(path);
    if (!type) return QStringLiteral("no such file");
    if (!S_ISREG(*type)) return QStringLiteral("not a file");
    // Judges only the part after the last slash: for "/a/b.c/song" that is "song", so the dot in
    // the folder's name is not taken for an extension.
    if (!FolderWalker::soundExtensions().contains(FolderWalker::extensionOf(path.mid(path.lastIndexOf(u'/') + 1))))
        return QStringLiteral("not a sound file the catalog takes");
    if (::access(fileSystemName(path).constData(), R_OK) != 0) return QStringLiteral("cannot be read");
    return std::nullopt;
}

}  // namespace sonark::tool
