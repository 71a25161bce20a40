/*
 * Names, writes, discards and trims the movies made from remote sound, with a register of uses
 * deciding which files the trim must leave alone. newMovie registers a path before any file exists
 * there, and the two writers share writeThroughPart, which registers the part file for just as
 * long as the build runs. discard gives the use back and deletes the file. trimMovies may run
 * beside all of these, since it asks the register before each removal.
 */
#include "dropbox/remote/DropboxAudio.h"

#include "core/FileNames.h"
#include "foundation/Journal.h"
#include "foundation/MacPaths.h"
#include "foundation/OwnFolder.h"
#include "media/MediaError.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <QVariantMap>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark::dropbox {

// The inverse of strategyFromText; a new strategy needs a line in both. A value outside the enum
// gives a null string.
QString toText(Strategy strategy) {
    switch (strategy) {
    case Strategy::single: return QStringLiteral("single");
    case Strategy::wholeSpan: return QStringLiteral("wholeSpan");
    }
    return {};
}

std::optional<Strategy> strategyFromText(const QString& text) {
    if (text == u"single") return Strategy::single;
    if (text == u"wholeSpan") return Strategy::wholeSpan;
    return std::nullopt;
}

namespace DropboxAudio {

namespace {

// The names this folder holds: movies and their part files.
bool isMovieName(const QByteArray& name) {
    // Built once and reused. Hex digits match in either case, although newMovie writes capitals,
    // and a name with anything before or after the pattern is not ours.
    static const QRegularExpression shape(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\.mov(\\.part)?$"));
    return shape.match(QString::fromLatin1(name)).hasMatch();
}

bool isPartName(const QByteArray& name) { return name.endsWith(".part"); }

// Holds one use of the part file of `path` while a write runs, and turns the
// builders' failures into the remote reader's.
template <typename Build>
qint64 writeThroughPart(const QString& path, Build&& build) {
    // `part` must be declared before `release`, which keeps a reference to it and reads it while
    // being destroyed.
    const QString part = QString::fromStdString(RemoteAudio::soundMoviePartPath(path.toStdString()));
    liveFiles().use(part);
    struct Release {
        const QString& part;
        // Runs on return and on any exception, so a failed write does not leave its part file
        // registered, which would shield it from the trim.
        ~Release() { liveFiles().done(part); }
    } release{part};
    try {
        // Only a MovieFailure is translated; other exceptions pass through unchanged.
        return build(fileSystemName(path).toStdString());
    } catch (const MovieFailure& failure) {
        throw RemoteAudio::toRemote(failure);
    }
}

// Seconds with the fraction kept: 100 s and 500,000,000 ns give 100.5, so files written within one
// second still sort by age.
double modified(const struct stat& status) {
    return double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

LiveFiles& liveFiles() {
    // Never destroyed: assets released during exit still take their use back.
    static auto* files = new LiveFiles;
    return *files;
}

QString folder() { return MacPaths::base() + QStringLiteral("/Dropbox Audio"); }

QString newMovie() {
    const OwnFolder own = OwnFolder::claim(folder(), isMovieName);
    if (!own.isOurs())
        throw MediaError(MediaCode::writeFailed, "The folder for sound read from Dropbox could not be made.");
    const QString path = own.path() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".mov");
    // Registered before the path is handed out, so there is no moment in which the file exists
    // without a use.
    liveFiles().use(path);
    return path;
}

// Hands each body on as a pointer and a length, in the order given, so body k must belong to range
// k.
qint64 writeMovie(const RemoteAudio::Prepared& plan, const std::vector<RemoteAudio::Range>& ranges,
                  const std::vector<QByteArray>& bodies, const QString& path) {
    std::vector<RemoteAudio::Bytes> views;
    views.reserve(bodies.size());
    for (const QByteArray& body : bodies)
        views.emplace_back(reinterpret_cast<const std::uint8_t*>(body.constData()), std::size_t(body.size()));
    return writeThroughPart(path, [&](const std::string& file) { return RemoteAudio::soundMovie(plan, ranges, views, file); });
}

qint64 writeMovieFromCutter(const RemoteAudio::Prepared& plan, const RemoteAudio::ChunkBodies& chunks,
                            const QString& path) {
    return writeThroughPart(path,
                            [&](const std::string& file) { return RemoteAudio::soundMovieFromCutter(plan, chunks, file); });
}

// Safe to call for a movie that was never written, as the file may be absent.
void discard(const QString& path) {
    liveFiles().done(path);
    ::unlink(fileSystemName(path).constData());  // a missing file is no error
}

qint64 trimMovies(qint64 maxBytes, double now) {
    struct stat status {};
    // Looked at before the claim, because claiming would make a missing folder just to find it
    // empty.
    if (::lstat(fileSystemName(folder()).constData(), &status) != 0) return 0;
    const OwnFolder own = OwnFolder::claim(folder(), isMovieName);
    struct Movie {
        QByteArray name;
        QString path;
        qint64 size;
        double modified;
    };
    std::vector<Movie> movies;
    for (const OwnFolder::Entry& entry : own.entries()) {
        // Nothing but our files belongs here: a link goes as a link, its
        // target untouched; a folder is left alone.
        if (S_ISLNK(entry.status.st_mode)) {
            own.remove(entry.name);
            continue;
        }
        if (!S_ISREG(entry.status.st_mode)) continue;
        movies.push_back({entry.name, own.path() + u'/' + fromFileSystemName(entry.name), qint64(entry.status.st_size),
                          modified(entry.status)});
    }
    // Stable, so files with the same date keep the order in which they were listed.
    std::stable_sort(movies.begin(), movies.end(), [](const Movie& a, const Movie& b) { return a.modified < b.modified; });
    qint64 total = 0;
    // Files in use count too, though they cannot be removed. With a maximum of 100 and sizes 60
    // (in use), 50 and 30 from oldest to newest, the total is 140; the 60 is passed over, the 50
    // goes, and at 90 the 30 stays.
    for (const Movie& movie : movies) total += movie.size;
    qint64 removed = 0;
    for (const Movie& movie : movies) {
        // Tested against the running total, so removal for size ends as soon as the rest fits. Age
        // and part files count even when the total is small.
        const bool candidate = total > maxBytes || now - movie.modified > kMaxAge || isPartName(movie.name);
        if (!candidate || liveFiles().contains(movie.path)) continue;
        // A file that could not be removed still takes up room, so the total stays as it is and
        // newer files may have to go.
        if (!own.remove(movie.name)) continue;
        total -= movie.size;
        removed += movie.size;
    }
    // Whole thousands: 2,500 removed bytes are journaled as 2. Links removed above are not
    // counted.
    if (removed > 0) journal(QStringLiteral("dropbox.trimmed"), {{QStringLiteral("kb"), removed / 1000}});
    return removed;
}

}  // namespace DropboxAudio
}  // namespace sonark::dropbox
