#pragma once

#include "playback/PictureTicket.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sonark {

class ScanPictures;

// A scan tile's ask for its still picture: waits 0.7 s first, so tiles that
// pass by quickly never grab a frame, then asks ScanPictures and emits
// `ready` on the thread the ask lives on. Deleting the ask (the tile went, or
// its video changed) cancels the wait, or the ask while it waits for a turn.
class PictureAsk : public QObject {
    Q_OBJECT
public:
    static constexpr double delay = 0.7;

    // Calls `fire` once `seconds` have passed on the program's scheduler,
    // unless the answer was dropped first.
    using After = std::function<std::shared_ptr<void>(double seconds, std::function<void()> fire)>;

    // Without a path nothing is asked.
    PictureAsk(ScanPictures& pictures, QString id, QString path, const After& after, QObject* parent = nullptr);
    ~PictureAsk() override;

    const QString& id() const { return id_; }
    const std::optional<QImage>& image() const { return image_; }

signals:
    void ready(const QImage& image);

private:
    void ask();

    struct Alive {
        std::mutex lock;
        PictureAsk* ask = nullptr;
    };
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    ScanPictures& pictures_;
    QString id_;
    QString path_;
    std::shared_ptr<void> waiting_;
    std::optional<PictureTicket> ticket_;
    std::optional<QImage> image_;
};

}  // namespace sonark
