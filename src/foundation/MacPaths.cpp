#include "foundation/MacPaths.h"

#include "core/FileNames.h"
#include "foundation/AppPaths.h"
#include "foundation/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::MacPaths {

namespace {

bool inSharedTemporary(const QString& path) {
    const QString tmp = AppPaths::canonicalPath(QString::fromLatin1(AppPaths::sharedTemporary));
    const QString own = AppPaths::canonicalPath(AppPaths::currentContext().temporary);
    const QString parent = AppPaths::canonicalPath(QFileInfo(path).absolutePath());
    return parent == tmp || parent == own;
}

// The data folder holds file names of the user's videos: only its owner may read it.
void makeFolder(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ::mkdir(fileSystemName(path).constData(), 0700);
}

QString chooseBase() {
    const AppPaths::Resolution& r = AppPaths::resolved();
    const bool temporaryOrigin =
        r.origin == AppPaths::Resolution::Origin::tests || r.origin == AppPaths::Resolution::Origin::tool;
    if (!temporaryOrigin || !inSharedTemporary(r.url)) return r.url;
    // A folder of a predictable name in a folder everyone writes to: it is
    // made here and used only when it then is a real folder of this user with
    // only its owner allowed in (another user may have made it first).
    if (usableInSharedTemporary(r.url)) {
        const QByteArray name = fileSystemName(r.url);
        ::mkdir(name.constData(), 0700);
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 0777) == 0700)
            return r.url;
    }
    // Refused: make a fresh, private folder beside it instead.
    QByteArray pattern = fileSystemName(r.url) + "-XXXXXX";
    if (char* made = ::mkdtemp(pattern.data())) {
        const QString fresh = fromFileSystemName(made);
        const QByteArray line = "Sonark: not using " + fileSystemName(r.url) +
                                " (a link or another user's folder); using " + fileSystemName(fresh) + "\n";
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        return fresh;
    }
    return r.url;
}

struct Made {
    std::mutex lock;  // guards paths; a leaf lock: folders are made after it is released
    QSet<QString> paths;
};

Made& made() {
    static Made* m = new Made;
    return *m;
}

}  // namespace

bool usableInSharedTemporary(const QString& path) {
    struct stat st {};
    if (::lstat(fileSystemName(path).constData(), &st) != 0) return errno == ENOENT;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

QString base() {
    static const QString* value = new QString(chooseBase());
    return *value;
}

QString file(const QString& name) {
    const QString b = base();
    makeFolder(b);
    return b + u'/' + name;
}

QString index() { return file(QStringLiteral("index.sqlite")); }
QString journal() { return file(QStringLiteral("journal.log")); }

QString folder(const QString& name) {
    const QString path = base() + u'/' + name;
    Made& m = made();
    {
        std::lock_guard guard(m.lock);
        if (m.paths.contains(path)) return path;
    }
    makeFolder(base());
    files::makePrivateFolder(path);
    std::lock_guard guard(m.lock);
    m.paths.insert(path);
    return path;
}

}  // namespace sonark::MacPaths
