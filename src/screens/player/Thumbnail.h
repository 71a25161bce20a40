#pragma once

#include "core/Rows.h"
#include "playback/PictureTicket.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace sonark {

// Where the player views get a find's picture: the thumbnail cache's ticket
// (ThumbnailCache::shared() when none is given).
using ThumbnailSource = std::function<PictureTicket(const Clip& clip)>;
ThumbnailSource sharedThumbnails();

// Asks a thumbnail source for one clip's picture at a time, for a widget: a
// new clip drops the ticket of the old one, and an answer is applied on the
// main thread only while its clip is still the one asked for. The old
// picture stays until the new answer.
class ThumbnailAsk final : public QObject {
    Q_OBJECT
public:
    ThumbnailAsk(ThumbnailSource source, std::function<void(const std::optional<QImage>&)> apply,
                 QObject* parent = nullptr);
    ~ThumbnailAsk() override;

    void ask(const Clip& clip);
    const QString& clipID() const { return id_; }

private:
    ThumbnailSource source_;
    std::function<void(const std::optional<QImage>&)> apply_;
    QString id_;
    std::unique_ptr<PictureTicket> ticket_;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

// A find's picture at a given size: the picture filling the rounded frame,
// else a symbol of where the find came from; and the fetch ring over it while
// the find's file is fetched.
class Thumbnail final : public QWidget {
    Q_OBJECT
public:
    Thumbnail(int width, int height, ThumbnailSource source = {}, QWidget* parent = nullptr);

    void setClip(const Clip& clip);
    void setFetching(std::optional<double> fraction);
    const std::optional<QImage>& image() const { return image_; }

    QSize sizeHint() const override { return size_; }

    // The whole drawing, for item delegates too: fill, picture or symbol,
    // ring, clipped to the rounded frame.
    static void paint(QPainter& painter, const QRectF& frame, SourceRow::Kind kind, const QImage* image,
                      std::optional<double> fetching);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize size_;
    SourceRow::Kind kind_ = SourceRow::Kind::videoFolder;
    std::optional<double> fetching_;
    std::optional<QImage> image_;
    ThumbnailAsk* ask_;
};

}  // namespace sonark
