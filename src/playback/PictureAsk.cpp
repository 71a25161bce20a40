#include "playback/PictureAsk.h"

#include "playback/ScanPictures.h"

#include <QMetaObject>
#include <QPointer>

namespace sonark {

PictureAsk::PictureAsk(ScanPictures& pictures, QString id, QString path, const After& after, QObject* parent)
    : QObject(parent), pictures_(pictures), id_(std::move(id)), path_(std::move(path)) {
    alive_->ask = this;
    if (path_.isEmpty()) return;
    waiting_ = after(delay, [self = QPointer<PictureAsk>(this)] {
        if (self) self->ask();
    });
}

PictureAsk::~PictureAsk() {
    std::lock_guard lock(alive_->lock);
    alive_->ask = nullptr;
}

void PictureAsk::ask() {
    waiting_.reset();
    ticket_.emplace(pictures_.picture(id_, path_));
    ticket_->then([alive = alive_](const std::optional<QImage>& image) {
        if (!image) return;
        // Delivered on the cache's worker: the answer is handed to the ask's
        // thread, while the ask cannot go away under the post.
        std::lock_guard lock(alive->lock);
        if (!alive->ask) return;
        QPointer<PictureAsk> self(alive->ask);
        QMetaObject::invokeMethod(
            alive->ask,
            [self, image = *image] {
                if (!self) return;
                self->image_ = image;
                emit self->ready(image);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace sonark
