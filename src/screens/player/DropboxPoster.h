#pragma once

#include "core/Rows.h"
#include "screens/player/Thumbnail.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

namespace sonark {

// Stands in for the video of a Dropbox find that is loaded but not playing
// yet: the find's picture on black behind a play button (or a spinner while
// the start is under way) and one line saying what happens. While the sound
// plays first it shows only the picture.
class DropboxPoster final : public QWidget {
    Q_OBJECT
public:
    DropboxPoster(std::function<void()> play, ThumbnailSource source = {}, QWidget* parent = nullptr);

    void setClip(const Clip& clip);
    void setStarting(bool starting);
    void setSoundFirst(bool soundFirst);
    const std::optional<QImage>& image() const { return image_; }
    QToolButton* playButton() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void refresh();
    void layOut();

    std::function<void()> play_;
    bool starting_ = false;
    bool soundFirst_ = false;
    std::optional<QImage> image_;
    ThumbnailAsk* ask_;
    QToolButton* button_;
    QLabel* line_;
    int spinTimer_ = 0;
    int spinStep_ = 0;
};

}  // namespace sonark
