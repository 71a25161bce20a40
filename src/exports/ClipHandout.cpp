/*
 * Makes one clip file in a dated folder below the data folder, and removes such files once they
 * are old. `Maker::make` settles on the whole file or the moment, gets the input from Photos, a
 * local file or Dropbox, and places the result in the day folder. `sweep` goes by modification
 * time and by the marker in each day folder, so it depends on `make` stamping its files and on
 * `dayFolder` writing that marker. The functions between them put into words why a clip can't be
 * handed out and where its video would come from.
 */
#include "exports/ClipHandout.h"

#include "exports/ClipExport.h"
#include "exports/CountedBytes.h"
#include "exports/ExportNames.h"
#include "exports/WholeFileProblem.h"

#include "core/DropboxFailure.h"
#include "core/FileNames.h"
#include "core/ReasonTexts.h"
#include "footage/CloudMark.h"
#include "footage/DropboxRoots.h"
#include "footage/PhotosPending.h"
#include "footage/PhotosSource.h"
#include "foundation/Journal.h"
#include "foundation/OwnFolder.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"
#include "index/LinkFootage.h"
#include "index/LocalFiles.h"
#include "media/VideoFacts.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace sonark {

namespace {

// Makes one level only and ignores failure, so callers go from the outer folder inwards; a folder
// that exists stays as it is. Only the owner gets access.
void makeFolder(const QString& path) { ::mkdir(fileSystemName(path).constData(), 0700); }

const QByteArray exportMarker(ClipExporter::exportMarkerName);

// "YYYY-MM-DD", the only names of day folders.
bool isDayName(const QByteArray& name) {
    // Compiled once and kept. It checks the shape of the name, not whether the date exists.
    static const QRegularExpression day(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    return day.match(QString::fromLatin1(name)).hasMatch();
}

// What an earlier build left in the two folders above the day folders.
bool isExportsOwnName(const QByteArray& name) { return name == "Handouts" || name == exportMarker; }
bool isHandoutsOwnName(const QByteArray& name) { return isDayName(name) || name == exportMarker; }

// The exports and handouts folders of the data folder, checked to be ours
// (a link in their place removed as a link and the folder made again).
OwnFolder claimHandouts(const QString& dataFolder) {
    // The inner folder is claimed through the outer one just claimed, not by a path of its own, so
    // the order of the two matters.
    const OwnFolder exports = OwnFolder::claim(appendPath(dataFolder, QStringLiteral("Exports")), isExportsOwnName);
    return OwnFolder::claimInside(exports, QStringLiteral("Handouts"), isHandoutsOwnName);
}

// Seconds since 1970 with their fraction, the same scale as the `now` that `sweep` compares it
// with.
double modifiedAt(const struct stat& st) { return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9; }


}  // namespace

QString ClipHandout::toText(Mode mode) {
    // `modeFromSetting` looks for the same word, so a change here alone would turn a stored
    // "whole" into the moment.
    return mode == Mode::whole ? QStringLiteral("whole") : QStringLiteral("moment");
}

ClipHandout::Mode ClipHandout::modeFromSetting(const QString& text) {
    // Every text but "whole", an empty one included, gives the moment.
    return text == u"whole" ? Mode::whole : Mode::moment;
}

// --- Folders -------------------------------------------------------------------

QString ClipHandout::handoutsFolder(const QString& dataFolder) {
    // Comes first because `claimHandouts` claims its folders inside this one.
    makeFolder(dataFolder);
    const OwnFolder handouts = claimHandouts(dataFolder);
    ClipExporter::writeMarker(appendPath(dataFolder, QStringLiteral("Exports")));
    ClipExporter::writeMarker(handouts.path());
    return handouts.path();
}

QString ClipHandout::dayFolder(const QString& dataFolder, double date) {
    // Gives a path like <data folder>/Exports/Handouts/2024-05-03. `sweep` enters a folder only if
    // its name has this form and the marker is in it, so files in a day folder without the marker
    // would stay for good.
    const QString day = appendPath(handoutsFolder(dataFolder), ClipExporter::dayString(date));
    makeFolder(day);
    ClipExporter::writeMarker(day);
    return day;
}

qint64 ClipHandout::sweep(const QString& dataFolder, double now, double maxAge) {
    // Only through folders that are ours, held open and never followed
    // through a link: nothing of the user's goes, whatever stands in their place.
    const OwnFolder handouts = claimHandouts(dataFolder);
    // When the folder can't be claimed as ours, nothing in it is looked at or removed.
    if (!handouts.isOurs()) return 0;
    // Today's folder stays even when empty, since `make` may have just created it and be about to
    // place a file there.
    const QByteArray today = fileSystemName(ClipExporter::dayString(now));
    qint64 removed = 0;
    for (const OwnFolder::Entry& day : handouts.entries()) {
        // Passes over the marker and whatever else doesn't look like a day folder.
        if (!isDayName(day.name)) continue;
        if (S_ISLNK(day.status.st_mode)) {
            // A day folder replaced by a link goes as a link; its target stays.
            handouts.remove(day.name);
            continue;
        }
        if (!S_ISDIR(day.status.st_mode)) continue;
        // Opened from the held handle and without following links: if the folder is swapped for a
        // link after the listing, the open fails and the folder is skipped. The removals below go
        // through this handle, not through a path.
        const int dayFd =
            ::openat(handouts.handle(), day.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dayFd < 0) continue;
        // A failed listing gives no entries, which counts as unmarked, so the folder is left
        // alone.
        const std::optional<std::vector<OwnFolder::Entry>> entries = listEntriesAt(dayFd);
        // A day folder we made carries the export marker: any other is not ours.
        const bool marked = entries && std::any_of(entries->begin(), entries->end(), [](const OwnFolder::Entry& e) {
                                // A link or folder that merely has the marker's name doesn't
                                // count.
                                return e.name == exportMarker && S_ISREG(e.status.st_mode);
                            });
        if (!marked) {
            ::close(dayFd);
            continue;
        }
        // Counts what stays behind, both files still young enough and files that couldn't be
        // removed; either keeps the folder.
        qsizetype left = 0;
        for (const OwnFolder::Entry& entry : *entries) {
            // The marker is left out of the count and goes last, because a folder that still holds
            // files needs it to be recognised by the next sweep.
            if (entry.name == exportMarker) continue;
            // With a `maxAge` of 86,400, a file made 90,000 s ago goes and one made 80,000 s ago
            // stays; one of exactly that age stays too. Only these entries are counted as removed,
            // not markers or folders.
            if (now - modifiedAt(entry.status) > maxAge && removeEntryAt(dayFd, entry.name)) ++removed;
            else ++left;
        }
        // The marker has to go first, since only an empty folder can be removed; if it can't be
        // unlinked, the folder stays with it.
        if (left == 0 && day.name != today && ::unlinkat(dayFd, exportMarker.constData(), 0) == 0)
            ::unlinkat(handouts.handle(), day.name.constData(), AT_REMOVEDIR);
        ::close(dayFd);
    }
    if (removed > 0) journal(QStringLiteral("clip.handoutSwept"), {{QStringLiteral("files"), removed}});
    return removed;
}

// --- Why a clip cannot be handed out ----------------------------------------

std::optional<QString> ClipHandout::fileProblem(const QString& path, qint64 size) {
    // Tested before the size, so a file that is only online is reported as that even when its size
    // is 0.
    if (hasPlaceholderAttribute(path)) return ReasonText::onlineOnlyInDropbox.toString();
    // This system keeps no dataless files: the second rule never applies.
    if (size != 0) return std::nullopt;
    return ReasonText::emptyFile.toString();
}

bool ClipHandout::isOnlineOnly(const QString& problem) { return ReasonText::onlineOnlyReasons().contains(problem); }

// No answer means that the clip has no file path, not that it is ready. With a path there is a
// text in every case, `notHereText` when `fileProblem` finds nothing, so ask only once the clip is
// known to be unavailable, as `make` does.
std::optional<QString> ClipHandout::dragProblem(const Clip& clip) {
    const std::optional<QString> file = clip.fileURL();
    if (!file) return std::nullopt;
    const std::optional<QString> problem = fileProblem(*file, clip.size);
    if (problem && isOnlineOnly(*problem)) return onlineOnlyText;
    return notHereText;
}

QString ClipHandout::reasonText(const std::exception_ptr& error) {
    try {
        // Thrown again so that the catch clauses can sort it by type. `error` must hold an
        // exception: rethrowing a null pointer is undefined. The clause for `std::exception` has
        // to stay below the particular ones, or it would take their errors first.
        std::rethrow_exception(error);
    } catch (const Failure& failure) {
        return failure.reason();
    } catch (const CloudStalled&) {
        return QStringLiteral("iCloud stopped sending it");
    } catch (const DropboxFailure& failure) {
        if (failure.kind() == DropboxFailure::Kind::notConnected) return QStringLiteral("Dropbox isn't connected");
        QString text = QString::fromUtf8(failure.what());
        // Takes full stops and spaces off both ends, so " Path not found. " becomes "Path not
        // found"; those inside the text stay.
        const auto trimmed = [](QChar c) { return c == u'.' || c == u' '; };
        while (!text.isEmpty() && trimmed(text.back())) text.chop(1);
        while (!text.isEmpty() && trimmed(text.front())) text.remove(0, 1);
        return text;
    } catch (const std::exception& other) {
        QString text = QString::fromUtf8(other.what());
        const auto trimmed = [](QChar c) { return c == u'.' || c == u' '; };
        while (!text.isEmpty() && trimmed(text.back())) text.chop(1);
        while (!text.isEmpty() && trimmed(text.front())) text.remove(0, 1);
        return text;
    } catch (...) {
        // Something thrown that isn't a `std::exception` has no text to give, so the reason is
        // empty.
        return {};
    }
}

QString ClipHandout::sourceLabel(const Clip& clip, const std::optional<QStringList>& roots) {
    if (clip.sourceKind == SourceRow::Kind::photos) return QStringLiteral("photos");
    // A copy that can be played here wins over all remote places, so the roots are looked up only
    // when there is none.
    if (playableFile(clip)) return QStringLiteral("here");
    const QStringList rootList = roots ? *roots : DropboxRoots::local();
    // The first place that qualifies gives the answer. The `break`s below leave the switch, not
    // the loop, so a place that fails its test passes the turn to the next one.
    for (const ClipCopy& place : clip.places()) {
        switch (place.sourceKind) {
        case SourceRow::Kind::videoFolder: {
            // A copy in a video folder counts as Dropbox only if it is online only and lies below
            // a Dropbox root; a missing or empty file there doesn't.
            const QString path = appendPath(place.sourcePath, place.relPath);
            const std::optional<QString> problem = fileProblem(path, place.size);
            if (!problem || !isOnlineOnly(*problem)) break;
            const std::optional<QString> inside = DropboxRoots::dropboxPath(path, rootList);
            if (inside && !inside->isEmpty()) return QStringLiteral("dropbox");
            break;
        }
        case SourceRow::Kind::dropbox: {
            // For the source "s1" the id must begin with "d:s1:" and go on after it; the bare
            // prefix names no video.
            const QString head = QStringLiteral("d:") + place.sourceID + u':';
            if (place.videoID.startsWith(head) && place.videoID.size() > head.size()) return QStringLiteral("dropbox");
            break;
        }
        case SourceRow::Kind::dropboxLink: {
            if (!place.videoID.startsWith(u"l:")) break;
            // Both parts around the first colon must be there: "l:abc:/x.mp4" leaves "abc:/x.mp4"
            // and passes, while "l::x" and "l:abc:" don't.
            const QString rest = place.videoID.mid(2);
            const qsizetype colon = rest.indexOf(u':');
            if (colon > 0 && colon + 1 < rest.size()) return QStringLiteral("link");
            break;
        }
        default:
            break;
        }
    }
    return QStringLiteral("none");
}

// --- Reading ----------------------------------------------------------------

qint64 ClipHandout::expectedBytes(qint64 length, double start, double end, double duration) {
    // An estimate of the bytes a cut will read: the moment's share of the video with 5 s added,
    // plus 65,536. For 1,000,000,000 bytes, 600 s and a 30 s moment the share is 35 / 600, about
    // 58.4 million bytes in all. The share is capped at 1, which is also used when the length is
    // unknown, and the result is at least 1.
    const double fraction = duration > 0 ? std::min(1.0, (end - start + 5) / duration) : 1.0;
    return std::max<qint64>(1, static_cast<qint64>(double(length) * fraction) + 65'536);
}

ClipHandout::Got ClipHandout::remoteMoment(const Clip& clip, double start, double end, const ClipServices& services,
                                           const QStringList& roots, const std::function<void(double)>& progress,
                                           std::stop_token stop) {
    // Checked before `dropboxBytes` is called, so a clip without a remote copy fails with the text
    // for a missing file.
    if (ClipPlace::remoteCandidates(clip, roots, *services.listing).empty()) throw Failure(notHereText);
    const ClipBytes source = ClipPlace::dropboxBytes(clip, services, roots);
    std::optional<QString> link;
    // Set only when the bytes come through a shared link; traffic is counted per link, and other
    // Dropbox files leave it empty.
    if (source.candidate.isLinkID())
        if (const auto split = LinkFootage::splitVideoID(source.candidate.path)) link = split->first;
    CountedBytes counted(source.bytes, expectedBytes(source.bytes->length(), start, end, clip.duration), progress);
    MomentCut cut;
    try {
        cut = services.moments->cut(counted, momentFileName(source.fileName), 8, std::nullopt, start, end - start, stop);
    } catch (...) {
        // The requests were made even though the cut failed, so they still count against the link.
        // The bytes are 0 here because the number read comes only with a finished cut.
        if (link) services.traffic->count(*link, source.bytes->stats().requests, 0);
        throw;
    }
    if (link) {
        services.traffic->count(*link, 0, cut.bytesRead);
        services.traffic->count(*link, source.bytes->stats().requests, 0);
    }
    // The holder goes along with the path because it keeps the cut file in place; the caller must
    // hold it until it has read the file.
    return {cut.file, cut.bytesRead, cut.holder};
}

void ClipHandout::watchStall(const std::shared_ptr<PhotosPending>& pending, const std::shared_ptr<CloudMark>& mark,
                             double limit, Clock& clock, std::stop_token stop) {
    // Looks four times per limit, but at least every second and at most every 0.05 s: a limit of 2
    // s gives 0.5 s, one of 60 s gives 1 s.
    const double every = std::clamp(limit * 0.25, 0.05, 1.0);
    for (;;) {
        if (stop.stop_requested() || pending->finished()) return;
        if (!clock.sleep(every, stop)) return;
        const double since = mark->sinceGrowth();
        // Asked again because the request may have finished during the sleep, and a finished one
        // must not be cancelled as stalled.
        if (since > limit && !pending->finished()) {
            pending->cancel(std::make_exception_ptr(CloudStalled(since, mark->read().fraction)));
            return;
        }
    }
}

ClipHandout::Got ClipHandout::photosMovie(const QString& localID, PhotosSource& photos,
                                          const std::function<void(double)>& progress,
                                          const std::shared_ptr<Clock>& clock, std::stop_token stop) {
    const std::shared_ptr<Clock> time = clock ? clock : Clock::shared();
    // Made before the watcher starts, as the watcher and the request below must share the same one
    // for a cancel to reach the request.
    const std::shared_ptr<PhotosPending> pending = photos.makePending();
    const auto mark = std::make_shared<CloudMark>([time] { return time->awake(); });
    // The thread holds its own references to all it uses. Being declared after them, it is also
    // stopped and joined before the local ones go.
    std::jthread watcher([pending, mark, time](std::stop_token watchStop) {
        watchStall(pending, mark, stallLimit, *time, watchStop);
    });
    // Progress passes through `mark` on its way to the caller; that is how `watchStall` learns
    // that the download still grows.
    const PhotosVideo video = photos.request(
        localID, true, PhotosRendition::medium, [mark, progress](double f) { mark->note(f, progress); }, pending, stop);
    // The watcher ends when the jthread goes, whether the request answered or threw.
    qint64 bytes = 0;
    // Only a video that came from iCloud counts as fetched; one already here reports 0 bytes.
    if (video.inCloud && !video.file.isEmpty()) bytes = std::max<qint64>(0, QFileInfo(video.file).size());
    return {video.file, bytes, nullptr};
}

void ClipHandout::cloneOrCopy(const QString& source, const QString& target) {
    const int in = ::open(fileSystemName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw Failure(ClipExporter::systemText(errno));
    // O_EXCL means the target must be new: an existing file or link isn't overwritten but ends in
    // a failure.
    const int out = ::open(fileSystemName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0666);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        throw Failure(ClipExporter::systemText(error));
    }
    const bool ok = ClipExporter::cloneOrCopyBytes(in, out);
    // Kept before the two closes, which may change `errno`.
    const int error = errno;
    ::close(in);
    ::close(out);
    // The target was created by this call, so removing the partial copy can't take away a file
    // that was there before.
    if (!ok) {
        ::unlink(fileSystemName(target).constData());
        throw Failure(ClipExporter::systemText(error));
    }
}

// --- Making -----------------------------------------------------------------

ClipHandout::Handed ClipHandout::Maker::make(const Request& request, const std::optional<QStringList>& roots,
                                             double now, const std::function<void(double)>& progress,
                                             std::stop_token stop) const {
    const auto tell = [&](double f) {
        if (progress) progress(f);
    };
    // Getting the input fills the first 85 percent, so half a download shows as 0.425; the rest is
    // left for cutting and placing, and the final 1 comes only once the file is ready.
    const auto scaled = [&](double f) { tell(0.85 * f); };
    const Clip& clip = request.clip;
    const QString day = dayFolder(dataFolder, now);
    tell(0);
    const QStringList rootList = roots ? *roots : DropboxRoots::local();

    Mode mode = request.mode;
    bool refusedWhole = false;
    if (mode == Mode::whole) {
        // A whole file that is only in Dropbox isn't refused outright: the request falls back to
        // the moment, which can be cut from there, and `refusedWhole` tells the caller. Every
        // other problem ends here, with the text of `dragProblem` where there is one.
        if (const auto problem = ClipExporter::wholeFileProblem(clip, rootList)) {
            if (*problem != ClipExporter::WholeFileProblem::onlyInDropbox)
                throw Failure(dragProblem(clip).value_or(ClipExporter::toText(*problem)));
            mode = Mode::moment;
            refusedWhole = true;
        }
    }

    QString placed;
    qint64 fetched = 0;
    if (mode == Mode::whole && clip.sourceKind == SourceRow::Kind::photos) {
        const QString name = ClipExporter::clipFileName(clip, request.songTitle, ClipExporter::fileExtension(clip.fileName));
        // The name is taken before the video is fetched, so a fetch that throws must remove the
        // target again before the error goes on.
        const std::optional<QString> target = ClipExporter::claimName(day, name);
        if (!target) throw Failure(ClipExporter::systemText(errno));
        try {
            // The last argument allows the network, which the clip export leaves to its request.
            writePhotosVideoFile(*services.photos->library(), photosLocalID(clip.videoID), *target, true);
        } catch (...) {
            ::unlink(fileSystemName(*target).constData());
            throw;
        }
        placed = *target;
    } else if (mode == Mode::whole) {
        // The path is looked up here because the copy needs it and the extension comes from it.
        const std::optional<QString> source = playableFile(clip);
        if (!source) throw Failure(notHereText);
        const QString name = ClipExporter::clipFileName(clip, request.songTitle, ClipExporter::fileExtension(*source));
        const std::optional<QString> target = ClipExporter::placeCopy(*source, day, name, copier);
        if (!target) throw Failure(ClipExporter::systemText(errno));
        placed = *target;
    } else {
        // Gives 0 to 0 while the length is unknown; that range must not reach the cut and is
        // replaced below, once the input's length has been read.
        ClipExporter::TimeRange range = ClipExporter::momentRange(clip.duration, clip.clipStart);
        const bool lengthUnknown = !(clip.duration > 0);
        QString input;
        // Holds a cut moment's file until the movie below is written from it.
        std::shared_ptr<DropboxMomentFile> cutHolder;
        // The order sets the preference: Photos clips go through Photos, then a playable local
        // file is taken, and Dropbox only when it is the sole way. `fetched` stays 0 for a local
        // file.
        if (clip.sourceKind == SourceRow::Kind::photos) {
            const Got got = photosMovie(photosLocalID(clip.videoID), *services.photos, scaled, clock, stop);
            input = got.file;
            fetched = got.fetched;
        } else if (const std::optional<QString> file = playableFile(clip)) {
            input = *file;
        } else if (ClipPlace::onlyThroughDropbox(clip, rootList)) {
            // The cut needs the moment before it reads anything.
            if (lengthUnknown) throw Failure(ClipExporter::unknownLengthReason);
            const Got got = remoteMoment(clip, range.start, range.end, services, rootList, scaled, stop);
            input = got.file;
            fetched = got.fetched;
            cutHolder = got.holder;
        } else {
            throw Failure(dragProblem(clip).value_or(notHereText));
        }
        // Fetching can take long, so a stop is looked at before the work of cutting begins.
        if (stop.stop_requested()) throw CancellationError();
        if (lengthUnknown) {
            double length = 0;
            // A read that fails leaves the length at 0 and ends with the same reason as a file
            // that states none.
            try {
                length = VideoFacts::read(fileSystemName(input).toStdString(), stop).duration;
            } catch (const std::exception&) {
            }
            if (!(length > 0)) throw Failure(ClipExporter::unknownLengthReason);
            range = ClipExporter::momentRange(length, clip.clipStart);
        }
        const QString name = ClipExporter::clipBaseName(clip, request.songTitle) + QStringLiteral(".mov");
        // The movie is cut first and then placed, so a failed cut leaves nothing in the day
        // folder. `name` goes to both calls.
        const QString movie = ClipExporter::exportMovie(*temp, input, range, name, clip.filmed, false,
                                                        ClipExporter::standardPresets, stop, cutter);
        const std::optional<QString> target = ClipExporter::placeFile(movie, day, name);
        if (!target) {
            // Saved before the `unlink` can change it.
            const int error = errno;
            ::unlink(fileSystemName(movie).constData());
            throw Failure(ClipExporter::systemText(error));
        }
        placed = *target;
    }

    // The last look at the stop: the finished file is removed, so a cancelled call leaves no
    // handout behind.
    if (stop.stop_requested()) {
        ::unlink(fileSystemName(placed).constData());
        throw CancellationError();
    }
    // The sweep ages a handout from when it was made; the filmed date lives
    // in the movie itself.
    ClipExporter::setFileTime(placed, now);
    tell(1);
    // `mode` is what was really made: a whole file wanted from Dropbox alone comes back as the
    // moment, with `refusedWhole` set.
    return {placed, mode, sourceLabel(clip, rootList), fetched, refusedWhole};
}

}  // namespace sonark
