#include "tool/FolderArgument.h"

#include "core/FileNames.h"
#include "footage/FolderWalker.h"
#include "foundation/AppPaths.h"
#include "model/AppModel.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace sonark::tool {

namespace {

bool holdsSoundFile(const QString& path) {
    FolderWalker::Options options;
    options.kind = FolderWalker::Kind::audio;
    return !FolderWalker::walk(path, options).isEmpty();
}

}  // namespace

FolderArgument checkFolderArgument(const QString& argument, bool readAll, FolderNeeds needs) {
    FolderArgument checked;
    const QFileInfo info(argument);
    if (argument.isEmpty() || !info.exists()) {
        checked.refusal = QStringLiteral("no such folder");
        return checked;
    }
    if (!info.isDir()) {
        checked.refusal = QStringLiteral("a file, not a folder");
        return checked;
    }
    checked.path = AppPaths::canonicalPath(info.absoluteFilePath());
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
    if (needs == FolderNeeds::audioFile && !holdsSoundFile(checked.path)) checked.refusal = QStringLiteral("holds no sound file");
    return checked;
}

std::optional<QStringList> checkFolderArguments(const QStringList& arguments, const QString& command, bool readAll,
                                                FolderNeeds needs, QTextStream& err) {
    QStringList paths;
    bool refused = false;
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
    const QFileInfo info(argument);
    if (argument.isEmpty() || !info.exists()) return QStringLiteral("no such file");
    if (!info.isFile()) return QStringLiteral("not a file");
    if (!FolderWalker::soundExtensions().contains(FolderWalker::extensionOf(info.fileName())))
        return QStringLiteral("not a sound file the catalog takes");
    if (::access(fileSystemName(info.absoluteFilePath()).constData(), R_OK) != 0) return QStringLiteral("cannot be read");
    return std::nullopt;
}

}  // namespace sonark::tool
