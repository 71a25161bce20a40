/*
 * Chooses the folder this process keeps its data in, so that only a release build lands in the
 * label's real store. Context::current gathers the facts of the process, and resolve, with its
 * helpers, decides from that context. The process-wide answer is made once, on first use, and kept
 * until exit, so declareProcess has to run before anything asks for resolved() or
 * currentContext(). A folder turned down on the way is reported in the resolution's refused field
 * and on stderr, while the process goes on with another folder.
 */
#include "foundation/AppPaths.h"

#include "core/FileNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>
#include <limits.h>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace sonark::AppPaths {

namespace {

struct Declared {
    std::mutex lock;  // guards the fields below; a leaf lock
    bool set = false;
    Mode mode = Mode::tool;
    std::optional<QString> bundleID;
    std::optional<QString> bundleURL;
};

Declared& declared() {
    static Declared* d = new Declared;  // never freed: read by late threads at exit
    return *d;
}

// Spaces and tabs only: line breaks do not count as white space here.
QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    return s.mid(b, e - b);
}

// An empty name means the current user, whose home Qt supplies; other names are looked up in the
// user database. An unknown user gives an empty string.
QString homeOf(const QByteArray& user) {
    if (user.isEmpty()) return QDir::homePath();
    if (const passwd* pw = ::getpwnam(user.constData()); pw && pw->pw_dir) return QString::fromLocal8Bit(pw->pw_dir);
    return {};
}

// "~/x" has an empty user part and becomes the own home plus "/x"; "~bob/x" takes bob's home. When
// no home is found the text stays as it is, and folderFromText then reads it as a path relative to
// the working directory.
QString expandTilde(const QString& text) {
    if (!text.startsWith(u'~')) return text;
    const qsizetype slash = text.indexOf(u'/');
    const QString user = text.mid(1, slash < 0 ? -1 : slash - 1);
    const QString home = homeOf(user.toLocal8Bit());
    if (home.isEmpty()) return text;
    return slash < 0 ? home : home + text.mid(slash);
}

// A folder text as an absolute, standardized path ("." and ".." resolved).
QString folderFromText(const QString& text) {
    const QString expanded = expandTilde(text);
    return QDir::cleanPath(QDir::current().absoluteFilePath(expanded));
}

QString appendComponent(const QString& folder, const QString& name) {
    if (folder.endsWith(u'/')) return folder + name;
    return folder + u'/' + name;
}

bool isInsideOrEqual(const QString& path, const QString& folder) {
    if (path == folder) return true;
    // The added slash keeps "/data/Sonark2" from counting as inside "/data/Sonark". The root
    // already ends in one, and "//" would match no cleaned path.
    const QString prefix = folder == u"/" ? QStringLiteral("/") : folder + u'/';
    return path.startsWith(prefix);
}

std::optional<QString> environmentFolder(const Context& c, const QString& key) {
    const auto it = c.environment.constFind(key);
    // A variable holding nothing but spaces or tabs counts as not set.
    if (it == c.environment.constEnd() || trimBlanks(it.value()).isEmpty()) return std::nullopt;
    return folderFromText(it.value());
}

}  // namespace

QString toText(Mode mode) {
    switch (mode) {
    case Mode::app: return QStringLiteral("app");
    case Mode::tests: return QStringLiteral("tests");
    case Mode::tool: return QStringLiteral("tool");
    }
    return QStringLiteral("tool");
}

std::optional<Mode> modeFromText(const QString& text) {
    if (text == u"app") return Mode::app;
    if (text == u"tests") return Mode::tests;
    if (text == u"tool") return Mode::tool;
    return std::nullopt;
}

QString toText(Resolution::Origin origin) {
    using O = Resolution::Origin;
    switch (origin) {
    case O::environment: return QStringLiteral("environment");
    case O::argument: return QStringLiteral("argument");
    case O::release: return QStringLiteral("release");
    case O::bundleID: return QStringLiteral("bundleID");
    case O::tempBuild: return QStringLiteral("tempBuild");
    case O::tests: return QStringLiteral("tests");
    case O::tool: return QStringLiteral("tool");
    }
    return QStringLiteral("tool");
}

std::optional<Resolution::Origin> originFromText(const QString& text) {
    using O = Resolution::Origin;
    // Searches by toText, so the two directions cannot disagree; a new origin has to be added to
    // this list too.
    for (O o : {O::environment, O::argument, O::release, O::bundleID, O::tempBuild, O::tests, O::tool})
        if (toText(o) == text) return o;
    return std::nullopt;
}

static std::string refusedText(const QString& url, Mode mode) {
    const char* who = mode == Mode::tests ? "test run" : mode == Mode::tool ? "tool" : "build";
    return std::string("This ") + who + " may not open " + url.toStdString() +
           ": that is the label's real Sonark data. Use SONARK_DATA_DIR or -dataDir with a folder of its own.";
}

// The base class is initialised before the members, so the message is built from url before it is
// moved away.
Refused::Refused(QString url, Mode mode)
    : Failure(refusedText(url, mode), "index.refused"), url_(std::move(url)), mode_(mode) {}

// The values count only for contexts made afterwards; a process-wide resolution that already
// exists keeps the old ones.
void declareProcess(Mode mode, std::optional<QString> bundleID, std::optional<QString> bundleURL) {
    Declared& d = declared();
    std::lock_guard guard(d.lock);
    d.set = true;
    d.mode = mode;
    d.bundleID = std::move(bundleID);
    d.bundleURL = std::move(bundleURL);
}

Context Context::current() {
    Context c;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys()) c.environment.insert(key, env.value(key));
    if (auto* app = QCoreApplication::instance()) {
        c.arguments = app->arguments();
    } else {
        // No application object (tests, early start-up): read the command line ourselves.
        QFile cmdline(QStringLiteral("/proc/self/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            const QByteArray all = cmdline.readAll();
            for (const QByteArray& a : all.split('\0')) c.arguments << QString::fromLocal8Bit(a);
            // Each argument ends in a zero byte, so splitting "a\0b\0" leaves an empty third
            // piece, which is dropped here.
            if (!c.arguments.isEmpty() && c.arguments.last().isEmpty()) c.arguments.removeLast();
        }
    }
    {
        Declared& d = declared();
        std::lock_guard guard(d.lock);
        c.mode = d.mode;
        c.bundleID = d.bundleID;
        c.bundleURL = d.bundleURL;
    }
    c.pid = static_cast<qint32>(::getpid());
    {
        QFile comm(QStringLiteral("/proc/self/comm"));
        if (comm.open(QIODevice::ReadOnly)) c.processName = QString::fromLocal8Bit(comm.readAll()).trimmed();
        if (!c.arguments.isEmpty()) {
            // comm is cut to 15 bytes; the program's own file name is the full name.
            const QString base = QFileInfo(c.arguments.first()).fileName();
            if (!base.isEmpty()) c.processName = base;
        }
    }
    const QString xdgData = c.environment.value(QStringLiteral("XDG_DATA_HOME"));
    // An unset variable reads as empty, which is not an absolute path, so it takes the default
    // just as a relative value does.
    c.applicationSupport = QDir::isAbsolutePath(xdgData) ? QDir::cleanPath(xdgData)
                                                        : QDir::homePath() + QStringLiteral("/.local/share");
    const passwd* pw = ::getpwuid(::getuid());
    // Taken from the user database and not from HOME, so realStores still finds the user's store
    // when HOME or XDG_DATA_HOME points elsewhere.
    c.realHome = pw && pw->pw_dir && *pw->pw_dir ? QDir::cleanPath(QString::fromLocal8Bit(pw->pw_dir)) : QDir::homePath();
    c.temporary = QDir::cleanPath(QDir::tempPath());
    return c;
}

// The first usable source wins: SONARK_DATA_DIR, then the command line, then SONARK_HOME. Nothing
// is checked against the real store here; resolve does that.
std::optional<Override> override(const Context& c) {
    using O = Resolution::Origin;
    if (auto f = environmentFolder(c, QStringLiteral("SONARK_DATA_DIR"))) return Override{*f, O::environment};
    const QStringList& args = c.arguments;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"-dataDir") {
            if (i + 1 >= args.size()) break;
            const QString& value = args[i + 1];
            // A following text that starts with a dash is not taken as a folder, and the search
            // goes on after it. The "-dataDir=" form accepts such a value.
            if (!value.isEmpty() && !value.startsWith(u'-')) return Override{folderFromText(value), O::argument};
            ++i;  // the value is consumed, not examined on its own
            continue;
        }
        if (a.startsWith(u"-dataDir=")) {
            const QString value = a.mid(9);
            if (!value.isEmpty()) return Override{folderFromText(value), O::argument};
            continue;
        }
        // The tool's global options come before its command: what follows
        // is the command's own (a note's text may well read "-dataDir=…").
        if (c.mode == Mode::tool) break;
    }
    if (auto f = environmentFolder(c, QStringLiteral("SONARK_HOME"))) return Override{*f, O::environment};
    return std::nullopt;
}

// All three must hold: the app mode, the exact release identifier, and a program folder outside
// the temporary folders. A release build started from /tmp is therefore treated as a temporary
// build.
bool isRelease(const Context& c) {
    return c.mode == Mode::app && c.bundleID && *c.bundleID == QLatin1String(releaseBundleID) &&
           !tempBuildFolder(c.bundleURL, c);
}

std::optional<QString> tempBuildFolder(const std::optional<QString>& bundleURL, const Context& c) {
    if (!bundleURL) return std::nullopt;
    QStringList candidates{QString::fromLatin1(sharedTemporary)};
    // The process's own temporary folder is added only when the shared one does not cover it. With
    // a temporary folder of /tmp/x, a build in /tmp/x/app yields /tmp.
    if (!canonicalPath(c.temporary).startsWith(QLatin1String(sharedTemporary))) candidates << c.temporary;
    const QString b = canonicalPath(*bundleURL);
    for (const QString& candidate : candidates)
        if (isInsideOrEqual(b, canonicalPath(candidate))) return candidate;
    return std::nullopt;
}

// The first entry is the store under this process's data folder, and resolve relies on that order.
// The second, under the user's real home, is listed only when it is a different place.
QStringList realStores(const Context& c) {
    const QString primary = appendComponent(c.applicationSupport, QString::fromLatin1(realStoreName));
    const QString second =
        appendComponent(appendComponent(c.realHome, QStringLiteral(".local/share")), QString::fromLatin1(realStoreName));
    QStringList list{primary};
    if (canonicalPath(second) != canonicalPath(primary)) list << second;
    return list;
}

bool overlapsRealStore(const QString& url, const Context& c) {
    const QString u = canonicalPath(url);
    for (const QString& store : realStores(c)) {
        const QString s = canonicalPath(store);
        // Both directions count: a folder inside the store would write into it, and a folder above
        // it would contain it.
        if (isInsideOrEqual(u, s) || isInsideOrEqual(s, u)) return true;
    }
    return false;
}

// Resolves the longest existing part and puts the missing rest back. If /a/link leads to /b and
// holds no "new", then /a/link/new/x fails twice, collects "x" and "new", and becomes /b/new/x.
// This lets folders that are yet to be created be compared as well. When nothing below the root
// resolves, the cleaned path is returned.
QString canonicalPath(const QString& url) {
    QString path = QDir::cleanPath(url);
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    if (path == u"/") return path;
    QStringList removed;
    QString probe = path;
    while (!probe.isEmpty() && probe != u"/") {
        char buffer[PATH_MAX];
        if (::realpath(fileSystemName(probe).constData(), buffer)) {
            QString result = fromFileSystemName(buffer);
            // The names were collected from the end of the path, so they go back in reverse.
            for (auto it = removed.crbegin(); it != removed.crend(); ++it) result = appendComponent(result, *it);
            return result;
        }
        const qsizetype slash = probe.lastIndexOf(u'/');
        if (slash < 0) break;
        removed << probe.mid(slash + 1);
        probe = slash == 0 ? QStringLiteral("/") : probe.left(slash);
    }
    return path;
}

// Makes one path component of the text: "a/b:c" becomes "a-b-c", and an empty text becomes
// "Sonark".
QString safeName(const QString& text) {
    QString out = text;
    for (QChar& ch : out)
        if (ch == u'/' || ch == u':' || ch == QChar(0)) ch = u'-';
    return out.isEmpty() ? QStringLiteral("Sonark") : out;
}

// Pure choice from the context: it creates no folder and leaves isRealStore for resolvedOnce to
// set.
Resolution resolve(const Context& c) {
    using O = Resolution::Origin;
    const std::optional<Override> o = override(c);
    Resolution r;
    switch (c.mode) {
    case Mode::tests:
        // Tests ignore even a harmless override and get a folder per process, such as
        // Sonark-tests-4711 for pid 4711. An override is only noted as refused when it touches the
        // real store.
        r.url = appendComponent(c.temporary, QStringLiteral("Sonark-tests-") + QString::number(c.pid));
        r.origin = O::tests;
        if (o && overlapsRealStore(o->folder, c)) r.refused = o->folder;
        return r;
    case Mode::tool:
        if (o && !overlapsRealStore(o->folder, c)) {
            r.url = o->folder;
            r.origin = o->origin;
            return r;
        }
        r.url = appendComponent(c.temporary, QStringLiteral("Sonark-") + safeName(c.processName) + u'-' +
                                                 QString::number(c.pid));
        r.origin = O::tool;
        // An override that gets this far overlaps the real store, since others returned above.
        if (o) r.refused = o->folder;
        return r;
    case Mode::app:
        break;
    }
    const bool release = isRelease(c);
    if (o) {
        // Only the release may be pointed at the real store by an override.
        if (release || !overlapsRealStore(o->folder, c)) {
            r.url = o->folder;
            r.origin = o->origin;
            return r;
        }
        r.refused = o->folder;
    }
    // True for the release identifier itself and for those that extend it after a dot. Such builds
    // could be expected to open the real store, so the branches below report it as refused when
    // they choose another folder.
    const bool own = c.bundleID && (*c.bundleID == QLatin1String(releaseBundleID) ||
                                    c.bundleID->startsWith(QLatin1String(releaseBundleID) + u'.'));
    const QString primary = realStores(c).constFirst();
    if (auto t = tempBuildFolder(c.bundleURL, c)) {
        r.url = appendComponent(*t, QStringLiteral("Sonark-data-") + safeName(c.bundleID.value_or(c.processName)));
        r.origin = O::tempBuild;
        // A refused override is kept, as it names the folder that was actually asked for.
        if (!r.refused && own) r.refused = primary;
    } else if (release) {
        r.url = primary;
        r.origin = O::release;
    } else {
        r.url = c.bundleID ? appendComponent(c.applicationSupport, safeName(*c.bundleID))
                           : appendComponent(c.applicationSupport, QStringLiteral("Sonark-") + safeName(c.processName));
        r.origin = O::bundleID;
        if (!r.refused && own) r.refused = primary;
    }
    return r;
}

namespace {
struct Resolved {
    Context context;
    Resolution resolution;
};

// The static initialiser runs once even when several threads ask first, so the notice below is
// printed at most once. The value is never freed, which keeps the references handed out valid
// during exit.
const Resolved& resolvedOnce() {
    static const Resolved* value = [] {
        auto* v = new Resolved{Context::current(), {}};
        v->resolution = resolve(v->context);
        // Checked on the final folder, so a release whose override lies elsewhere gets false, and
        // one pointed at the store by an override gets true.
        v->resolution.isRealStore = overlapsRealStore(v->resolution.url, v->context);
        if (v->resolution.refused) {
            const QByteArray line = "Sonark: not using " + fileSystemName(*v->resolution.refused) +
                                    " (the label's real data) in this build; using " +
                                    fileSystemName(v->resolution.url) + "\n";
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
            std::fflush(stderr);
        }
        return v;
    }();
    return *value;
}
}  // namespace

const Resolution& resolved() { return resolvedOnce().resolution; }
const Context& currentContext() { return resolvedOnce().context; }

}  // namespace sonark::AppPaths
