#pragma once

#include "core/Failure.h"
#include "footage/PhotosPending.h"
#include "index/IndexWalk.h"
#include "platform/PhotosLibrary.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace sonark {

// How a video that may come from iCloud is delivered: the medium-quality
// format, or the fast one.
enum class PhotosRendition { medium, fast };
QString toText(PhotosRendition rendition);
std::optional<PhotosRendition> photosRenditionFromText(const QString& text);

// The photo library as a footage source sees it: requests of one video by its
// local identifier, and the listing of every video with its cloud identifier.
// One per library, handed to whoever reads it; it keeps the memo of cloud
// identifiers asked in this run.
class PhotosSource {
public:
    // Why a video of the library cannot be had. No text of its own is shown:
    // the scan's failure wording words each case.
    class Failure : public sonark::Failure {
    public:
        enum class Case { notFound, iCloudOnly, noAccess };
        explicit Failure(Case kind);
        Case kind() const noexcept { return case_; }
        bool operator==(const Failure& other) const noexcept { return case_ == other.case_; }

    private:
        Case case_;
    };

    // What one look without network found: the video here, a failure, or
    // that the video is only in iCloud.
    struct Look {
        enum class Kind { here, failed, inCloud };
        Kind kind = Kind::failed;
        PhotosVideo video;          // here
        std::exception_ptr error;   // failed
    };

    // Cloud identifiers are asked at most this many at a time.
    static constexpr qsizetype cloudBatch = 500;

    explicit PhotosSource(std::shared_ptr<PhotosLibrary> library, std::function<double()> now = {});

    const std::shared_ptr<PhotosLibrary>& library() const { return library_; }
    // A request of this library's, for a caller that watches or cancels it.
    std::shared_ptr<PhotosPending> makePending() const;

    // The video with this local identifier (blocking). `network` lets the
    // library download it from iCloud, reporting fractions to `progress`. A
    // stop requested through `stop` cancels the request at the library and
    // throws CancellationError; a canceller of `pending` makes it throw the
    // canceller's error. Throws Failure (noAccess before anything starts,
    // notFound, iCloudOnly), the library's PlatformError, or
    // PlatformError::connectionLost() when a download gave nothing and no
    // reason.
    PhotosVideo request(const QString& localID, bool network, PhotosRendition rendition,
                        const std::function<void(double)>& progress = {},
                        std::shared_ptr<PhotosPending> pending = nullptr, std::stop_token stop = {}) const;

    // Every video, newest first, with its cloud identifier ("" when none is
    // known). `stop` is asked once per video and before each batch of cloud
    // identifiers; the rows made so far come back.
    std::vector<IndexWalk::Found> listVideos(const std::function<bool()>& stop) const;
    // The rows of the fetch, without cloud identifiers.
    std::vector<IndexWalk::Found> fetchVideos(const std::function<bool()>& stop) const;
    // The index row of one video; `now` stands in for a missing date.
    static IndexWalk::Found foundRow(const PhotosVideoFacts& facts, double now);

private:
    const std::shared_ptr<PhotosLibrary> library_;
    const std::function<double()> now_;

    // Cloud identifiers learnt in this run, and every local identifier asked,
    // answered or not: each is asked once per run. A leaf lock, never held
    // while the library is asked.
    mutable std::mutex memoLock_;
    mutable QHash<QString, QString> memo_;
    mutable QSet<QString> asked_;
};

// The local identifier of a Photos video id ("p:" + identifier).
QString photosLocalID(const QString& videoID);
QString photosVideoID(const QString& localID);

}  // namespace sonark
