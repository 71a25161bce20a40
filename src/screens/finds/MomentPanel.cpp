/*
 * Builds the panel once and then keeps it in step along two paths. A change in the watched model
 * fields runs refresh, which works out the focused find, fills the header and the rows below the
 * player, and then decides whether a load is due. A change in the player runs refreshPlayer, which
 * shows or hides the layers over the video and places them again. Both paths share focused_, so
 * refresh sets it before it calls refreshPlayer. Loads are decided by loads_, which refresh and
 * showEvent both ask, and refresh leaves it alone while the panel is hidden.
 */
#include "screens/finds/MomentPanel.h"

#include "screens/finds/ClipNotesBar.h"

#include "model/AppModel.h"
#include "model/finds/ClipTableCalls.h"
#include "model/player/PlayerController.h"
#include "screens/finds/FindDetails.h"
#include "screens/finds/HandoutLine.h"
#include "screens/finds/logic/FindsContent.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/player/DropboxPoster.h"
#include "screens/player/PlayerView.h"

#include <QEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

namespace sonark {

namespace moment_panel {

// The black rounded plate under the player.
class Plate final : public QWidget {
public:
    explicit Plate(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, Qt::black);
    }
};

// The spinner: a busy ring on a dark circle.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(60, 60);
        setAccessibleName(MomentLayers::spinnerRead);
        startTimer(50);
    }

protected:
    void timerEvent(QTimerEvent*) override {
        // One step of 30 degrees each 50 ms makes a full turn in 12 ticks, about 0.6 s. The angle
        // advances while hidden too, but no repaint is asked for then.
        angle_ = (angle_ + 30) % 360;
        if (isVisible()) update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(0.45 * 255)));
        p.drawEllipse(QRectF(rect()));
        QPen pen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // QPainter counts arcs in sixteenths of a degree, counterclockwise. The negated start
        // makes the ring turn clockwise, and a span of 270 degrees leaves a quarter open so that
        // the turning can be seen.
        p.drawArc(QRectF(rect()).adjusted(16, 16, -16, -16), -angle_ * 16, 270 * 16);
    }

private:
    int angle_ = 0;
};

// The sound-first bar: the sound's levels while the video is fetched.
class SoundBar final : public QWidget {
public:
    explicit SoundBar(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 12, 6);
        bars_ = new kit::WaveformBars(this);
        bars_->setTint(plainWhite);
        row->addWidget(bars_);
        setFixedHeight(40);
    }
    void setPeaks(const std::vector<float>& peaks) { bars_->setBars(peaks); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, int(0.45 * 255)));
    }

private:
    kit::WaveformBars* bars_;
};

}  // namespace moment_panel

MomentPanel::MomentPanel(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("momentPanel"));
    setAutoFillBackground(true);
    kit::tint(this, Palette::canvas, QPalette::Window);
    // The default loader is set before the first refresh. It captures the panel and reaches the
    // player at call time; setLoader can replace it later.
    loader_ = [this](const Clip& clip, bool play) { model_.player().load(clip, play); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);

    // The header.
    auto* headerRow = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    eyebrow_ = new kit::Eyebrow(QString(), Palette::accent, this);
    titles->addWidget(eyebrow_);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    title_ = kit::plainLabel(QString(), kit::displayFont(26), Palette::ink, this);
    title_->setWordWrap(true);
    title_->setObjectName(QStringLiteral("momentTitle"));
    QFont mono = kit::font(12, QFont::Medium);
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    position_ = kit::plainLabel(QString(), mono, Palette::inkMuted, this);
    position_->setToolTip(FindDetailsTexts::positionHelp);
    // The position keeps its own size, so a long title wraps in the stretching column beside it
    // instead of squeezing it.
    position_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    titleRow->addWidget(title_, 1, Qt::AlignBaseline);
    titleRow->addWidget(position_, 0, Qt::AlignBaseline);
    titles->addLayout(titleRow);
    headerRow->addLayout(titles, 1);
    headerRow->addSpacing(16);
    count_ = kit::plainLabel(QString(), kit::font(12), Palette::inkMuted, this);
    // One line while it fits; a long list of releases wraps within its most width.
    count_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    count_->setMaximumWidth(260);
    headerRow->addWidget(count_, 0, Qt::AlignBottom);
    column->addLayout(headerRow);

    // The player area: layers over each other.
    area_ = new moment_panel::Plate(this);
    area_->setObjectName(QStringLiteral("playerArea"));
    area_->setMinimumHeight(120);
    // The column can resize the area without resizing the panel, for example when the details or
    // the fetch-more row appear. The filter catches that, as resizeEvent alone would miss it.
    area_->installEventFilter(this);
    player_ = new PlayerView(model_.player(), area_);
    poster_ = new DropboxPoster([this] { model_.player().togglePlay(); }, {}, area_);
    soundBar_ = new moment_panel::SoundBar(area_);
    spinner_ = new moment_panel::Spinner(area_);
    problem_ = kit::plainLabel(QString(), kit::font(13), plainWhite, area_);
    problem_->setObjectName(QStringLiteral("playerProblem"));
    problem_->setWordWrap(true);
    problem_->setAlignment(Qt::AlignCenter);
    problem_->setMargin(10);
    problem_->setStyleSheet(QStringLiteral("QLabel { background: rgba(0,0,0,140); border-radius: 8px; color: rgba(255,255,255,217); }"));
    // The area is the one item in the column with a stretch, so it takes the height left over by
    // the rows around it.
    column->addWidget(area_, 1);

    // The fetch-more row.
    fetchMore_ = new QWidget(this);
    fetchMore_->setObjectName(QStringLiteral("fetchMore"));
    auto* moreRow = new QHBoxLayout(fetchMore_);
    moreRow->setContentsMargins(0, 0, 0, 0);
    moreRow->setSpacing(8);
    auto* warning = new QLabel(fetchMore_);
    warning->setPixmap(kit::symbols::pixmap(QStringLiteral("exclamationmark.triangle"), kit::colour(Palette::warnInk), 13));
    auto* moreText = kit::plainLabel(MomentLayers::fetchMoreText, kit::font(12), Palette::inkMuted, fetchMore_);
    moreText->setWordWrap(true);
    auto* more = new kit::KitButton(MomentLayers::fetchMoreTitle, kit::SecondaryButtonStyle{Palette::ink}, fetchMore_);
    more->setToolTip(MomentLayers::fetchMoreHelp);
    more->setFocusPolicy(Qt::TabFocus);
    // The find is read from focused_ at the click, not when the button is built, so the button
    // follows the focus. With no focus a click does nothing.
    connect(more, &QPushButton::clicked, this, [this] {
        if (focused_) model_.player().playDirect(*focused_);
    });
    moreRow->addWidget(warning);
    moreRow->addWidget(moreText, 1);
    moreRow->addSpacing(8);
    moreRow->addWidget(more);
    column->addWidget(fetchMore_);

    handout_ = new HandoutLine(model_, this);
    column->addWidget(handout_);

    detailsColumn_ = new QWidget(this);
    auto* detailsLayout = new QVBoxLayout(detailsColumn_);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->setSpacing(10);
    details_ = new FindDetails(model_, detailsColumn_);
    detailsLayout->addWidget(details_);
    notes_ = new ClipNotesBar(model_, detailsColumn_);
    detailsLayout->addWidget(notes_);
    column->addWidget(detailsColumn_);

    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::songs, AppField::selectedSongID, AppField::selectedClipIDs, AppField::clipSort,
                     AppField::sources, AppField::tracks});
    // Player changes skip refresh: they touch the layers alone, and must not count as a move of
    // the focus.
    connect(&model_.player(), &PlayerController::changed, this, [this] { refreshPlayer(); });
    binding_->refreshNow();
    refreshPlayer();
}

// Runs in a fixed order: focus first, then the texts and rows made from it, then the player
// layers, and the load last.
void MomentPanel::refresh() {
    // songHint_ is passed by address, so the lookup can start from the last position and store a
    // new one.
    const SongGroup* song = FindsContent::selectedSong(model_.songs(), model_.selectedSongID(), &songHint_);
    // Without a selected song the model's focused clip is ignored, which empties the header and
    // hides the details together.
    focused_ = song ? model_.focusedClip() : std::nullopt;
    if (song) {
        header_ = FindDetailsTexts::headerOf(*song, model_.clipPositionText(song->clips),
                                             model_.selectedClipID().has_value());
    } else {
        header_ = {};
    }
    eyebrow_->setEyebrowText(header_.artist);
    title_->setText(header_.title);
    position_->setText(header_.position);
    position_->setAccessibleName(header_.positionRead);
    count_->setText(header_.count);
    // QLabel lays itself out again at every setWordWrap, even an unchanged one.
    const bool wrap = count_->fontMetrics().horizontalAdvance(header_.count) > count_->maximumWidth();
    // The text is measured on one line against the 260 px limit: a count 200 px wide stays
    // unwrapped, one of 300 px wraps.
    if (count_->wordWrap() != wrap) count_->setWordWrap(wrap);
    handout_->setClip(focused_, song ? song->title : QString());
    // The details and the notes share this column, so hiding it takes both away. details_ keeps
    // its last clip then, as its setClip needs a clip.
    detailsColumn_->setVisible(focused_.has_value());
    if (focused_) details_->setClip(*focused_);
    notes_->setClip(focused_);
    refreshPlayer();

    // The loads: the focus where it rests at the end of this turn.
    if (!isVisible()) return;
    const std::optional<QString> id = focused_ ? std::optional(focused_->id()) : std::nullopt;
    if (id == std::nullopt) {
        // Losing the focus is reported to loads_ as well, so it knows that no find is focused now.
        // No load follows from it.
        loads_.settled(id, false);
        return;
    }
    // Only a move reads (and clears) the user's pick.
    std::optional<MomentLayers::Loads::Load> next = loads_.settled(id, false);
    if (!next) return;
    // settled was asked with play off, because the pick may be taken only once a load is certain.
    // The real value is filled in here, before the load goes out.
    next->play = ClipTableCalls::takePersonPicked(model_);
    load(*next);
}

// Loads the focused clip only if it is still the one named in the request. The loader_ test covers
// an empty function given to setLoader, which would throw when called.
void MomentPanel::load(const MomentLayers::Loads::Load& load) {
    if (focused_ && focused_->id() == load.clipID && loader_) loader_(*focused_, load.play);
}

void MomentPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They must not start another load.
    if (event->spontaneous()) return;
    // Coming on screen loads the focused find without playing it.
    if (std::optional<MomentLayers::Loads::Load> first = loads_.shown(focused_ ? std::optional(focused_->id()) : std::nullopt))
        load(*first);
}

// Takes the layers afresh from the player's state and the presence of a focus, so it can run at
// any time after construction and any number of times.
void MomentPanel::refreshPlayer() {
    const PlayerController& player = model_.player();
    layers_ = MomentLayers::layersOf(player, focused_.has_value());
    poster_->setVisible(layers_.poster);
    // The poster may be due while no clip is cued; cued() is then empty and must not be
    // dereferenced.
    if (layers_.poster && player.cued()) {
        poster_->setClip(*player.cued());
        poster_->setStarting(player.starting());
        poster_->setSoundFirst(player.soundFirst());
    }
    soundBar_->setVisible(layers_.soundFirst);
    if (layers_.soundFirst && player.waveform())
        static_cast<moment_panel::SoundBar*>(soundBar_)->setPeaks(player.waveform()->peaks);
    spinner_->setVisible(layers_.spinner);
    problem_->setVisible(layers_.problem.has_value());
    problem_->setText(layers_.problem.value_or(QString()));
    fetchMore_->setVisible(layers_.fetchMore);
    // The layers are placed after the texts are set, since the problem's height depends on its
    // text and its place on layers_.problemOnTop.
    layOutArea();
}

void MomentPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutArea();
}

// The event is only observed: the base class's answer is returned, so the area still handles its
// own resize.
bool MomentPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) layOutArea();
    return QWidget::eventFilter(watched, event);
}

// The layers have no layout, because they lie over each other in the area. Geometry is set by hand
// from the area's rect, and the method is repeated on each resize and player change.
void MomentPanel::layOutArea() {
    const QRect r = area_->rect();
    player_->setGeometry(r);
    poster_->setGeometry(r);
    soundBar_->setGeometry(0, r.height() - soundBar_->height(), r.width(), soundBar_->height());
    spinner_->move(r.center() - QPoint(spinner_->width() / 2, spinner_->height() / 2));
    // The problem keeps 16 px free on each side and stays between 100 and 520 px wide. An area 800
    // px wide gives 520, one of 400 gives 368, and one of 120 gives 88, raised to 100.
    const int width = std::min(r.width() - 32, 520);
    problem_->setFixedWidth(std::max(width, 100));
    // The width has to be fixed first: adjustSize then finds the height the wrapped text needs at
    // that width, and the placing below uses it.
    problem_->adjustSize();
    const int y = layers_.problemOnTop ? 16 : r.height() - problem_->height() - 16;
    // In a low area a tall message would start above the top edge; the clamp keeps its first lines
    // in view.
    problem_->move((r.width() - problem_->width()) / 2, std::max(y, 0));
    // Each raise puts a widget above those before it, so the final stack from below is player,
    // poster, sound bar, spinner, problem.
    poster_->raise();
    soundBar_->raise();
    spinner_->raise();
    problem_->raise();
}

}  // namespace sonark
