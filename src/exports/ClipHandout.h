#pragma once

// Handouts: a find handed out as a movie file that the user drags out of the
// program, made on demand into a dated folder of the data folder's
// "Exports/Handouts" and swept a day later. The maker reads the video here,
// from the photo library, or (for a moment) only the moment's bytes through
// Dropbox; it never leaves a half-made file behind. Blocking, with stop
// tokens: run it off the main thread (HandoutRunner does).

#include "core/Failure.h"
#include "core/Rows.h"
#include "exports/ClipMovie.h"
#include "exports/ClipNames.h"
#include "footage/ClipPlace.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace sonark {

class Clock;
class CloudMark;
class ExportTemp;
class PhotosPending;
class PhotosSource;

namespace ClipHandout {

enum class Mode { moment, whole };
// "moment", "whole": the stored values ("clipHandoutMode", journal, keys).
QString toText(Mode mode);
// The setting's reading: "whole" is whole, anything else the moment.
Mode modeFromSetting(const QString& text);

struct Request {
    Clip clip;
    QString songTitle;  // for the file name
    Mode mode = Mode::moment;
};

struct Handed {
    QString url;          // the movie to hand out
    Mode mode = Mode::moment;  // made: the moment when whole was refused
    QString source;       // sourceLabel of the clip
    qint64 fetched = 0;   // bytes that came over the network
    bool refusedWhole = false;  // whole asked, only Dropbox reaches it: the moment was made

    bool operator==(const Handed&) const = default;
};

// A failure the handout words itself; what() is the reason.
class Failure : public sonark::Failure {
public:
    explicit Failure(const QString& reason) : sonark::Failure(reason.toStdString()), reason_(reason) {}
    const QString& reason() const { return reason_; }
    bool operator==(const Failure& other) const { return reason_ == other.reason_; }

private:
    QString reason_;
};

inline const QString notHereText =
    QStringLiteral("The file isn't on this computer right now. Plug its drive in, then drag it again.");
inline const QString onlineOnlyText =
    QStringLiteral("It is online only. Download it in the file manager, then drag it again.");

// --- Folders ---------------------------------------------------------------

// "<data folder>/Exports/Handouts", made with the markers of both levels when
// missing; failures ignored, the path given in any case.
QString handoutsFolder(const QString& dataFolder);
// The day folder of `date` (seconds since 1970, local day) inside it, made
// with its marker; failures ignored.
QString dayFolder(const QString& dataFolder, double date);
// Removes handout files whose modification time is more than `maxAge`
// seconds before `now` (a date that cannot be read counts as long ago), then
// day folders left with nothing but their marker, except today's. Links are
// removed as links, never followed. Journals "clip.handoutSwept" when it
// removed a file. The number of files removed.
qint64 sweep(const QString& dataFolder, double now, double maxAge);

// --- Why a clip cannot be handed out ----------------------------------------

// The problem of a local path given the size stored for it: the Dropbox
// placeholder text, else none when `size` is not 0, else the empty-file text.
std::optional<QString> fileProblem(const QString& path, qint64 size);
// Whether the problem means the bytes are only online.
bool isOnlineOnly(const QString& problem);
// None for a clip without a local file; else onlineOnlyText when its file is
// only online, otherwise notHereText.
std::optional<QString> dragProblem(const Clip& clip);
// The short text of a failed handout: a Failure's reason as it is; "iCloud
// stopped sending it"; "Dropbox isn't connected"; else the error's own words
// with full stops and spaces trimmed from both ends.
QString reasonText(const std::exception_ptr& error);
// Where the clip is read from: "photos", "here", "dropbox", "link" or "none".
QString sourceLabel(const Clip& clip, const std::optional<QStringList>& roots);

// --- Reading ----------------------------------------------------------------

// The bytes a remote moment is expected to take: the share of the file the
// moment (plus 5 s) covers, and 64 KiB for the movie's index; at least 1.
qint64 expectedBytes(qint64 length, double start, double end, double duration);

struct Got {
    QString file;       // a local movie
    qint64 fetched = 0;  // bytes over the network
    // The owner of a cut moment's file: kept until the movie made of it is
    // done, when the file goes with it. None for other movies.
    std::shared_ptr<DropboxMomentFile> holder;
};

// The moment [start, end) of a clip that only Dropbox can read, cut from its
// Dropbox copy (or shared link) reading only the index and the moment's
// samples; the cut movie keeps the video's time line. Throws Failure
// (notHereText) without a Dropbox place, Dropbox::Failure notConnected without
// a sign-in, and the reads' and the cut's failures. A shared link's traffic
// is counted: bytes and requests on success, requests on failure.
Got remoteMoment(const Clip& clip, double start, double end, const ClipServices& services, const QStringList& roots,
                 const std::function<void(double)>& progress, std::stop_token stop);

// Stall limit of a Photos download, seconds.
inline constexpr double stallLimit = 30;
// Watches a Photos request: every min(1, max(0.05, limit / 4)) seconds of
// `clock` it reads the mark, and cancels the request with CloudStalled once
// more than `limit` seconds passed without growth. Returns when the request
// finished, was cancelled by it, or `stop` is requested.
void watchStall(const std::shared_ptr<PhotosPending>& pending, const std::shared_ptr<CloudMark>& mark, double limit,
                Clock& clock, std::stop_token stop);
// A Photos video with iCloud downloads allowed, under the stall watch; the
// bytes are the delivered file's size when it came from iCloud, else 0.
Got photosMovie(const QString& localID, PhotosSource& photos, const std::function<void(double)>& progress,
                const std::shared_ptr<Clock>& clock, std::stop_token stop);
// Copies `source` to the new file `target` (which must not exist), cloning
// where the file system can; throws Failure with the system's words.
void cloneOrCopy(const QString& source, const QString& target);

// --- Making -----------------------------------------------------------------

// What the maker works with.
struct Maker {
    ClipServices services;
    std::shared_ptr<ExportTemp> temp;
    QString dataFolder;
    std::shared_ptr<Clock> clock;  // the stall watch's; none: the kit's
    ClipExporter::MovieCutter cutter;  // none: the real cut
    ClipExporter::ByteCopier copier = ClipExporter::cloneOrCopyBytes;

    // Makes the handout of `request` at `now` (seconds since 1970).
    // `roots`: this computer's Dropbox folders; none: looked up. Progress 0
    // at the start, 1 when ready, fetching fractions scaled by 0.85 between.
    Handed make(const Request& request, const std::optional<QStringList>& roots, double now,
                const std::function<void(double)>& progress, std::stop_token stop) const;
};

}  // namespace ClipHandout

}  // namespace sonark
