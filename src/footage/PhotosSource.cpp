/*
 * Turns calls to the photo library into blocking requests for one video and into index rows for
 * listings. A request travels through a PhotosPending: the library's handler, a stop or another
 * canceller puts the answer in, and the calling thread waits there until it can return the video
 * or throw the error. A listing first fetches its rows, then fills in cloud identifiers from a
 * memo that all calls on the same object share. The memo's lock is released before each call to
 * the library.
 */
#include "footage/PhotosSource.h"

#include "core/FileNames.h"
#include "foundation/concurrency/CancellationError.h"
#include "foundation/concurrency/Clock.h"
#include "recognition/WindowFileAsset.h"

#include <QFile>

#include <cmath>

namespace sonark {

QString toText(PhotosRendition rendition) {
    return rendition == PhotosRendition::fast ? QStringLiteral("fast") : QStringLiteral("medium");
}

std::optional<PhotosRendition> photosRenditionFromText(const QString& text) {
    // Compares with toText(), so the spellings live in one place; the match is exact and any other
    // text gives none.
    for (const PhotosRendition rendition : {PhotosRendition::medium, PhotosRendition::fast})
        if (toText(rendition) == text) return rendition;
    return std::nullopt;
}

namespace {

const char* photosFailureText(PhotosSource::Failure::Case kind) {
    switch (kind) {
    case PhotosSource::Failure::Case::notFound: return "The Photos library has no such video.";
    case PhotosSource::Failure::Case::iCloudOnly: return "The video is only in iCloud.";
    case PhotosSource::Failure::Case::noAccess: return "Sonark may not read the Photos library.";
    }
    return "";
}

const char* photosFailureCode(PhotosSource::Failure::Case kind) {
    switch (kind) {
    case PhotosSource::Failure::Case::notFound: return "photos.notFound";
    case PhotosSource::Failure::Case::iCloudOnly: return "photos.iCloudOnly";
    case PhotosSource::Failure::Case::noAccess: return "photos.noAccess";
    }
    return "";
}

using PhotosCase = PhotosSource::Failure::Case;

std::exception_ptr photosFailure(PhotosCase kind) { return std::make_exception_ptr(PhotosSource::Failure(kind)); }

// Reads one answer of the library into the request's answer.
void handlePhotosResult(PhotosVideoResult result, PhotosPending& pending, bool network) {
    if (result.cancelled) {
        // A cancel we asked for was answered by its canceller. One the library
        // made on its own would leave the request waiting for ever: it ends
        // the request as stopped.
        if (!pending.cancelled()) pending.finish(std::make_exception_ptr(CancellationError()));
        return;
    }
    // A file wins over everything below, even with inCloud set: the flag then only travels along
    // in the answer.
    if (result.file) {
        pending.finish(
            PhotosVideo{std::make_shared<WindowReader::FileAsset>(fileSystemName(*result.file).toStdString()),
                        *result.file, result.inCloud});
        return;
    }
    if (result.inCloud) {
        // Without network this case goes before the library's own error, so callers can recognise
        // a clip that merely needs a download.
        if (!network) return pending.finish(photosFailure(PhotosCase::iCloudOnly));
        if (result.error) return pending.finish(result.error);
        return pending.finish(std::make_exception_ptr(PlatformError::connectionLost()));
    }
    // Neither a file nor in iCloud: the library's error, when it gave one, says more than
    // notFound.
    pending.finish(result.error ? result.error : photosFailure(PhotosCase::notFound));
}

}  // namespace

PhotosSource::Failure::Failure(Case kind)
    : sonark::Failure(photosFailureText(kind), photosFailureCode(kind)), case_(kind) {}

// An empty `now` falls back to the shared wall clock; passing one fixes the date that undated
// videos get.
PhotosSource::PhotosSource(std::shared_ptr<PhotosLibrary> library, std::function<double()> now)
    : library_(std::move(library)),
      now_(now ? std::move(now) : std::function<double()>([] { return Clock::shared()->wall(); })) {}

std::shared_ptr<PhotosPending> PhotosSource::makePending() const { return std::make_shared<PhotosPending>(library_); }

// The access check comes before anything touches `pending`, so on noAccess a request handed in by
// the caller is neither installed nor answered. After that, every path ends in wait().
PhotosVideo PhotosSource::request(const QString& localID, bool network, PhotosRendition rendition,
                                  const std::function<void(double)>& progress, std::shared_ptr<PhotosPending> pending,
                                  std::stop_token stop) const {
    if (!granted(library_->authorization())) throw Failure(PhotosCase::noAccess);
    if (!pending) pending = makePending();

    // A stop may come on any thread at any time, also inside the calls below.
    std::stop_callback onStop(stop, [pending] { pending->cancel(std::make_exception_ptr(CancellationError())); });

    // If the stop was requested beforehand, the callback above already ran inside its own
    // constructor. install() then answers with that stored error, the library is not asked, and
    // wait() below returns at once.
    if (pending->install()) {
        // Stays 0 when the asset is missing or the start throws; 0 is still stored as the handle,
        // but never cancelled.
        qint32 id = 0;
        if (!library_->hasAsset(localID)) {
            pending->finish(photosFailure(PhotosCase::notFound));
        } else {
            PhotosVideoOptions options;
            options.networkAllowed = network;
            // Without network the options keep their default delivery, and neither `rendition` nor
            // `progress` has an effect.
            if (network) {
                options.delivery =
                    rendition == PhotosRendition::fast ? PhotosDelivery::fastFormat : PhotosDelivery::mediumQuality;
                options.progress = progress;
            }
            // The error is handed over after its handler ends (see withTimeout).
            std::exception_ptr failure;
            try {
                // The handler holds its own share of `pending`, so an answer that arrives after
                // this call has returned still finds a live object. It may also run before
                // requestVideo() returns; the answer then simply lies ready for wait().
                id = library_->requestVideo(localID, options, [pending, network](PhotosVideoResult result) {
                    handlePhotosResult(std::move(result), *pending, network);
                });
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) pending->finish(std::move(failure));
        }
        // A cancel between the start and this point found no number to
        // cancel: the request cancels its own.
        if (pending->storeHandle({id}) && id != 0) library_->cancelRequest(id);
    }

    PhotosPending::Result answer = pending->wait();
    // Rethrown here, on the caller's thread, whichever thread gave the answer.
    if (auto* error = std::get_if<std::exception_ptr>(&answer)) std::rethrow_exception(*error);
    return std::get<PhotosVideo>(std::move(answer));
}

std::vector<IndexWalk::Found> PhotosSource::fetchVideos(const std::function<bool()>& stop) const {
    std::vector<IndexWalk::Found> rows;
    // Read once, so all undated videos of one fetch get the same time.
    const double now = now_();
    library_->fetchVideos(
        [&rows](qsizetype count) { rows.reserve(static_cast<size_t>(std::max<qsizetype>(count, 0))); },
        [&](const PhotosVideoFacts& facts) {
            // A stop keeps the rows made so far; the result alone does not tell a stopped fetch
            // from a complete one.
            if (stop && stop()) return false;
            rows.push_back(foundRow(facts, now));
            return true;
        });
    return rows;
}

std::vector<IndexWalk::Found> PhotosSource::listVideos(const std::function<bool()>& stop) const {
    std::vector<IndexWalk::Found> rows = fetchVideos(stop);

    QStringList missing;
    {
        std::lock_guard guard(memoLock_);
        for (const auto& row : rows) {
            const QString id = photosLocalID(row.id);
            // Tests asked_, not memo_: an identifier the library had no cloud identifier for never
            // enters memo_ and would otherwise be asked again at each listing.
            if (!asked_.contains(id)) missing << id;
        }
    }
    // 1200 missing identifiers go out as 500, 500 and 200. A stop after the second batch leaves
    // the last 200 out of asked_, so a later listing asks for them.
    for (qsizetype sent = 0; sent < missing.size() && !(stop && stop());) {
        const QStringList batch = missing.mid(sent, cloudBatch);
        sent += batch.size();
        // Asked before the lock is taken, and marked as asked only afterwards: if this call
        // throws, the batch stays open for the next listing.
        const QHash<QString, QString> found = library_->cloudIDs(batch);
        std::lock_guard guard(memoLock_);
        for (const QString& id : batch) asked_.insert(id);
        for (auto it = found.begin(); it != found.end(); ++it) memo_.insert(it.key(), it.value());
    }

    QHash<QString, QString> known;
    {
        std::lock_guard guard(memoLock_);
        // QHash shares its data on copy, so this is cheap and the lookups below need no lock.
        known = memo_;
    }
    // Gives an empty string where no cloud identifier is known, also for rows a stop left unasked.
    for (auto& row : rows) row.cloudID = known.value(photosLocalID(row.id));
    return rows;
}

IndexWalk::Found PhotosSource::foundRow(const PhotosVideoFacts& facts, double now) {
    IndexWalk::Found row;
    row.id = photosVideoID(facts.localID);
    row.relPath = QString();
    row.name = QStringLiteral("Video");
    if (!facts.resources.isEmpty()) {
        // The first resource's name is only the fallback; the first video or full-size video
        // replaces it. With IMG_1.JPG of another type in front of the video IMG_1.MOV, the row is
        // named IMG_1.MOV.
        row.name = facts.resources.first().originalFilename;
        for (const PhotosResource& resource : facts.resources)
            if (resource.type == PhotosResource::Type::video || resource.type == PhotosResource::Type::fullSizeVideo) {
                row.name = resource.originalFilename;
                break;
            }
    }
    row.size = 0;  // the library gives no byte size here
    // Each date stands in for the other, and `now` for both. Only modified = 50 gives 50 twice;
    // only created = 40 gives 40 twice.
    row.created = facts.created.value_or(facts.modified.value_or(now));
    row.mtime = facts.modified.value_or(row.created);
    // An infinite or NaN length becomes 0, so later sums over durations stay finite.
    row.duration = std::isfinite(facts.duration) ? facts.duration : 0;
    row.skipReason = std::nullopt;
    row.cloudID = QString();
    row.width = facts.width;
    row.height = facts.height;
    row.hasLocation = facts.hasLocation ? 1 : 0;
    return row;
}

// Cuts two characters without looking at them, so it must only get ids built by photosVideoID():
// "p:AB" gives "AB".
QString photosLocalID(const QString& videoID) { return videoID.mid(2); }
QString photosVideoID(const QString& localID) { return QStringLiteral("p:") + localID; }

}  // namespace sonark
