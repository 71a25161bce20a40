/*
 * Finds this computer's Dropbox folders from the client's own settings file and translates between
 * local paths and Dropbox paths. Both sides of a comparison go through rootKey, which keeps letter
 * case, while the part below a root goes through dropboxForm, which drops it. A root that resolves
 * to "/" is passed over, since it would claim the entire disk. Nothing is cached between calls, so
 * each answer reflects the disk at that moment.
 */
#include "footage/DropboxRoots.h"

#include "core/FileNames.h"
#include "core/Text.h"
#include "foundation/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::DropboxRoots {

namespace {

// The key a root is matched by: canonical path in NFC, case kept, since the
// file systems here tell letter cases apart.
QString rootKey(const QString& path) { return text::nfc(AppPaths::canonicalPath(path)); }

// The rest of a path below a root, in the Dropbox path's form: Dropbox itself
// does not tell letter cases apart.
QString dropboxForm(const QString& rest) { return text::lowercased(text::nfc(rest)); }

// The home folder in the user database comes first, so a changed HOME variable does not redirect
// the search; QDir::homePath serves only when that entry is missing or empty.
QString homeFolder() {
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir)
        return fromFileSystemName(user->pw_dir);
    return QDir::homePath();
}

}  // namespace

QString comparisonForm(const QString& path) { return rootKey(path); }

QStringList find(const QString& home) {
    QStringList roots;
    QFile file(QDir(home).filePath(QStringLiteral(".dropbox/info.json")));
    if (!file.open(QIODevice::ReadOnly)) return roots;
    // The client's own file; a few kilobytes at most. Anything larger is not it.
    const QByteArray bytes = file.read(1 << 20);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Broken or cut-off JSON parses to a null document, which is no object, so it ends here with
    // no roots rather than an error.
    if (!document.isObject()) return roots;
    const QJsonObject top = document.object();
    for (const char* account : {"personal", "business"}) {
        const QJsonValue value = top.value(QLatin1String(account));
        if (!value.isObject()) continue;
        const QString path = value.toObject().value(QStringLiteral("path")).toString();
        // Relative paths would name a folder of whatever the working folder is.
        if (path.isEmpty() || !path.startsWith(u'/')) continue;
        if (rootKey(path) == u"/") continue;
        roots << QDir::cleanPath(path);
    }
    return roots;
}

QStringList local() {
    if (AppPaths::currentContext().mode == AppPaths::Mode::tests) return {};
    return find(homeFolder());
}

// A folder inside a root gives exactly one part and drops what was gathered before it. With the
// root "/home/a/Dropbox", "/home/a/Dropbox/Clips" gives "/clips", and "/home/a" gives a part with
// `around` set. The added slash keeps "/home/a/Dropbox2" from matching.
QList<Part> parts(const QString& folder, const QStringList& roots) {
    const QString key = rootKey(folder);
    QList<Part> around;
    for (const QString& root : roots) {
        const QString rk = rootKey(root);
        if (rk == u"/") continue;
        if (key == rk || key.startsWith(rk + u'/')) return {Part{dropboxForm(key.mid(rk.size())), root, false}};
        // "/" needs its own test, because adding a slash to it would give "//", which no path
        // starts with.
        if (key == u"/" || rk.startsWith(key + u'/')) around << Part{QString(), root, true};
    }
    return around;
}

namespace {

bool linkExists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

std::optional<QString> matchLocal(const QString& root, const QString& dropboxPath) {
    const QStringList components = dropboxPath.split(u'/', Qt::SkipEmptyParts);
    // Checked before any path is joined, since ".." would climb out of the root.
    for (const QString& component : components)
        if (component == u"." || component == u"..") return std::nullopt;
    QString exact = root;
    for (const QString& component : components) exact += u'/' + component;
    if (linkExists(exact)) return exact;
    QString found = root;
    for (const QString& component : components) {
        const QString wanted = dropboxForm(component);
        const QStringList names =
            QDir(found).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        // When "Clips" and "clips" both fit, the first in name order is taken.
        const auto match =
            std::find_if(names.begin(), names.end(), [&](const QString& name) { return dropboxForm(name) == wanted; });
        if (match == names.end()) return std::nullopt;
        found += u'/' + *match;
    }
    return linkExists(found) ? std::optional<QString>(found) : std::nullopt;
}

// An empty string means the root itself and nullopt means outside every root, so callers must test
// for both.
std::optional<QString> dropboxPath(const QString& path, const QStringList& roots) {
    const QString key = rootKey(path);
    for (const QString& root : roots) {
        const QString rk = rootKey(root);
        if (rk == u"/") continue;
        if (key == rk) return QString();
        if (key.startsWith(rk + u'/')) return dropboxForm(key.mid(rk.size()));
    }
    return std::nullopt;
}

}  // namespace sonark::DropboxRoots
