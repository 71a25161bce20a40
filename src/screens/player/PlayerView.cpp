/*
 * Draws the clip player's transport bar over its picture and turns clicks and drags into calls on
 * the controller. State flows one way: player observers and the controller's change signal lead to
 * refresh(), which reads the current values again and writes them to the widgets. Full screen
 * builds a second PlayerView on the same controller in its own window, so two views can share one
 * player. When that window goes, the first view tells the player its own picture size again.
 */
#include "screens/player/PlayerView.h"

#include "model/player/PlayerController.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/player/SoundFirstBar.h"
#include "screens/player/VideoView.h"
#include "screens/player/logic/PlayerLogic.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace sonark {

namespace {

// The buttons show an icon without text, so the tip doubles as the name for assistive technology.
// NoFocus keeps a click from taking the keyboard away from the lists.
QToolButton* playerBarButton(QWidget* parent, const QString& name, const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 4px; }"));
    return button;
}

QIcon playerBarIcon(const QString& symbol) { return kit::symbols::icon(symbol, QColor(255, 255, 255, 235), 18); }

// The full-screen window: the player's picture and bar on black; Escape or
// closing it goes back to the window it came from.
class PlayerFullScreenWindow final : public QWidget {
public:
    // A window of its own, parented to the window it came from: it goes with
    // it, and the playback focus counts it as that window's.
    PlayerFullScreenWindow(PlayerController& controller, std::function<void()> left, QWidget* owner)
        : QWidget(owner, Qt::Window), left_(std::move(left)) {
        setObjectName(QStringLiteral("playerFullScreen"));
        // Closing deletes the window, so Escape, the bar's button and the window system's close
        // all end in the destructor, where the return callback runs.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Sonark"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The `true` marks the inner view as the full-screen one: its button closes this window
        // instead of opening another.
        layout->addWidget(new PlayerView(controller, this, true));
        // The window itself takes the keys: nothing in the player takes focus.
        setFocusPolicy(Qt::StrongFocus);
    }
    // Runs the callback from the destructor rather than on close, so it also runs when the owner
    // window is destroyed and takes this one with it.
    ~PlayerFullScreenWindow() override {
        if (left_) left_();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> left_;
};

}  // namespace

PlayerView::PlayerView(PlayerController& controller, QWidget* parent, bool fullScreen)
    : QWidget(parent), controller_(controller), player_(controller.player()), inFullScreen_(fullScreen) {
    setObjectName(QStringLiteral("playerView"));
    setFocusPolicy(Qt::NoFocus);
    // Created before the bars: later siblings stack above earlier ones, so the bars cover the
    // picture. No layout manages these children; resizeEvent and layOutBar place them.
    video_ = new VideoView(this);
    video_->setPlayer(player_);

    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("playerBar"));
    bar_->setAttribute(Qt::WA_StyledBackground);
    bar_->setStyleSheet(QStringLiteral("#playerBar { background: rgba(0,0,0,150); }"));
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    play_ = playerBarButton(bar_, QStringLiteral("playerPlay"), QStringLiteral("Play"));
    connect(play_, &QToolButton::clicked, this, [this] { controller_.togglePlay(); });
    scrubber_ = new QSlider(Qt::Horizontal, bar_);
    scrubber_->setObjectName(QStringLiteral("playerScrubber"));
    scrubber_->setFocusPolicy(Qt::NoFocus);
    scrubber_->setRange(0, scrubberSteps);
    scrubber_->setAccessibleName(QStringLiteral("Playhead"));
    // Follows the handle during a drag. With 1000 steps and a clip of 80 s, position 250 seeks to
    // 20 s.
    connect(scrubber_, &QSlider::sliderMoved, this, [this](int position) {
        controller_.seek(player::scrubberTime(position, player_->duration(), scrubberSteps));
    });
    // Covers clicks in the groove and other steps that are not drags. Qt emits this signal after
    // sliderPosition has moved but before value follows, so value() would still give the old place
    // here.
    connect(scrubber_, &QSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderMove) return;  // drags arrive as sliderMoved
        controller_.seek(player::scrubberTime(scrubber_->sliderPosition(), player_->duration(), scrubberSteps));
    });
    times_ = new QLabel(bar_);
    times_->setObjectName(QStringLiteral("playerTimes"));
    times_->setTextFormat(Qt::PlainText);
    QFont digits = kit::font(12, QFont::Medium);
    digits.setStyleHint(QFont::Monospace);
    times_->setFont(digits);
    times_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,235);"));
    full_ = playerBarButton(bar_, QStringLiteral("playerFullScreen"),
                            fullScreen ? QStringLiteral("Leave full screen (Esc)") : QStringLiteral("Full screen"));
    full_->setIcon(playerBarIcon(QStringLiteral("arrow.up.left.and.arrow.down.right")));
    connect(full_, &QToolButton::clicked, this, [this] {
        if (inFullScreen_)
            window()->close();
        else
            enterFullScreen();
    });
    row->addWidget(play_);
    row->addWidget(scrubber_, 1);
    row->addWidget(times_);
    row->addWidget(full_);

    // The callbacks hold a QPointer rather than `this`, so one that runs after the view is gone
    // does nothing. Their arguments are ignored because refresh() reads the whole state itself.
    QPointer<PlayerView> self(this);
    observers_.push_back(player_->addPeriodicObserver(0.25, [self](double) {
        if (self) self->refresh();
    }));
    observers_.push_back(player_->onTimeControl([self](MediaPlayer::TimeControl) {
        if (self) self->refresh();
    }));
    observers_.push_back(player_->onItemStatus([self](std::uint64_t, MediaPlayer::ItemStatus) {
        if (self) self->refresh();
    }));
    // Created after the observers are registered, which is why refresh() and layOutBar() test the
    // pointer; it starts as null in the header.
    soundBar_ = new SoundFirstBar(this);
    soundBar_->hide();
    connect(&controller_, &PlayerController::changed, this, [this](PlayerField) { refresh(); });
    refresh();
}

// The player is shared and may outlive this view, so the observers are taken off while player_ is
// still held. The full-screen window belongs to the top-level window, not to this view, and has to
// be closed explicitly. Its deletion is deferred, so its callback then finds the QPointer null.
PlayerView::~PlayerView() {
    for (const auto id : observers_) player_->removeObserver(id);
    if (fullScreen_) fullScreen_->close();
}

void PlayerView::refresh() {
    // Buffering counts as playing: the button offers Pause while the player waits for data.
    const bool playing = player_->rate() > 0 || controller_.buffering();
    // The icon changes only when the state does. The null test forces the first pass, because
    // playingShown_ starts as false and a paused player would otherwise leave the button without
    // an icon.
    if (playing != playingShown_ || play_->icon().isNull()) {
        playingShown_ = playing;
        play_->setIcon(playerBarIcon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")));
        const QString tip = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
        play_->setToolTip(tip);
        play_->setAccessibleName(tip);
    }
    // While a seek is pending its target is shown, so the playhead does not jump back to the old
    // time until the player arrives.
    const double now = controller_.pendingSeek().value_or(player_->currentTime());
    const double length = player_->duration();
    times_->setText(player::playerTimesText(now, length));
    // A handle held by the person is left alone; otherwise the periodic refresh would pull it away
    // from the pointer. Setting the value here does not seek, since the seeks hang on sliderMoved
    // and actionTriggered, not valueChanged.
    if (!scrubber_->isSliderDown()) scrubber_->setValue(player::scrubberPosition(now, length, scrubberSteps));
    const bool hasItem = player_->hasItem();
    scrubber_->setEnabled(hasItem);
    // Stays enabled in full screen even without an item, so the button can still be used to leave.
    full_->setEnabled(hasItem || inFullScreen_);
    if (soundBar_) {
        const bool soundFirst = controller_.soundFirst();
        // The data is set before the bar is laid out below, because its height depends on the
        // waveform and the text.
        if (soundFirst) {
            const std::optional<PlayerWaveform>& shape = controller_.waveform();
            soundBar_->setWaveform(shape ? std::optional<SoundFirstBar::Shape>({shape->from, shape->to, shape->peaks})
                                         : std::nullopt);
            soundBar_->setAt(controller_.soundAt());
            soundBar_->setSlow(controller_.slowNote());
        }
        if (soundFirst != soundBar_->isVisible()) {
            soundBar_->setVisible(soundFirst);
            layOutBar();
        }
    }
}

void PlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    video_->setGeometry(rect());
    layOutBar();
}

// Stacks from the bottom up. In a view 400 high the transport bar starts at 364, and a sound bar
// 80 high above it starts at 284.
void PlayerView::layOutBar() {
    bar_->setGeometry(0, height() - barHeight, width(), barHeight);
    if (soundBar_) {
        const int h = soundBar_->heightForWidth(width());
        soundBar_->setGeometry(0, height() - barHeight - h, width(), h);
        soundBar_->raise();
    }
}

// Does nothing in a full-screen view or while a window is already open. The QPointer clears itself
// when that window is deleted, which allows the next opening.
void PlayerView::enterFullScreen() {
    if (inFullScreen_ || fullScreen_) return;
    QPointer<PlayerView> self(this);
    auto* window = new PlayerFullScreenWindow(controller_, [self] {
        if (!self) return;
        // The full-screen picture gave the shared player its own, larger size; without this call
        // frames would keep being made for that size.
        self->video_->tellSize();
        self->refresh();
    }, this->window());
    fullScreen_ = window;
    // Shown first, then activated and focused, so that Escape reaches the window's keyPressEvent.
    window->showFullScreen();
    window->activateWindow();
    window->setFocus();
}

void PlayerView::leaveFullScreen() {
    if (fullScreen_) fullScreen_->close();
}

}  // namespace sonark
