#pragma once

#include <QWidget>

#include <optional>
#include <vector>

namespace sonark {

// The bar at the bottom of the player while a Dropbox find's kept sound
// plays before its picture: the shape of the sound around the playhead and
// one line saying what happens. Painted; it has no actions.
class SoundFirstBar final : public QWidget {
    Q_OBJECT
public:
    explicit SoundFirstBar(QWidget* parent = nullptr);

    struct Shape {
        double from = 0;
        double to = 0;
        std::vector<float> peaks;
        bool operator==(const Shape&) const = default;
    };
    // None draws no shape: only the line.
    void setWaveform(std::optional<Shape> waveform);
    void setAt(double seconds);
    void setSlow(bool slow);

    QString text() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Shape> waveform_;
    double at_ = 0;
    bool slow_ = false;
};

}  // namespace sonark
