/*
 * Lists the video or sound files below a folder and decides which folders and files are left out.
 * A walk goes depth first through open directory descriptors: each subfolder passes the skip rules
 * before it is opened, each regular file passes the extension and content tests, and accepted
 * files gather in one list. Folders are matched against known places by resolved key, while
 * results keep the path as the walk spelled it. Failures inside a walk go to callbacks and the
 * walk goes on; only the separate readability check throws. A last step may wait to see whether
 * recent files are still being written.
 */
#include "footage/FolderWalker.h"

#include "core/FileNames.h"
#include "core/ReasonTexts.h"
#include "foundation/AppPaths.h"
#include "foundation/MacPaths.h"
#include "foundation/concurrency/Clock.h"
#include "index/LocalFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stop_token>

namespace sonark::FolderWalker {

namespace {

// A folder deeper than this below the root is reported as unreadable (ELOOP)
// instead of entered: only a loop of bind mounts gets there, and each level
// holds one open descriptor.
constexpr int maxDepth = 200;

// The extended attribute that marks a Dropbox placeholder here (only "user."
// attributes can be set by an ordinary program on Linux).

struct Named {
    Skip skip;
    const char16_t* text;
};
// This table gives both the stored text of each reason and the order of allSkips(). A reason
// missing here would get an empty text and drop out of the survey's summary.
constexpr Named skipNames[] = {
    {Skip::library, u"library"},         {Skip::system, u"system"},           {Skip::trash, u"trash"},
    {Skip::appData, u"appData"},         {Skip::marked, u"marked"},           {Skip::exports, u"exports"},
    {Skip::codeProject, u"codeProject"}, {Skip::buildOutput, u"buildOutput"}, {Skip::codeAndCaches, u"codeAndCaches"},
};

}  // namespace

const QSet<QString>& videoExtensions() {
    static const QSet<QString> set = {QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"),
                                      QStringLiteral("3gp"), QStringLiteral("3g2"), QStringLiteral("qt")};
    return set;
}

// Video formats outside the common few; our decoder reads them all, so they are
// listed like the others once they look like real videos (keepsOtherVideo).
const QSet<QString>& otherVideoExtensions() {
    static const QSet<QString> set = {QStringLiteral("mkv"),  QStringLiteral("avi"), QStringLiteral("webm"),
                                      QStringLiteral("wmv"),  QStringLiteral("flv"), QStringLiteral("mts"),
                                      QStringLiteral("m2ts"), QStringLiteral("vob"), QStringLiteral("mpg"),
                                      QStringLiteral("mpeg")};
    return set;
}

const QSet<QString>& soundExtensions() {
    static const QSet<QString> set = {QStringLiteral("wav"),  QStringLiteral("wave"), QStringLiteral("aif"),
                                      QStringLiteral("aiff"), QStringLiteral("aifc"), QStringLiteral("flac"),
                                      QStringLiteral("mp3"),  QStringLiteral("m4a"),  QStringLiteral("aac"),
                                      QStringLiteral("caf"),  QStringLiteral("alac"), QStringLiteral("ogg"),
                                      QStringLiteral("oga"),  QStringLiteral("opus")};
    return set;
}

// Compared by exact, case-sensitive name. folderSkip tests DerivedData earlier as build output,
// and walkFolder drops names with a leading dot before these are looked up.
const QSet<QString>& codeAndCacheNames() {
    static const QSet<QString> set = {
        QStringLiteral("node_modules"), QStringLiteral("DerivedData"),      QStringLiteral("Pods"),
        QStringLiteral(".venv"),        QStringLiteral("venv"),             QStringLiteral("site-packages"),
        QStringLiteral("__pycache__"),  QStringLiteral(".Trash"),           QStringLiteral("bower_components"),
        QStringLiteral(".build"),       QStringLiteral("Caches"),           QStringLiteral("Intermediates.noindex"),
        QStringLiteral("SourcePackages")};
    return set;
}

// Marker files, in the order they are looked for, and what each means.
constexpr std::pair<const char*, Skip> markers[] = {
    {".sonark-skip", Skip::marked}, {".sonark-export", Skip::exports}, {".git", Skip::codeProject}};

QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place starts a hidden name, not an extension: "Clip.MOV" gives "mov", while
    // ".mov" and "clip" give nothing.
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

bool isMarker(const QString& name) {
    for (const auto& [marker, skip] : markers)
        if (name == QLatin1String(marker)) return true;
    return false;
}

namespace {

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

double seconds(const statx_timestamp& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; }

bool exists(int atFD, const QByteArray& name) {
    struct stat st {};
    // Looks at the name itself without following links, so a file, a folder or even a dangling
    // link called .git counts as present.
    return ::fstatat(atFD, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

struct CloseDir {
    // fdopendir took over the descriptor, so closedir closes that too; a separate close would hit
    // a number that may already be in use again.
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, CloseDir>;

// Closes a file descriptor when it goes.
struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The names of a folder's items, sorted so that every walk of an unchanged
// folder gives the same order; errno of a failed read, or 0.
int readNames(DIR* dir, std::vector<QByteArray>& names) {
    for (;;) {
        // readdir returns null both at the end and on failure. Only an errno cleared just before
        // the call tells the two apart.
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (!item) return errno;
        const QByteArray name(item->d_name);
        if (name == "." || name == "..") continue;
        names.push_back(name);
    }
}

// The state of a single walk: `run` opens the root, walkFolder and enterFolder call each other
// down the tree, and addFile appends to entries_. It keeps a reference to the options, so they
// must outlive it.
class Walk {
public:
    Walk(const QString& root, const Options& options) : options_(options), root_(root) {
        open_ = options.openFolder ? options.openFolder : systemOpenFolder();
        // No places given means the system's defaults, not that nothing is left out.
        places_ = options.places.empty() ? defaultPlaces() : keyedPlaces(options.places);
        // Resolved once here; the keys of all folders below are built from it as text, without
        // asking the disk again.
        rootKey_ = keyOf(root);
    }

    QList<Entry> run() {
        const int fd = open_(AT_FDCWD, fileSystemName(root_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, root_);
        if (fd < 0) {
            reportError(root_, -fd);
            return {};
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            reportError(root_, error);
            return {};
        }
        DirHandle handle(dir);
        // The root is judged by its markers alone. Its name and place are not tested, so a root
        // called DerivedData is walked although the same folder further down would be left out.
        for (const auto& [marker, skip] : markers) {
            if (exists(::dirfd(dir), marker)) {
                if (options_.onSkip) options_.onSkip(skip, root_);
                return {};
            }
        }
        walkFolder(handle.get(), root_, QString(), QFileInfo(root_).fileName(), 0);
        if (options_.settle) {
            // Taken once the whole tree is read, so the age of a file is measured from the end of
            // the walk.
            const double end = Clock::shared()->wall();
            markStillCopying(entries_, end, options_.stop, settleSeconds());
        }
        return entries_;
    }

private:
    void reportError(const QString& path, int error) {
        if (options_.onError) options_.onError(path, error);
    }

    bool stopped() {
        // Once true it stays true and the callback is not asked again, so every level unwinds even
        // if the callback would now say no.
        if (!stopped_ && options_.stop && options_.stop()) stopped_ = true;
        return stopped_;
    }

    void walkFolder(DIR* dir, const QString& path, const QString& rel, const QString& folderName, int depth) {
        std::vector<QByteArray> names;
        bool reported = false;
        // A read that fails midway still leaves the names read so far, and those are handled
        // below. The flag keeps a later statx failure from reporting the same folder twice.
        if (const int error = readNames(dir, names)) {
            reportError(path, error);
            reported = true;
        }
        // Compares raw bytes, so the order does not depend on the locale: "Z.mov" comes before
        // "a.mov".
        std::sort(names.begin(), names.end());
        const int dirFD = ::dirfd(dir);
        for (const QByteArray& raw : names) {
            if (raw.startsWith('.')) continue;  // hidden
            if (stopped()) return;
            struct statx st {};
            // Works relative to the open folder and does not follow links. A link therefore shows
            // as neither folder nor regular file and falls out below, which keeps link loops out
            // of the walk.
            if (::statx(dirFD, raw.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                        STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &st) != 0) {
                // A file that went away meanwhile is simply gone; any other
                // failure means this folder cannot be read, said once.
                const int error = errno;
                if (error != ENOENT && !reported) {
                    reportError(path, error);
                    reported = true;
                }
                continue;
            }
            const QString name = fromFileSystemName(raw);
            const QString itemRel = rel.isEmpty() ? name : rel + u'/' + name;
            const QString itemPath = joined(path, name);
            if (S_ISDIR(st.stx_mode)) {
                enterFolder(dirFD, raw, itemPath, itemRel, name, folderName, depth);
                // Reads the flag instead of calling stopped(), which would run the stop callback
                // an extra time for each folder.
                if (stopped_) return;
                continue;
            }
            if (!S_ISREG(st.stx_mode)) continue;
            addFile(itemPath, itemRel, name, st);
        }
    }

    // Applies the tests in order of cost: the caller's exclusions, then the skip rules, then the
    // depth, and only then opens the folder. Everything goes through the parent's descriptor.
    void enterFolder(int parentFD, const QByteArray& raw, const QString& path, const QString& rel, const QString& name,
                     const QString& parentName, int depth) {
        // Matches the path exactly as the walk spells it, and leaves the folder without telling
        // onSkip.
        if (options_.skipping.contains(path)) return;
        // With a root that resolves to /data/v, the folder x/y gets the key /data/v/x/y. Text is
        // enough because no link is entered below the root.
        const QString key = placeKey(joined(rootKey_, rel));
        const auto hasItem = [&](const char* item) { return exists(parentFD, raw + '/' + item); };
        if (const std::optional<Skip> skip = folderSkip(key, name, parentName, places_, hasItem)) {
            if (options_.onSkip) options_.onSkip(*skip, path);
            return;
        }
        // Told before the open, so a folder that then proves too deep or unreadable has been
        // announced as well.
        if (options_.onFolder) options_.onFolder(path);
        // The root has depth 0, so a folder 200 levels down is still entered and one at 201 gets
        // ELOOP.
        if (depth + 1 > maxDepth) {
            reportError(path, ELOOP);
            return;
        }
        // The entry may have been swapped for a link since the statx; O_NOFOLLOW makes the open
        // fail then instead of leaving the tree.
        const int fd = open_(parentFD, raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, path);
        if (fd < 0) {
            reportError(path, -fd);
            return;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            const int error = errno;
            ::close(fd);
            reportError(path, error);
            return;
        }
        DirHandle handle(dir);
        walkFolder(dir, path, rel, name, depth + 1);
    }

    void addFile(const QString& path, const QString& rel, const QString& name, const struct statx& st) {
        const QString extension = extensionOf(name);
        const bool other = otherVideoExtensions().contains(extension);
        if (options_.kind == Kind::audio ? !soundExtensions().contains(extension)
                                         : !(videoExtensions().contains(extension) || other))
            return;
        Entry entry;
        entry.url = path;
        entry.relPath = rel;
        entry.size = qint64(st.stx_size);
        // A file with a problem is still listed, with the reason attached; the test for other
        // videos needs to know about it.
        entry.skipReason = fileProblemOf(path, entry.size);
        if (options_.kind == Kind::video && other && !keepsOtherVideo(path, extension, entry.size, !entry.skipReason))
            return;
        entry.mtime = seconds(st.stx_mtime);
        // Not every file system records a birth time, and a zero one counts as unknown. The
        // modification time stands in, and the present time if that is 0 too.
        if ((st.stx_mask & STATX_BTIME) && (st.stx_btime.tv_sec != 0 || st.stx_btime.tv_nsec != 0))
            entry.created = seconds(st.stx_btime);
        else if (entry.mtime != 0)
            entry.created = entry.mtime;
        else
            entry.created = Clock::shared()->wall();
        entries_.append(std::move(entry));
    }

    const Options& options_;
    QString root_;
    OpenFolder open_;
    Places places_;
    QString rootKey_;
    QList<Entry> entries_;
    bool stopped_ = false;
};

}  // namespace

QString toText(Skip skip) {
    for (const Named& n : skipNames)
        if (n.skip == skip) return QString::fromUtf16(n.text);
    return {};
}

std::optional<Skip> skipFromText(const QString& text) {
    // The match is exact: "appData" is found, "AppData" gives none.
    for (const Named& n : skipNames)
        if (text == QStringView(n.text)) return n.skip;
    return std::nullopt;
}

QList<Skip> allSkips() {
    QList<Skip> all;
    for (const Named& n : skipNames) all.append(n.skip);
    return all;
}

// An opener returns a descriptor or the negated errno, never plain -1. Callers negate a negative
// result to get the error, so a replacement must do the same.
OpenFolder systemOpenFolder() {
    return [](int atFD, const char* name, int flags, const QString&) {
        const int fd = ::openat(atFD, name, flags);
        return fd >= 0 ? fd : -errno;
    };
}

QList<Entry> walk(const QString& root, const Options& options) {
    // Makes the path absolute and tidies it but does not resolve links, so the entries keep the
    // caller's way of reaching the folder.
    const QString standardized = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    return Walk(standardized, options).run();
}

SkippedRoot::SkippedRoot(Skip kind) : Failure(text(kind).toStdString(), "walk.skippedRoot"), kind_(kind) {}

QString SkippedRoot::text(Skip kind) {
    switch (kind) {
    case Skip::marked: return QStringLiteral("Not read: this folder holds .sonark-skip. Remove that file to read it.");
    case Skip::exports: return QStringLiteral("Not read: this folder holds Sonark's own exports.");
    default:
        return QStringLiteral(
            "Not read: this folder is a code project (it holds .git). Add the folder inside it that holds the videos.");
    }
}

Unreadable::Unreadable(Why why, qint64 inside)
    : Failure(message(why, inside).toStdString(), "walk.unreadable"), why_(why), inside_(inside) {}

Unreadable::Why Unreadable::whyFrom(int error) {
    // EPERM and EACCES get advice of their own. Any other error, a missing folder (ENOENT)
    // included, is told as a drive error.
    if (error == EPERM) return Why::notAllowed;
    if (error == EACCES) return Why::noPermission;
    return Why::driveError;
}

QString Unreadable::message(Why why, qint64 inside) {
    // `inside` counts unreadable folders below the chosen one; 0 means that the chosen folder
    // itself could not be read.
    const QString place = inside == 0   ? QStringLiteral("this folder")
                          : inside == 1 ? QStringLiteral("1 folder ") + ReasonText::insideThisOne.toString()
                                        : QLocale().toString(inside) + QStringLiteral(" folders ") +
                                              ReasonText::insideThisOne.toString();
    QString text;
    switch (why) {
    case Why::notAllowed:
        text = ReasonText::folderNotAllowedStart.toString() + place +
               QStringLiteral(" any more. Allow it in the system settings, then scan again.");
        break;
    case Why::noPermission:
        text = ReasonText::folderNoPermissionStart.toString() + place +
               QStringLiteral(". Change that in the file manager (Properties › Permissions), then scan again.");
        break;
    case Why::driveError:
        text = ReasonText::folderDriveErrorStart.toString() + place +
               QStringLiteral(": the drive gave an error. Check the drive, then scan again.");
        break;
    }
    return text + QStringLiteral(" What was read before stays as it is.");
}

void checkReadable(const QString& folder, const OpenFolder& openFolder) {
    const OpenFolder open = openFolder ? openFolder : systemOpenFolder();
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const int fd = open(AT_FDCWD, fileSystemName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, path);
    if (fd < 0) throw Unreadable(Unreadable::whyFrom(-fd), 0);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        throw Unreadable(Unreadable::whyFrom(error), 0);
    }
    DirHandle handle(dir);
    std::vector<QByteArray> names;
    // A folder can open and still fail while its names are read, so the whole list is read here
    // and then dropped.
    if (const int error = readNames(dir, names)) throw Unreadable(Unreadable::whyFrom(error), 0);
}

QString placeKey(const QString& path) { return QDir::cleanPath(path); }

// Resolves the path on disk, while placeKey only normalizes text. Roots and places both go through
// here, so that two spellings of one folder compare equal.
QString keyOf(const QString& path) { return placeKey(AppPaths::canonicalPath(path)); }

namespace {

// A place inside another place of the same kind is never met by a walk, which
// leaves the outer one first; keeping it would only count that place twice.
// Merged /usr makes this common: /bin, /lib and /sbin resolve into /usr.
Places withoutNested(Places places) {
    for (auto it = places.begin(); it != places.end();) {
        bool nested = false;
        for (QString parent = it->first; !nested;) {
            const qsizetype slash = parent.lastIndexOf(u'/');
            // Stops before "/", so a place at the root of the file system never counts as the
            // outer one.
            if (slash <= 0) break;
            parent.truncate(slash);
            const auto outer = places.find(parent);
            // The kind must match too: ~/.local/share/Trash stays although ~/.local is listed,
            // because one is trash and the other library.
            nested = outer != places.end() && outer->second == it->second;
        }
        // Erasing while going on is harmless to deeper places: with /a, /a/b and /a/b/c of one
        // kind, /a/b goes first and /a/b/c still finds /a.
        it = nested ? places.erase(it) : std::next(it);
    }
    return places;
}

}  // namespace

Places defaultPlaces() {
    const AppPaths::Context& context = AppPaths::currentContext();
    const QString home = context.realHome.isEmpty() ? QDir::homePath() : context.realHome;
    // The places the walk never enters, as this system lays them out: the
    // user's own application data (the counterpart of a home Library folder)
    // and the freedesktop Trash; system-wide add-ons and state; the system's
    // own files and the kernel's virtual file systems; the program's data.
    const std::pair<QString, Skip> fixed[] = {
        {home + QStringLiteral("/.local"), Skip::library},
        {home + QStringLiteral("/.local/share/Trash"), Skip::trash},
        {QStringLiteral("/opt"), Skip::library},
        {QStringLiteral("/var"), Skip::library},
        {QStringLiteral("/usr"), Skip::system},
        {QStringLiteral("/etc"), Skip::system},
        {QStringLiteral("/boot"), Skip::system},
        {QStringLiteral("/bin"), Skip::system},
        {QStringLiteral("/sbin"), Skip::system},
        {QStringLiteral("/lib"), Skip::system},
        {QStringLiteral("/lib32"), Skip::system},
        {QStringLiteral("/lib64"), Skip::system},
        {QStringLiteral("/libx32"), Skip::system},
        {QStringLiteral("/proc"), Skip::system},
        {QStringLiteral("/sys"), Skip::system},
        {QStringLiteral("/dev"), Skip::system},
        {QStringLiteral("/run"), Skip::system},
    };
    Places places;
    // Paths that resolve to the same folder share a key, and the later assignment wins.
    for (const auto& [path, skip] : fixed) places[keyOf(path)] = skip;
    const QString dataHome = context.environment.value(QStringLiteral("XDG_DATA_HOME"));
    // A relative value is ignored, so only an absolute data folder adds a second Trash.
    if (dataHome.startsWith(u'/')) places[keyOf(dataHome + QStringLiteral("/Trash"))] = Skip::trash;
    places[keyOf(MacPaths::base())] = Skip::appData;
    // The program's own folders are entered last, so they keep the appData reason if a key is
    // already taken.
    for (const QString& store : AppPaths::realStores(context)) places[keyOf(store)] = Skip::appData;
    return withoutNested(std::move(places));
}

Places keyedPlaces(const Places& places) {
    Places keyed;
    for (const auto& [path, skip] : places) keyed[keyOf(path)] = skip;
    return withoutNested(std::move(keyed));
}

std::optional<Skip> folderSkip(const QString& key, const QString& name, const QString& parentName,
                               const Places& places, const std::function<bool(const char*)>& hasItem) {
    // The first rule that fits wins: the known place, then the markers in their order, then build
    // output, then names. A DerivedData folder that holds .git is thus a codeProject.
    if (const auto place = places.find(key); place != places.end()) return place->second;
    for (const auto& [marker, skip] : markers)
        if (hasItem && hasItem(marker)) return skip;
    if (name == u"DerivedData" || extensionOf(name) == u"xcarchive" ||
        (name == u"Products" && parentName == u"Build"))
        return Skip::buildOutput;
    if (codeAndCacheNames().contains(name)) return Skip::codeAndCaches;
    return std::nullopt;
}

std::optional<QString> relativePath(const QString& path, const QString& root) {
    const QString prefix = root == u"/" ? root : root + u'/';
    // Works on text only and expects a root without a closing slash. For root /a/b, /a/b/c.mov
    // gives "c.mov"; /a/bc and /a/b itself give none.
    if (!path.startsWith(prefix) || path.size() == prefix.size()) return std::nullopt;
    return path.mid(prefix.size());
}

std::optional<QString> fileProblemOf(const QString& path, qint64 size) {
    // Tested before the size, so a placeholder of 0 bytes is reported as online-only and not as
    // empty.
    if (hasPlaceholderAttribute(path))
        return ReasonText::onlineOnlyInDropbox.toString();
    if (size == 0) return ReasonText::emptyFile.toString();
    return std::nullopt;
}

FileProblem fileProblem(const QString& path) {
    struct stat st {};
    // Returns errno when the file cannot be looked at, else 0 with the reason, if there is one. A
    // link is not followed.
    if (::lstat(fileSystemName(path).constData(), &st) != 0) return {errno, std::nullopt};
    return {0, fileProblemOf(path, qint64(st.st_size))};
}

bool keepsOtherVideo(const QString& path, const QString& extension, qint64 size, bool noProblem) {
    if (path.toLower().endsWith(QStringLiteral(".d.mts"))) return false;  // a code declaration file
    // Small files stay only when they carry a problem to show: an empty .mkv is listed with its
    // reason, a sound one of 40,000 bytes is dropped.
    if (size <= 65535) return !noProblem;
    // A file with a problem is kept without being read; of the rest, only the two transport stream
    // extensions need a look at the content.
    if (!noProblem || (extension != u"mts" && extension != u"m2ts")) return true;
    // A transport stream starts with the sync byte 0x47, alone or after a
    // 4-byte time stamp.
    const Descriptor file(::open(fileSystemName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const int fd = file.fd;
    if (fd < 0) return false;
    unsigned char head[8] = {};
    ssize_t got = 0;
    // One read may return fewer bytes than asked or be interrupted by a signal, so it repeats
    // until 8 bytes, the end or an error.
    while (got < ssize_t(sizeof head)) {
        const ssize_t n = ::read(fd, head + got, sizeof head - size_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    // Five bytes are the least that make head[4] a byte from the file and not the initial zero.
    return got >= 5 && (head[0] == 0x47 || head[4] == 0x47);
}

// Picks the files modified within `settle` seconds of `end`, waits once for all of them, then
// looks at each again. With end 1000 and settle 10, a file from 995 is checked at about 1005 and
// passes if unchanged; one from 990 is already old enough and is not looked at.
void markStillCopying(QList<Entry>& entries, double end, const std::function<bool()>& stop, double settle) {
    if (settle <= 0) return;
    QList<qsizetype> fresh;
    double newest = -1e300;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // A time more than a second ahead of `end` is passed over, since waiting would not make
        // such a file old enough.
        if (e.skipReason || e.mtime > end + 1 || end - e.mtime >= settle) continue;
        fresh.append(i);
        newest = std::max(newest, e.mtime);
    }
    if (fresh.isEmpty()) return;
    const std::shared_ptr<Clock> clock = Clock::shared();
    // The wait never goes past end + settle, even when the newest file is dated slightly after
    // `end`.
    const double until = std::min(end + settle, newest + settle);
    // Sleeps at most a quarter second at a time so that a stop is noticed soon. The files are
    // still checked after a stop, and those too recent get marked.
    for (double left = until - clock->wall(); left > 0 && !(stop && stop()); left = until - clock->wall())
        clock->sleep(std::clamp(left, 0.01, 0.25), std::stop_token());
    const double now = clock->wall();
    for (const qsizetype i : fresh) {
        Entry& e = entries[i];
        struct stat st {};
        // A file that has gone since keeps its entry as the walk made it.
        if (::lstat(fileSystemName(e.url).constData(), &st) != 0) continue;
        const qint64 size = qint64(st.st_size);
        const double mtime = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
        const bool changed = size != e.size || std::abs(mtime - e.mtime) >= 0.001;
        e.size = size;
        e.mtime = mtime;
        // Unchanged is not enough: a copy may merely pause, so a file younger than `settle` is
        // marked as well.
        if (changed || now - mtime < settle) e.skipReason = ReasonText::stillCopying.toString();
    }
}

double settleSeconds() {
    // Settled at the first call for the whole process. The 0 under tests makes markStillCopying
    // return at once, without a wait.
    static const double value = AppPaths::resolved().origin == AppPaths::Resolution::Origin::tests ? 0.0 : 10.0;
    return value;
}

}  // namespace sonark::FolderWalker
