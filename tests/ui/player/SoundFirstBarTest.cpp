// The sound-first bar over a clip's picture area: the shape of the sound and
// its line, slow and not.
#include "ui/ScreenKit.h"

#include "screens/player/SoundFirstBar.h"

#include <QVBoxLayout>

#include <cmath>

namespace sonark {
namespace {

class SoundFirstBarTest : public test::ScreenTest {};

SoundFirstBar::Shape soundFirstTestShape() {
    SoundFirstBar::Shape shape;
    shape.from = 0;
    shape.to = 120;
    for (int i = 0; i < 240; ++i)
        shape.peaks.push_back(float(std::abs(std::sin(i * 0.21)) * (0.3 + 0.7 * ((i * 37) % 11) / 10.0)));
    shape.peaks[200] = 0;  // a silent column keeps a 1.5-point bar
    return shape;
}

TEST_F(SoundFirstBarTest, TheBarShowsTheSoundAndSaysWhatHappens) {
    setLook(Look::dark);
    struct Case {
        const char* state;
        bool slow;
        bool shape;
        QString text;
    };
    const Case cases[] = {
        {"playing", false, true, QStringLiteral("Playing the sound first. The video joins when it's here.")},
        {"slow", true, true, QStringLiteral("Your connection is slow right now. Playing the sound first.")},
        {"noshape", false, false, QStringLiteral("Playing the sound first. The video joins when it's here.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // The bar lies along the bottom of the clip's picture area.
        QWidget area;
        area.setAutoFillBackground(true);
        QPalette palette = area.palette();
        palette.setColor(QPalette::Window, QColor(40, 70, 110));
        area.setPalette(palette);
        area.resize(480, 270);
        auto* layout = new QVBoxLayout(&area);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch();
        auto* bar = new SoundFirstBar(&area);
        layout->addWidget(bar);
        if (c.shape) bar->setWaveform(soundFirstTestShape());
        bar->setAt(20);
        bar->setSlow(c.slow);
        area.show();
        settle();
        EXPECT_EQ(bar->text(), c.text);
        EXPECT_EQ(bar->accessibleName(), c.text);
        EXPECT_EQ(bar->width(), 480);
        // The line fits: two lines at most, nothing cut at this width.
        EXPECT_GE(bar->height(), bar->heightForWidth(480));
        EXPECT_EQ(bar->geometry().bottom(), area.rect().bottom());
        shot(area, QStringLiteral("player"), QStringLiteral("soundfirst"), QString::fromUtf8(c.state));
    }
}

}  // namespace
}  // namespace sonark
