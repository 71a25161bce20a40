#pragma once

#include "recognition/WindowAsset.h"

#include <QString>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace sonark {

class PhotosLibrary;

// A video the photo library delivered: the asset to read its sound from, the
// local file behind it, and whether the library said it came from iCloud.
struct PhotosVideo {
    std::shared_ptr<WindowReader::Asset> asset;
    QString file;
    bool inCloud = false;
};

// The library's number of a started request; 0 for a request that found no
// asset and so started nothing at the library.
struct PhotosRequestHandle {
    qint32 id = 0;

    bool operator==(const PhotosRequestHandle&) const = default;
};

// One video request, shared by the request that waits for it, whoever may
// cancel it (a stop token, a stall watcher) and whoever watches it. Its answer
// is given exactly once: a result, the library's error, or the canceller's
// error, whichever comes first; later ones change nothing.
//
// Every member below lock_ is read and written under it; the library is
// never called with it held (its answer may come inside the call).
class PhotosPending {
public:
    using Result = std::variant<PhotosVideo, std::exception_ptr>;

    explicit PhotosPending(std::shared_ptr<PhotosLibrary> library);
    PhotosPending(const PhotosPending&) = delete;
    PhotosPending& operator=(const PhotosPending&) = delete;

    // Makes the request wait for its answer. False when it was cancelled
    // before: it has then been answered with the canceller's error already.
    bool install();
    // Answers the waiting request; does nothing once it was answered, or
    // before it waits (then it is only marked finished).
    void finish(Result result);
    // Marks the request cancelled, asks the library to cancel it when it has
    // started, and answers it with `error`.
    void cancel(std::exception_ptr error);
    // Stores the library's number of the started request; answers whether a
    // cancel came in before it was stored (the caller then cancels it itself:
    // that cancel found no number to cancel).
    bool storeHandle(PhotosRequestHandle handle);
    // Blocks until the installed request is answered; gives the answer once.
    Result wait();

    bool finished() const;
    bool cancelled() const;
    std::optional<PhotosRequestHandle> handle() const;
    const std::shared_ptr<PhotosLibrary>& library() const { return library_; }

private:
    mutable std::mutex lock_;
    std::condition_variable answered_;
    std::optional<PhotosRequestHandle> handle_;
    bool waiting_ = false;  // installed and not answered yet
    std::optional<Result> answer_;
    bool cancelled_ = false;
    std::exception_ptr cancelError_;  // the first canceller's
    bool finished_ = false;
    const std::shared_ptr<PhotosLibrary> library_;
};

}  // namespace sonark
