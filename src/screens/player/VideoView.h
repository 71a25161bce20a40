#pragma once

#include "playback/MediaPlayer.h"

#include <QWidget>

#include <memory>

namespace sonark {

// The clip player's picture: the latest frame of a player, letterboxed on
// black. Repaints when the player says a new frame arrived, and tells the
// player the size in device pixels it is shown at. Children placed on it
// (the transport bar, a poster) cover it.
class VideoView final : public QWidget {
    Q_OBJECT
public:
    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    // Shows `player` from now on; the same player again changes nothing.
    void setPlayer(std::shared_ptr<MediaPlayer> player);
    const std::shared_ptr<MediaPlayer>& player() const { return player_; }
    // Where the picture is drawn now (empty without a frame).
    QRect pictureRect() const;
    int frameSignals() const { return frameSignals_; }
    // Tells the player the size the picture is shown at (again, when another
    // view of the same player showed it meanwhile).
    void tellSize();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void detach();

    std::shared_ptr<MediaPlayer> player_;
    MediaPlayer::ObserverId frameObserver_ = 0;
    int frameSignals_ = 0;
};

}  // namespace sonark
