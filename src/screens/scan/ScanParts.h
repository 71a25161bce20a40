#pragma once

// The painted parts of the scan screen: the live strip, a lane's bar of
// blocks, and the picture area of a video tile (its meter, its piece dots or
// its download bar). Each only fills the shapes that scangeometry works out.
#include "scan/LiveLevels.h"
#include "scan/ScanProgress.h"
#include "screens/kit/logic/Palette.h"
#include "screens/scan/logic/ScanGeometry.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace sonark {

// The last twelve seconds of the sound being read. It redraws about 60 times
// a second only while the scan reads (not paused), motion is on and the strip
// can be seen; otherwise it draws once and stands still. Bars are plain fills
// without antialiasing, snapped to device pixels: antialiased rounded bars
// cost far more than a frame allows at full width on a dense screen
// (bench/ui_scan_screen).
class LiveStrip final : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 96;
    static constexpr int frameMs = 16;

    // `awakeNow`: the steady clock the levels are stamped with.
    LiveStrip(std::shared_ptr<LiveLevels> levels, std::function<double()> awakeNow, QWidget* parent = nullptr);

    // The scan reads and is not paused.
    void setRunning(bool running);
    bool running() const { return running_; }
    bool moving() const;
    bool ticking() const { return timer_.isActive(); }
    // How many frames were drawn (tests, the benchmark).
    int frames() const { return frames_; }

    // One frame into `painter` on `rect` (the benchmark draws without a window).
    void drawFrame(QPainter& painter, const QRectF& rect, double now) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void follow();

    std::shared_ptr<LiveLevels> levels_;
    std::function<double()> awakeNow_;
    QTimer timer_;
    bool running_ = false;
    int frames_ = 0;
};

// A lane's progress as a row of blocks.
class BlockBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int blocks = 40;

    BlockBar(const Shade& tint, QWidget* parent = nullptr);
    void setFraction(double fraction);
    int filled() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shade tint_;
    double fraction_ = 0;
};

// A tile's picture area: piece dots for a remote video, the download bar for
// an iCloud clip still coming down, else the still picture (or a film symbol)
// under the sound meter.
class ItemTilePicture final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { dots, cloud, picture };
    static Kind kindOf(const ScanProgress::Item& item);

    ItemTilePicture(const Shade& tint, QWidget* parent = nullptr);
    void setItem(const ScanProgress::Item& item);
    void setImage(const QImage& image);
    Kind kind() const { return kind_; }
    bool hasImage() const { return !image_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintDots(QPainter& painter, const QRectF& area) const;
    void paintCloud(QPainter& painter, const QRectF& area) const;
    void paintPicture(QPainter& painter, const QRectF& area) const;

    Shade tint_;
    Kind kind_ = Kind::picture;
    ScanProgress::Item item_;
    QImage image_;
};

}  // namespace sonark
