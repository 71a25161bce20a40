#pragma once

#include "core/Rows.h"
#include "footage/DropboxPorts.h"
#include "footage/LinkBytes.h"
#include "footage/PhotosSource.h"
#include "recognition/WindowAsset.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark {

class SettingsStore;

// What the clip openers use: the Dropbox client and readers, the saved
// listings, the photo library, and the settings that hold "tune.multiRange".
// Every field has a working default: the Dropbox side unavailable (its
// openers fail with Dropbox::Failure notConnected), this system's photo
// library (none), the shared settings.
struct ClipServices {
    std::shared_ptr<Dropbox> dropbox = unavailableDropbox();
    std::shared_ptr<DropboxListing> listing = unavailableDropboxListing();
    std::shared_ptr<RangeFetchers> fetchers = unavailableRangeFetchers();
    PlayBytesMaker playBytes = unavailablePlayBytes();
    std::shared_ptr<DropboxStreams> streams = unavailableDropboxStreams();
    std::shared_ptr<DropboxMoments> moments = unavailableDropboxMoments();
    std::shared_ptr<LinkTraffic> traffic = unavailableLinkTraffic();
    std::shared_ptr<PhotosSource> photos =
        std::make_shared<PhotosSource>(std::make_shared<UnavailablePhotosLibrary>());
    // None: SettingsStore::shared(). Outlives every call that uses it.
    SettingsStore* settings = nullptr;
    // What the link byte sources of moments reach above the footage side: the
    // program fills it. Left empty: requests built by `dropbox`, no request
    // slots or refusal notes, events to the journal, and `settings`.
    LinkBytes::Needs linkNeeds;
};

// One place of a clip that Dropbox can read: a Dropbox path or a shared-link
// video id, with the file name and the size the index recorded for it.
struct RemoteCandidate {
    QString path;
    QString fileName;
    qint64 size = 0;

    bool isLinkID() const { return path.startsWith(QStringLiteral("l:")); }
    bool operator==(const RemoteCandidate&) const = default;
};

// A ranged byte source over a clip's Dropbox copy, the file name of the place
// it came from and the candidate chosen.
struct ClipBytes {
    std::shared_ptr<LinkBytes> bytes;
    QString fileName;
    RemoteCandidate candidate;
};

// What clip export, thumbnails and near copies read: a Photos video, a local
// file, or a moment cut from the Dropbox copy. `asset` reads `file`; for a
// moment it is the cut's DropboxMomentFile, so the file lives while the asset
// is held.
struct ClipAsset {
    enum class Kind { photos, file, moment };
    Kind kind = Kind::file;
    QString file;
    std::shared_ptr<WindowReader::Asset> asset;
};

// A moment cut around one time and the time inside the cut where the frame is
// taken, as the cut left it.
struct ClipMoment {
    ClipAsset asset;
    double inOut = 0;
};

// Where a find's video can be read now. Every operation that looks at the disk
// or asks Dropbox blocks: never call it on the main thread.
class ClipPlace {
public:
    enum class Case { photos, here, dropbox, nowhere };

    static ClipPlace photos(QString localID) { return {Case::photos, std::move(localID)}; }
    static ClipPlace here(QString file) { return {Case::here, std::move(file)}; }
    static ClipPlace dropbox() { return {Case::dropbox, {}}; }
    static ClipPlace nowhere() { return {Case::nowhere, {}}; }

    Case kind() const { return case_; }
    // The local identifier of `photos`, the file path of `here`; empty else.
    const QString& value() const { return value_; }
    bool operator==(const ClipPlace&) const = default;

    // The places answered by disk looks, kept 60 s per video and track. One
    // process-wide cache (shared()); tests make their own.
    class Kept {
    public:
        static constexpr double lifetime = 60;
        // Storing into a map of more entries than this first drops the stale.
        static constexpr qsizetype pruneAbove = 2000;

        static Kept& shared();
        // The place stored for the key less than `lifetime` before `now`.
        std::optional<ClipPlace> lookup(const QString& key, double now) const;
        void store(const QString& key, const ClipPlace& place, double now);
        qsizetype size() const;

    private:
        struct Entry {
            Case kind = Case::nowhere;
            QString value;
            double at = 0;
        };
        // Held only for the map access, never across a disk look.
        mutable std::mutex lock_;
        QHash<QString, Entry> map_;
    };

    // The look at the disk that locate runs (lookOnDisk; tests stand in for it).
    using DiskLook = std::function<ClipPlace(const Clip&, const std::optional<QStringList>& roots)>;

    // The answer that needs no disk: none means the disk must be looked at.
    static std::optional<ClipPlace> resolve(const Clip& clip);
    // Whether no local copy plays and some place is reachable through
    // Dropbox. `roots`: this computer's Dropbox folders; none: looked up.
    static bool onlyThroughDropbox(const Clip& clip, const std::optional<QStringList>& roots);
    // `here` with the playable file, else `dropbox` when only Dropbox reads
    // it, else `nowhere`.
    static ClipPlace lookOnDisk(const Clip& clip, const std::optional<QStringList>& roots);
    // The full answer: resolve, else the cache, else the disk look within
    // `limit` seconds keyed by the clip's first folder root, so a hung drive
    // holds one thread and later looks there answer `nowhere` at once. A look
    // that does not answer in time gives `nowhere`, not cached. Never fails.
    static ClipPlace locate(const Clip& clip, const std::optional<QStringList>& roots, double limit,
                            Kept& kept = Kept::shared(), DiskLook look = lookOnDisk);

    // The Dropbox paths and link ids of the clip's places, in place order.
    static std::vector<RemoteCandidate> remoteCandidates(const Clip& clip, const std::optional<QStringList>& roots,
                                                         DropboxListing& listing);
    // The first candidate that is not a link id, else the first; none:
    // FileError fileReadNoSuchFile.
    static RemoteCandidate chooseCandidate(const std::vector<RemoteCandidate>& candidates);

    // A temporary link to the clip's Dropbox copy from the file-link cache.
    // Throws FileError (no candidate: fileReadNoSuchFile; a shared-link route
    // only the link reader follows: featureUnsupported), Dropbox::Failure
    // notConnected without a sign-in, and the link's failures.
    static QUrl dropboxLink(const Clip& clip, const ClipServices& services, const std::optional<QStringList>& roots);
    // A ranged byte source over the clip's Dropbox copy; throws as above.
    static ClipBytes dropboxBytes(const Clip& clip, const ClipServices& services,
                                  const std::optional<QStringList>& roots);
    // The player's stream of the clip's Dropbox copy, starting at `time`;
    // a second reader joins it soon after it opens.
    static std::shared_ptr<WindowReader::Asset> dropboxStream(const Clip& clip, const ClipServices& services,
                                                              const std::optional<QStringList>& roots,
                                                              Dropbox::LinkCache cache, double time);

private:
    ClipPlace(Case c, QString value) : case_(c), value_(std::move(value)) {}

    Case case_;
    QString value_;
};

// The asset clip export reads: a Photos clip's video (medium rendition), a
// playable local file, else the moment from `start` for `duration` seconds
// cut from the Dropbox copy. A whole file that only Dropbox holds fails with
// FileError featureUnsupported (only its moment can be had), one that is
// nowhere with fileReadNoSuchFile.
ClipAsset openClipAsset(const Clip& clip, bool network, double start, double duration, bool wholeFile,
                        const ClipServices& services, const std::optional<QStringList>& roots,
                        std::stop_token stop = {});

// A short moment of the clip's Dropbox copy around `time`, for thumbnails and
// near copies.
ClipMoment clipMomentAsset(const Clip& clip, const ClipServices& services, const std::optional<QStringList>& roots,
                           double time, std::stop_token stop = {});

// Writes the video file of a Photos asset, as the library stores it, to
// `path`: its full-size video resource, else its video resource. Throws
// PhotosSource::Failure notFound without either, and the library's error.
void writePhotosVideoFile(PhotosLibrary& library, const QString& localID, const QString& path, bool network);

// The name a moment cut is written under: the given name when it is one path
// component, else a fixed name with the video's extension.
QString momentFileName(const QString& name);
// Whether an extension (without its dot) is 1 to 8 ASCII letters or digits:
// one that a name from someone else's link may pass on to a file of ours.
bool isPlainExtension(QStringView extension);

}  // namespace sonark
