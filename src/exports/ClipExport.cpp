/*
 * Writes the finds of a request as video files, one after the other on the calling thread. For
 * each find, `exportClips` works out a subfolder from the layout and hands over to `writeMoment`
 * or `writeWhole`; an exception from either becomes a failure entry, so the run goes on with the
 * next find. Both writers give the placed file its filmed date and return its final path. Calls
 * that report through `errno` must have it read or saved before another system call changes it.
 */
#include "exports/ClipExport.h"

#include "exports/ExportNames.h"
#include "exports/ExportTemp.h"
#include "exports/WholeFileProblem.h"

#include "core/FileNames.h"
#include "footage/FileError.h"
#include "footage/PhotosSource.h"
#include "foundation/Journal.h"
#include "foundation/concurrency/CancellationError.h"
#include "index/LocalFiles.h"
#include "media/VideoFacts.h"

#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonark {

namespace {

// A find that cannot be written: its reason as the failure entry says it.
class FindFailed : public Failure {
public:
    explicit FindFailed(const QString& reason) : Failure(reason.toStdString()) {}
};

// Makes the folder with its missing parents; the system's reason when it
// cannot.
std::optional<QString> makeFolders(const QString& folder) {
    // Works from the inside out: for /a/b/c with only /a there, the call for /a/b finds /a, makes
    // b and returns, then c is made. `stat` follows links, so a link to a folder counts as a
    // folder.
    const QByteArray path = fileSystemName(folder);
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::nullopt;
        return ClipExporter::systemText(ENOTDIR);
    }
    // Above 0 rather than from 0, so the recursion ends at a top-level name and isn't called with
    // an empty path.
    const qsizetype slash = folder.lastIndexOf(u'/');
    if (slash > 0)
        if (std::optional<QString> parent = makeFolders(folder.left(slash))) return parent;
    // EEXIST counts as success, because another process may make the folder between the `stat`
    // above and this call.
    if (::mkdir(path.constData(), 0755) == 0 || errno == EEXIST) return std::nullopt;
    return ClipExporter::systemText(errno);
}

QString reasonOf(const std::exception& error) {
    if (const auto* placeholder = dynamic_cast<const Placeholder*>(&error)) return placeholder->reason();
    return QString::fromUtf8(error.what());
}

}  // namespace

void ClipExporter::writeMarker(const QString& folder) {
    // O_EXCL makes the open fail when anything has this name, a link included, so an existing
    // entry isn't written to or followed.
    const QByteArray path = fileSystemName(appendPath(folder, QString::fromLatin1(exportMarkerName)));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const qsizetype size = exportMarkerText.size();
    // `write` may take fewer bytes than offered, so the loop goes on from what was written. An
    // interrupted call is repeated; any other error ends the loop with the marker as far as it
    // got.
    for (qsizetype written = 0; written < size;) {
        const ssize_t w = ::write(fd, exportMarkerText.constData() + written, size_t(size - written));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        written += w;
    }
    ::close(fd);
}

ClipExporter::TimeRange ClipExporter::momentRange(double d, double c) {
    // Written as a negation so that a NaN length also gives the empty range.
    if (!(d > 0)) return {0, 0};
    if (d <= 30) return {0, d};
    // With d = 100: c = 50 gives 45 to 75; c = 2 starts at 0 and gives 0 to 30; c = 90 would run
    // from 85 to 115, so the last line gives 70 to 100.
    const double s = std::max(c - 5, 0.0);
    if (s + 30 < d) return {s, s + 30};
    return {std::max(d - 30, 0.0), d};
}

void ClipExporter::setFileTime(const QString& path, double seconds) {
    // An infinite or NaN time has no `time_t` value, so the file keeps the time it has.
    if (!std::isfinite(seconds)) return;
    timespec times[2];
    // Rounded down, not towards zero, so the nanoseconds stay positive before 1970: -1.25 becomes
    // -2 s and 750,000,000 ns.
    times[0].tv_sec = static_cast<time_t>(std::floor(seconds));
    times[0].tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    times[1] = times[0];
    ::utimensat(AT_FDCWD, fileSystemName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

ClipExporter::Writer::Writer(ClipServices services, std::shared_ptr<ExportTemp> temp)
    : Writer(std::move(services), std::move(temp), Seams{}) {}

ClipExporter::Writer::Writer(ClipServices services, std::shared_ptr<ExportTemp> temp, Seams seams)
    : services_(std::move(services)), temp_(std::move(temp)), seams_(std::move(seams)) {}

ClipExporter::Result ClipExporter::Writer::exportClips(const Request& request) {
    Result result;
    result.folder = request.folder;
    // The answer isn't needed here: each find makes its own folder below this one, or this one
    // again when flat, and a refusal there becomes that find's failure entry.
    makeFolders(request.folder);
    // Comes before the first video, so the folder is already marked when footage-like files begin
    // to appear in it.
    writeMarker(request.folder);

    const qint64 total = request.finds.size();
    for (qint64 i = 0; i < total; ++i) {
        // Finds not reached after a stop are in neither list, so `exported` and `failed` together
        // can be fewer than the finds.
        if (request.stop.stop_requested()) break;
        if (request.progress) request.progress(i, total);
        const Clip& find = request.finds[i];
        const QString title = request.title ? request.title(find) : QString();
        const QString release = request.release ? request.release(find) : QString();
        const QString night = request.night ? request.night(find) : QString();
        const QString track = safeName(title, QStringLiteral("Untitled"), 80);
        QString folder = request.folder;
        // Flat keeps the export folder itself. A night such as "Gigs / 2024-05-03 Club" first
        // becomes "Gigs - 2024-05-03 Club", so that source and folder read as one folder name.
        if (request.layout == Layout::releaseTrack)
            folder = appendPath(appendPath(folder, safeName(release, QStringLiteral("No release"), 80)), track);
        else if (request.layout == Layout::nightTrack)
            folder = appendPath(appendPath(folder, safeName(QString(night).replace(QStringLiteral(" / "), QStringLiteral(" - ")),
                                                            QStringLiteral("Footage"), 80)),
                                track);
        try {
            // Inside the try, so a folder that can't be made costs this find only. For later finds
            // with the same folder it is just a lookup.
            if (const std::optional<QString> refused = makeFolders(folder)) throw FindFailed(*refused);
            const QString written = request.mode == Mode::moment ? writeMoment(request, find, title, folder)
                                                                 : writeWhole(request, find, title, folder);
            result.exported.append(written);
        } catch (const std::exception& e) {
            result.failed.append({find.fileName, reasonOf(e)});
        }
    }
    // Told after a stop too, so a caller can take (total, total) as the end of the run but not as
    // proof that every find was handled.
    if (request.progress) request.progress(total, total);
    journal(QStringLiteral("export.clips"), {{QStringLiteral("exported"), result.exported.size()},
                                              {QStringLiteral("failed"), result.failed.size()},
                                              {QStringLiteral("moment"), request.mode == Mode::moment
                                                                             ? QStringLiteral("yes")
                                                                             : QStringLiteral("no")}});
    return result;
}

QString ClipExporter::Writer::writeMoment(const Request& request, const Clip& find, const QString& title,
                                          const QString& folder) {
    const bool photos = find.sourceKind == SourceRow::Kind::photos;
    // An unknown length gives 0 to 0 for now; the range is worked out again below, once the opened
    // file has told its length.
    TimeRange range = momentRange(find.duration, find.clipStart);
    // Without a recorded length the cut would be empty: the file's own length
    // is read instead, which a video that only Dropbox holds cannot give.
    const bool lengthUnknown = !(find.duration > 0);
    // A Photos video passes, as its file is only there to be read after `openClipAsset` has opened
    // it.
    if (lengthUnknown && !photos && !playableFile(find)) throw FindFailed(unknownLengthReason);
    const ClipAsset asset = openClipAsset(find, request.allowNetwork, range.start, range.end - range.start, false,
                                          services_, std::nullopt, request.stop);
    if (lengthUnknown) {
        double length = 0;
        // An error while reading leaves the length at 0, so it ends with the same reason as a file
        // that states no length.
        try {
            length = VideoFacts::read(fileSystemName(asset.file).toStdString(), request.stop).duration;
        } catch (const std::exception&) {
        }
        if (!(length > 0)) throw FindFailed(unknownLengthReason);
        range = momentRange(length, find.clipStart);
    }
    const QString name = clipBaseName(find, title) + QStringLiteral(".mov");
    // The movie is finished before `placeFile` is called, so a cut that throws has put nothing
    // into the export folder.
    const QString movie = exportMovie(*temp_, asset.file, range, name, find.filmed, false, standardPresets,
                                      request.stop, seams_.cutter);
    const std::optional<QString> placed = placeFile(movie, folder, name);
    if (!placed) {
        // Saved first, since the `unlink` may set `errno` anew and the entry would then give the
        // wrong reason.
        const int error = errno;
        ::unlink(fileSystemName(movie).constData());
        throw FindFailed(ClipExporter::systemText(error));
    }
    setFileTime(*placed, find.filmed);
    return *placed;
}

QString ClipExporter::Writer::writeWhole(const Request& request, const Clip& find, const QString& title,
                                         const QString& folder) {
    if (find.sourceKind == SourceRow::Kind::photos) {
        // The extension comes from the recorded file name, as there is no source path to take it
        // from; the branch for files uses the path really copied.
        const QString name = clipFileName(find, title, ClipExporter::fileExtension(find.fileName));
        // The name is claimed before the video is written to it, so every failure after this point
        // has to remove the target again.
        const std::optional<QString> target = claimName(folder, name);
        if (!target) throw FindFailed(ClipExporter::systemText(errno));
        try {
            writePhotosVideoFile(*services_.photos->library(), photosLocalID(find.videoID), *target,
                                 request.allowNetwork);
        } catch (...) {
            ::unlink(fileSystemName(*target).constData());
            throw;
        }
        setFileTime(*target, find.filmed);
        return *target;
    }
    if (const std::optional<WholeFileProblem> problem = wholeFileProblem(find, std::nullopt))
        throw FindFailed(toText(*problem));
    // Looked up separately from the check above, because the copy needs the actual path, and
    // without one the find fails with its own reason.
    const std::optional<QString> source = playableFile(find);
    if (!source) throw FindFailed(wholeNotHereReason);
    const QString name = clipFileName(find, title, ClipExporter::fileExtension(*source));
    const std::optional<QString> placed = placeCopy(*source, folder, name, seams_.copier);
    // `errno` still holds the error of `placeCopy` here; a call put in between could replace it.
    if (!placed) throw FindFailed(ClipExporter::systemText(errno));
    setFileTime(*placed, find.filmed);
    return *placed;
}

}  // namespace sonark
