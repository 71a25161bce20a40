/*
 * Finds where a clip can be read from (the photo library, a file on disk, Dropbox or nowhere) and
 * opens it there. resolve() answers from the clip's kinds and ids; locate() adds a time-limited
 * disk look for clips with folder places and keeps its answer in a shared, locked cache. For
 * Dropbox, remoteCandidates() lists the copies, chooseCandidate() picks one and a link is asked
 * for it. That link then feeds either LinkBytes, from which a short moment is cut, or PlaySources,
 * from which a player streams. Calls that cut or stream reach the network and may throw.
 */
#include "footage/ClipPlace.h"
#include "footage/ClipPlayback.h"

#include "core/FileNames.h"
#include "core/ReasonTexts.h"
#include "footage/DropboxRoots.h"
#include "footage/FileError.h"
#include "footage/FolderWalker.h"
#include "foundation/Journal.h"
#include "foundation/SettingsStore.h"
#include "foundation/Tune.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"
#include "foundation/concurrency/Probe.h"
#include "foundation/concurrency/Threads.h"
#include "index/LinkFootage.h"
#include "index/LocalFiles.h"
#include "recognition/WindowFileAsset.h"

#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace sonark {

namespace {

using PlaceKind = SourceRow::Kind;

// Cache time runs on while the machine sleeps (awake plus slept), and never
// jumps with the calendar.
double cacheNow() {
    // Both parts are needed: awake time alone would stand still during sleep and keep an old
    // answer past its lifetime.
    const auto clock = Clock::shared();
    return clock->awake() + clock->slept();
}

// Both kinds need a disk look, but only a videoFolder place can lead to Dropbox; see
// onlineOnlyDropboxPath().
bool isFolderKind(PlaceKind kind) { return kind == PlaceKind::videoFolder || kind == PlaceKind::trackFolder; }

// The Dropbox path of a Dropbox place ("d:" + its source id + ":" + path);
// empty when the id is of another source or names nothing.
QString dropboxPlacePath(const ClipCopy& place) {
    // The colon after the source id belongs to the prefix, so source "12" does not match an id of
    // source "123": "d:12:/a.mp4" gives "/a.mp4".
    const QString prefix = QStringLiteral("d:") + place.sourceID + u':';
    if (!place.videoID.startsWith(prefix)) return {};
    return place.videoID.mid(prefix.size());
}

// Looks at the id alone; callers check first that the place is of the dropboxLink kind.
bool isLinkPlace(const ClipCopy& place) {
    return place.videoID.startsWith(QStringLiteral("l:")) && LinkFootage::splitVideoID(place.videoID).has_value();
}

// The Dropbox path of a folder place whose file is only online in one of
// this computer's Dropbox folders; none for any other. Decided by the walk's
// per-file rule on the recorded size: the file's own size is not read.
std::optional<QString> onlineOnlyDropboxPath(const ClipCopy& place, const QStringList& roots) {
    if (place.sourceKind != PlaceKind::videoFolder) return std::nullopt;
    // Checked before the path is built, so that a stored relative path leading out of its folder
    // is not looked at on disk.
    if (!staysInside(place.relPath)) return std::nullopt;
    const QString path = appendPath(place.sourcePath, place.relPath);
    const std::optional<QString> problem = FolderWalker::fileProblemOf(path, place.size);
    // Any other problem, or none at all, means the file is not merely online, and Dropbox is then
    // no answer for this place.
    if (!problem || !ReasonText::onlineOnlyReasons().contains(*problem)) return std::nullopt;
    const std::optional<QString> dropboxPath = DropboxRoots::dropboxPath(path, roots);
    if (!dropboxPath || dropboxPath->isEmpty()) return std::nullopt;
    return dropboxPath;
}

// Called before a link is asked for, so a missing connection is reported as such and not as a
// failed request.
void expectConnected(Dropbox& dropbox) {
    if (!dropbox.isConnected()) throw Dropbox::Failure(Dropbox::Failure::Kind::notConnected);
}

// The size Dropbox gives wins when it is at least 1. A link with size 0 falls back to the size
// recorded in the library.
qint64 lengthOf(const Dropbox::Link& link, const RemoteCandidate& candidate) {
    return link.size >= 1 ? link.size : candidate.size;
}

// Shared links are ruled out before any setting is read. Otherwise both the setting and what is
// known of Dropbox's answers must allow several ranges in one request.
bool multiRangeFor(const RemoteCandidate& candidate, const ClipServices& services) {
    if (candidate.isLinkID()) return false;
    const SettingsStore& settings = services.settings ? *services.settings : SettingsStore::shared();
    return Tune::multiRange(settings) && dropboxMultiRangeWorks();
}

// The traffic of a cut read through a shared link is charged to the link.
class LinkCharge {
public:
    // For a candidate that is not a shared link `source_` stays empty and every charge does
    // nothing, so callers need not tell the two apart. The traffic object is held by reference and
    // must outlive this one.
    LinkCharge(const RemoteCandidate& candidate, LinkTraffic& traffic) : traffic_(traffic) {
        if (const auto split = LinkFootage::splitVideoID(candidate.path)) source_ = split->first;
    }
    // Charges the reader's running total, not what was added since the last call, so it is to be
    // called once per reader.
    void requests(const LinkBytes& bytes) {
        if (source_) traffic_.count(*source_, bytes.stats().requests, 0);
    }
    void bytes(qint64 count) {
        if (source_) traffic_.count(*source_, 0, count);
    }
    // Runs a cut over `read`; a failed cut still charges its requests.
    template <class Cut>
    MomentCut cutting(const LinkBytes& read, Cut&& cut) {
        // Only the failing path charges here: there is no MomentCut then, so no byte count. After
        // a success the caller charges requests and bytes itself. The exception, a cancellation
        // included, goes on unchanged.
        try {
            return cut();
        } catch (...) {
            requests(read);
            throw;
        }
    }

private:
    LinkTraffic& traffic_;
    std::optional<QString> source_;
};

ClipAsset fileAsset(ClipAsset::Kind kind, const QString& file) {
    return {kind, file, std::make_shared<WindowReader::FileAsset>(fileSystemName(file).toStdString())};
}

// A cut's asset is its holder, so the file lives as long as the asset does.
ClipAsset momentAsset(const MomentCut& cut) {
    // Without a holder the asset is made from the path alone and does not keep the file in being.
    if (!cut.holder) return fileAsset(ClipAsset::Kind::moment, cut.file);
    return {ClipAsset::Kind::moment, cut.file, cut.holder};
}

// Adds a fresh playback reader to the stream's readers.
void addPlaybackReader(const std::shared_ptr<Dropbox>& dropbox, const PlayBytesMaker& playBytes,
                       const std::weak_ptr<PlaySources>& weakSources, const QString& path, qint64 length) {
    // The link and the reader are made before the lock is taken, so a slow request does not block
    // others using the readers. If the sources are gone by then, the new reader is simply dropped.
    const Dropbox::Link link = dropbox->link(path, Dropbox::LinkCache::playback);
    std::shared_ptr<ByteSource> reader = playBytes(link.url, length);
    if (const auto sources = weakSources.lock()) {
        std::lock_guard guard(sources->lock);
        sources->readers.push_back(std::move(reader));
    }
}

}  // namespace

// --- The cache --------------------------------------------------------------

ClipPlace::Kept& ClipPlace::Kept::shared() {
    // A function-local static: made at first use, once, even when several threads ask together.
    static Kept kept;
    return kept;
}

std::optional<ClipPlace> ClipPlace::Kept::lookup(const QString& key, double now) const {
    std::lock_guard guard(lock_);
    const auto it = map_.constFind(key);
    // An entry whose age equals the lifetime is already too old. It is passed over but stays in
    // the map until store() prunes or replaces it.
    if (it == map_.cend() || now - it->at >= lifetime) return std::nullopt;
    return ClipPlace(it->kind, it->value);
}

void ClipPlace::Kept::store(const QString& key, const ClipPlace& place, double now) {
    // Pruning removes only expired entries, so the map may stay above pruneAbove while its entries
    // are still fresh. Below that size no time is spent on walking the map.
    std::lock_guard guard(lock_);
    if (map_.size() > pruneAbove)
        map_.removeIf([now](const QHash<QString, Entry>::iterator& it) { return now - it->at >= lifetime; });
    map_.insert(key, Entry{place.kind(), place.value(), now});
}

qsizetype ClipPlace::Kept::size() const {
    std::lock_guard guard(lock_);
    return map_.size();
}

// --- Where a clip is --------------------------------------------------------

std::optional<ClipPlace> ClipPlace::resolve(const Clip& clip) {
    // A Photos clip is settled by its kind and its other places are not considered.
    if (clip.sourceKind == PlaceKind::photos) return photos(photosLocalID(clip.videoID));
    const QList<ClipCopy> places = clip.places();
    // One folder place is enough to leave the question open, even beside a Dropbox place: a file
    // on disk would be preferred, and only a disk look can tell whether it is there.
    if (std::any_of(places.begin(), places.end(), [](const ClipCopy& p) { return isFolderKind(p.sourceKind); }))
        return std::nullopt;
    // With no folder place left, an id that names a Dropbox path or a shared link decides. This
    // says where the copy should be; neither the connection nor the file is checked.
    for (const ClipCopy& place : places) {
        if (place.sourceKind == PlaceKind::dropboxLink && LinkFootage::splitVideoID(place.videoID)) return dropbox();
        if (place.sourceKind == PlaceKind::dropbox && !dropboxPlacePath(place).isEmpty()) return dropbox();
    }
    return nowhere();
}

bool ClipPlace::onlyThroughDropbox(const Clip& clip, const std::optional<QStringList>& roots) {
    if (clip.sourceKind == PlaceKind::photos) return false;
    // A playable local copy wins over any Dropbox place, so the places are walked only when there
    // is none.
    if (playableFile(clip)) return false;
    // The Dropbox folders are looked up at the first videoFolder place that needs them and then
    // reused. A clip without such a place does not cause the lookup.
    std::optional<QStringList> known = roots;
    for (const ClipCopy& place : clip.places()) {
        switch (place.sourceKind) {
        case PlaceKind::videoFolder:
            if (!known) known = DropboxRoots::local();
            if (onlineOnlyDropboxPath(place, *known)) return true;
            break;
        case PlaceKind::dropbox:
            if (!dropboxPlacePath(place).isEmpty()) return true;
            break;
        case PlaceKind::dropboxLink:
            if (isLinkPlace(place)) return true;
            break;
        default: break;
        }
    }
    return false;
}

// The default order of preference in one look: a file here, then Dropbox, then nowhere. It touches
// the disk, so locate() runs its look under a time limit.
ClipPlace ClipPlace::lookOnDisk(const Clip& clip, const std::optional<QStringList>& roots) {
    if (const auto file = playableFile(clip)) return here(*file);
    return onlyThroughDropbox(clip, roots) ? dropbox() : nowhere();
}

ClipPlace ClipPlace::locate(const Clip& clip, const std::optional<QStringList>& roots, double limit, Kept& kept,
                            DiskLook look) {
    if (auto resolved = resolve(clip)) return *resolved;
    // The track id is part of the key, so two finds of different tracks in one video have entries
    // of their own.
    const QString key = clip.videoID + u'#' + clip.trackID;
    if (auto known = kept.lookup(key, cacheNow())) return *known;

    // resolve answered none, so some place is a folder: its root names what
    // the look may hang on.
    std::optional<QString> probeKey;
    for (const ClipCopy& place : clip.places())
        if (isFolderKind(place.sourceKind)) {
            // The first folder place gives the key, in the same "root:" form that the whole-file
            // look uses.
            probeKey = QStringLiteral("root:") + place.sourcePath;
            break;
        }
    const std::optional<ClipPlace> answer =
        run(limit, probeKey, [clip, roots, look = std::move(look)] { return look(clip, roots); });
    // No answer in time counts as nowhere for this call only. It is not stored, so the next call
    // looks again, and a drive that was just slow is not held as missing for a whole lifetime.
    if (!answer) return nowhere();
    // The clock is read again after the look, so the lifetime runs from the answer and not from
    // the start of a look that may have taken seconds.
    kept.store(key, *answer, cacheNow());
    return *answer;
}

// --- Dropbox copies ---------------------------------------------------------

std::vector<RemoteCandidate> ClipPlace::remoteCandidates(const Clip& clip, const std::optional<QStringList>& roots,
                                                         DropboxListing& listing) {
    // Candidates keep the order of the clip's places. A place that gives no path adds nothing, so
    // the list may be empty; chooseCandidate() turns that into an error.
    std::vector<RemoteCandidate> candidates;
    std::optional<QStringList> known = roots;
    for (const ClipCopy& place : clip.places()) {
        QString path;
        switch (place.sourceKind) {
        case PlaceKind::videoFolder: {
            if (!known) known = DropboxRoots::local();
            // The path worked out from the local folder is first looked up in the listing. When
            // the listing has no entry, the worked-out path is used as it is.
            if (const auto dropboxPath = onlineOnlyDropboxPath(place, *known))
                path = listing.video(*dropboxPath).value_or(*dropboxPath);
            break;
        }
        case PlaceKind::dropbox: path = dropboxPlacePath(place); break;
        case PlaceKind::dropboxLink:
            // For a shared link the whole video id serves as the path, since LinkCharge later
            // splits it again to find the link to charge.
            if (isLinkPlace(place)) path = place.videoID;
            break;
        default: break;
        }
        if (!path.isEmpty()) candidates.push_back({path, place.fileName, place.size});
    }
    return candidates;
}

RemoteCandidate ClipPlace::chooseCandidate(const std::vector<RemoteCandidate>& candidates) {
    // Thrown before any connection check in the callers, so a clip without a Dropbox copy is
    // reported as a missing file even when Dropbox is not connected.
    if (candidates.empty()) throw FileError(FileError::Code::fileReadNoSuchFile);
    // A copy with a Dropbox path goes before a shared link, whatever their order: of link A, path
    // B and path C, B is taken. With links only, the first one is.
    const auto path = std::find_if(candidates.begin(), candidates.end(), [](const auto& c) { return !c.isLinkID(); });
    return path != candidates.end() ? *path : candidates.front();
}

QUrl ClipPlace::dropboxLink(const Clip& clip, const ClipServices& services, const std::optional<QStringList>& roots) {
    const RemoteCandidate candidate = chooseCandidate(remoteCandidates(clip, roots, *services.listing));
    expectConnected(*services.dropbox);
    const Dropbox::Link link = services.dropbox->link(candidate.path, Dropbox::LinkCache::file);
    // A shared-link route is followed only by the link reader; handing it to
    // the media layer would fetch it without the link's own request.
    if (link.url.fragment().startsWith(QStringLiteral("sonark-b-")))
        throw FileError(FileError::Code::featureUnsupported);
    return link.url;
}

ClipBytes ClipPlace::dropboxBytes(const Clip& clip, const ClipServices& services,
                                  const std::optional<QStringList>& roots) {
    const RemoteCandidate candidate = chooseCandidate(remoteCandidates(clip, roots, *services.listing));
    expectConnected(*services.dropbox);
    const Dropbox::Link link = services.dropbox->link(candidate.path, Dropbox::LinkCache::file);
    // A copy, so the defaults filled in below do not change the services that other calls share.
    LinkBytes::Needs needs = services.linkNeeds;
    if (!needs.request) {
        // The request maker holds Dropbox itself and not the services, which are only borrowed for
        // this call, while the reader may live on.
        const std::shared_ptr<Dropbox> dropbox = services.dropbox;
        needs.request = [dropbox](const QUrl& url, double timeout) -> std::optional<HttpRequest> {
            return dropbox->rangeRequest(url, timeout);
        };
    }
    // The empty deleter makes this pointer a loan: the settings are not freed with the reader, so
    // their owner must keep them alive as long as the reader is used.
    if (!needs.settings && services.settings)
        needs.settings = std::shared_ptr<SettingsStore>(services.settings, [](SettingsStore*) {});
    auto bytes = std::make_shared<LinkBytes>(link.url, lengthOf(link, candidate), services.fetchers->pooled(),
                                             multiRangeFor(candidate, services), std::move(needs));
    // The candidate goes back with the bytes, so that the caller can charge a shared link and name
    // the cut.
    return {std::move(bytes), candidate.fileName, candidate};
}

namespace {

// The play sources of a clip's Dropbox copy over `link`: one reader now, a
// renewer and a way to add readers, and a second reader soon after, so the
// player's reads do not queue behind one connection. The second reader is a
// help: a failure leaves one.
std::shared_ptr<PlaySources> clipPlaySources(const ClipServices& services, const RemoteCandidate& candidate,
                                             const Dropbox::Link& link) {
    const qint64 length = lengthOf(link, candidate);
    auto sources = std::make_shared<PlaySources>();
    sources->length = length;
    // Added without the lock, as no other thread knows these sources yet. Anything added later
    // goes through addPlaybackReader(), which locks.
    sources->readers.push_back(services.playBytes(link.url, length));
    const std::shared_ptr<Dropbox> dropbox = services.dropbox;
    const PlayBytesMaker playBytes = services.playBytes;
    const QString path = candidate.path;
    // Asks for a link again and returns a reader over it, leaving the list of readers as it is.
    // The length stays the one fixed at the start, so all readers agree on it.
    sources->renewer = [dropbox, playBytes, path, length] {
        const Dropbox::Link fresh = dropbox->link(path, Dropbox::LinkCache::playback);
        return playBytes(fresh.url, length);
    };
    // Weak: the sources own this callable.
    const std::weak_ptr<PlaySources> weakSources = sources;
    sources->more = [dropbox, playBytes, weakSources, path, length] {
        addPlaybackReader(dropbox, playBytes, weakSources, path, length);
    };
    // Queued so that the caller does not wait for the second link. The job holds the sources
    // strongly, which makes no cycle, because the sources do not own the job as they own `more`.
    FetchThreads::shared().enqueue([dropbox, playBytes, sources, path, length] {
        try {
            addPlaybackReader(dropbox, playBytes, sources, path, length);
        } catch (...) {
        }
    });
    return sources;
}

}  // namespace

std::shared_ptr<WindowReader::Asset> ClipPlace::dropboxStream(const Clip& clip, const ClipServices& services,
                                                              const std::optional<QStringList>& roots,
                                                              Dropbox::LinkCache cache, double time) {
    const RemoteCandidate candidate = chooseCandidate(remoteCandidates(clip, roots, *services.listing));
    expectConnected(*services.dropbox);
    // The caller's choice of cache holds for the first link only; the renewer and the added
    // readers use the playback cache.
    const Dropbox::Link link = services.dropbox->link(candidate.path, cache);
    const std::shared_ptr<PlaySources> sources = clipPlaySources(services, candidate, link);
    // A named object, so it lasts until the function returns and covers the open below; an unnamed
    // one would end on this very line.
    PlaybackTrafficBinding playback(true);
    return services.streams->open(time, sources, candidate.path);
}

std::shared_ptr<PlaybackStream> openClipPlayback(const Clip& clip, const ClipServices& services,
                                                 const std::optional<QStringList>& roots, bool knownFailing,
                                                 double time, std::stop_token stop, const PlaybackOpen& open) {
    const RemoteCandidate candidate = ClipPlace::chooseCandidate(ClipPlace::remoteCandidates(clip, roots, *services.listing));
    expectConnected(*services.dropbox);
    // Without an opener there is nothing to play through, and this is reported in the same way as
    // a missing connection, before any link is asked for.
    if (!open) throw Dropbox::Failure(Dropbox::Failure::Kind::notConnected);
    // A copy that failed before gets a link asked of Dropbox anew rather
    // than the one kept, which may be what failed.
    const Dropbox::Link link = knownFailing ? services.dropbox->temporaryLink(candidate.path, true, stop)
                                            : services.dropbox->link(candidate.path, Dropbox::LinkCache::playback);
    // The kept-link call above takes no stop token, so a stop asked during it is noticed here,
    // before readers are made and a second one is queued.
    if (stop.stop_requested()) throw CancellationError();
    const std::shared_ptr<PlaySources> sources = clipPlaySources(services, candidate, link);
    PlaybackTrafficBinding playback(true);
    return open(sources, candidate.path, time, std::move(stop));
}

// --- Openers ----------------------------------------------------------------

QString momentFileName(const QString& name) {
    // A name that is a single path component is kept whole. Of any other only a plain extension
    // survives: "../a/b.mov" becomes "video.mov", and "../a/b.m-v" becomes "video".
    if (isOnePathComponent(name)) return name;
    // A name from a stranger's link must not steer where the cut is written.
    const QString suffix = QFileInfo(name).suffix();
    return isPlainExtension(suffix) ? QStringLiteral("video.") + suffix : QStringLiteral("video");
}

bool isPlainExtension(QStringView extension) {
    // One to eight ASCII letters or digits. The empty case needs its own check, since all_of is
    // true for an empty range, and the ranges are spelled out because QChar's own letter test also
    // accepts letters of other scripts.
    return !extension.isEmpty() && extension.size() <= 8 && std::all_of(extension.begin(), extension.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    });
}

ClipAsset openClipAsset(const Clip& clip, bool network, double start, double duration, bool wholeFile,
                        const ClipServices& services, const std::optional<QStringList>& roots, std::stop_token stop) {
    // The sources are tried from nearest to farthest: the photo library, a file on disk, then a
    // cut from Dropbox. `network` matters only for Photos, and `start` and `duration` only for the
    // cut; the other two give the whole video.
    if (clip.sourceKind == PlaceKind::photos) {
        PhotosVideo video = services.photos->request(photosLocalID(clip.videoID), network, PhotosRendition::medium,
                                                     [](double) {}, nullptr, stop);
        return {ClipAsset::Kind::photos, video.file, std::move(video.asset)};
    }
    if (const auto file = playableFile(clip))
        return fileAsset(ClipAsset::Kind::file, *file);
    // A whole file is not fetched from Dropbox, so the call ends here. The error tells a video
    // that only Dropbox holds (featureUnsupported) from one found nowhere (fileReadNoSuchFile).
    if (wholeFile)
        throw FileError(ClipPlace::onlyThroughDropbox(clip, roots) ? FileError::Code::featureUnsupported
                                                                   : FileError::Code::fileReadNoSuchFile);

    const ClipBytes source = ClipPlace::dropboxBytes(clip, services, roots);
    LinkCharge charge(source.candidate, *services.traffic);
    const auto clock = Clock::shared();
    // Awake time, so a sleep in the middle of a cut does not count in the journal's milliseconds.
    const double began = clock->awake();
    const MomentCut cut = charge.cutting(*source.bytes, [&] {
        return services.moments->cut(*source.bytes, momentFileName(source.fileName), 8, std::nullopt, start, duration,
                                     stop);
    });
    // Reached only after a cut that succeeded; a failed one was charged inside cutting(), so the
    // requests are counted once either way.
    charge.requests(*source.bytes);
    charge.bytes(cut.bytesRead);
    // `bytes` is what the cut read and `sizeMB` the length of the whole video in millions of
    // bytes, so the two show how small a part was fetched: 52,500,000 is written as 52.5. A
    // duration of 0.25 seconds is written as 250.
    journal(QStringLiteral("dropbox.moment"),
            {{QStringLiteral("bytes"), cut.bytesRead},
             {QStringLiteral("sizeMB"), static_cast<double>(source.bytes->length()) / 1'000'000.0},
             {QStringLiteral("requests"), source.bytes->stats().requests},
             {QStringLiteral("ms"), static_cast<qint64>(std::llround((clock->awake() - began) * 1000.0))}});
    return momentAsset(cut);
}

// Goes straight to the Dropbox copy without trying Photos or a local file, so the caller must have
// settled that the clip is there, for instance through locate().
ClipMoment clipMomentAsset(const Clip& clip, const ClipServices& services, const std::optional<QStringList>& roots,
                           double time, std::stop_token stop) {
    const ClipBytes source = ClipPlace::dropboxBytes(clip, services, roots);
    LinkCharge charge(source.candidate, *services.traffic);
    // Starts at the time asked for and is handed to cutAt() beside it; its value after the cut is
    // returned with the asset, so callers should use that one for a position inside the cut.
    double inOut = time;
    const MomentCut cut = charge.cutting(*source.bytes, [&] {
        return services.moments->cutAt(*source.bytes, momentFileName(source.fileName), 1, std::nullopt, time, inOut,
                                       stop);
    });
    charge.bytes(cut.bytesRead);
    ClipMoment moment{momentAsset(cut), inOut};
    charge.requests(*source.bytes);
    return moment;
}

void writePhotosVideoFile(PhotosLibrary& library, const QString& localID, const QString& path, bool network) {
    // The facts are kept in `asset` to the end of the function, because the resource found below
    // is an iterator into its list.
    const std::optional<PhotosVideoFacts> asset = library.fetchAsset(localID);
    if (!asset) throw PhotosSource::Failure(PhotosSource::Failure::Case::notFound);
    const auto first = [&](PhotosResource::Type type) {
        return std::find_if(asset->resources.begin(), asset->resources.end(),
                            [type](const PhotosResource& r) { return r.type == type; });
    };
    // The full-size video is preferred and the plain one is the fallback. An asset with neither,
    // such as one without any video resource, ends as notFound, just like an unknown id, and
    // nothing is written.
    auto resource = first(PhotosResource::Type::fullSizeVideo);
    if (resource == asset->resources.end()) resource = first(PhotosResource::Type::video);
    if (resource == asset->resources.end()) throw PhotosSource::Failure(PhotosSource::Failure::Case::notFound);
    library.writeResource(localID, *resource, path, network);
}

}  // namespace sonark
