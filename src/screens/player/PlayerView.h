#pragma once

#include "playback/MediaPlayer.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace sonark {

class PlayerController;
class SoundFirstBar;
class VideoView;

// The clip player on screen: its picture and our transport bar over the
// bottom (play or pause, the scrubber, the times, full screen). Takes no
// keyboard focus, so Space and the arrows stay with the lists. Full screen
// opens the picture in a window of its own; Escape leaves it.
class PlayerView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 36;
    static constexpr int scrubberSteps = 1000;

    explicit PlayerView(PlayerController& controller, QWidget* parent = nullptr, bool fullScreen = false);
    ~PlayerView() override;

    VideoView* video() const { return video_; }
    QToolButton* playButton() const { return play_; }
    QSlider* scrubber() const { return scrubber_; }
    QLabel* times() const { return times_; }
    SoundFirstBar* soundFirstBar() const { return soundBar_; }
    // The full-screen window while it is open.
    QWidget* fullScreenWindow() const { return fullScreen_; }

    void enterFullScreen();
    void leaveFullScreen();

    // Reads the player again (the bar's state and times).
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOutBar();

    PlayerController& controller_;
    std::shared_ptr<MediaPlayer> player_;
    bool inFullScreen_;
    VideoView* video_;
    QWidget* bar_;
    QToolButton* play_;
    QSlider* scrubber_;
    QLabel* times_;
    QToolButton* full_;
    QPointer<QWidget> fullScreen_;
    // Over the picture's bottom while a Dropbox find's sound plays first.
    SoundFirstBar* soundBar_ = nullptr;
    std::vector<MediaPlayer::ObserverId> observers_;
    bool playingShown_ = false;
};

}  // namespace sonark
