// The photo library's changes: the observer is installed once a Photos source
// exists and access is granted, and each change it lets through (at most one
// every 10 s) forgets the only-in-iCloud marks and asks for a scan.

#include "index/Index.h"
#include "index/IndexCloudMarks.h"
#include "platform/PhotosLibrary.h"
#include "model/AppModel.h"
#include "model/Runtime.h"


#include <algorithm>

namespace sonark {

namespace {

bool photosGranted(PhotosStatus status) { return status == PhotosStatus::authorized || status == PhotosStatus::limited; }

QCoro::Task<void> photosChangedBody(TaskGuard guard, QPointer<AppModel> self, std::shared_ptr<Index> index) {
    if (index) {
        QFuture<void> clearing = offMain([index] {
            try {
                IndexCloudMarks::forgetInCloud(*index);
            } catch (const std::exception&) {
                // The next read finds out where each clip is all the same.
            }
        });
        co_await guard(std::move(clearing));
    }
    if (self->autoScanNewFiles()) self->enqueue(Job::scan(), ScanAsk::photos);
}

}  // namespace

void AppModel::watchPhotosLibrary() {
    if (photosObserver()) return;
    const bool hasPhotos =
        std::ranges::any_of(sources(), [](const SourceRow& source) { return source.kind == SourceRow::Kind::photos; });
    if (!hasPhotos || !photosGranted(libraryPhotosStatus())) return;
    const QPointer<AppModel> self(this);
    auto observer = std::make_shared<PhotosObserver>(services_.scheduler, [self] {
        if (self) self->photosChanged();
    });
    // The library calls on a thread of its own: the change is taken on the
    // main thread, where the observer's calm period is kept.
    const std::weak_ptr<PhotosObserver> weak = observer;
    photosWatch = services_.photosLibrary->observeChanges([weak] {
        postToMain([weak] {
            if (const auto observer = weak.lock()) observer->libraryChanged();
        });
    });
    photosObserver.set(std::move(observer));
}

TaskHandle AppModel::photosChanged() {
    return spawnMain(this, [self = QPointer<AppModel>(this), index = index()](TaskGuard guard) {
        return photosChangedBody(std::move(guard), self, index);
    });
}

}  // namespace sonark
