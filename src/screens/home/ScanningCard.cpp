/*
 * Draws the Home card for a running job and keeps it in step with the model. A change in one of
 * the watched model fields leads through the binding to refresh, which boils the model's state
 * down to one ScanningShown value and writes it to the widgets below. Lanes are matched by id and
 * videos in hand by position, so existing widgets are reused and a lane's bar can ease from where
 * it stands. Buttons are rebuilt when their lines or the first one's enabled state change, and a
 * click hands its link back to the model. LaneRow and InHand paint their own bars and take the
 * fill widths from homeview.
 */
#include "screens/home/ScanningCard.h"

#include "model/AppModel.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/KeyedCards.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Motion.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace sonark {

namespace {

// The size is set in pixels, so the counts and file names keep the same height whatever default
// size the system's fixed font has.
QFont scanningCardMono(int px, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// The callers pass a radius of half the bar's height, which makes the ends fully round: 2.5 for a
// bar 5 high, 2 for one 4 high.
void scanningCardCapsule(QPainter& painter, const QRectF& rect, const QColor& colour, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

constexpr int laneBarHeight = 5;
constexpr int inHandBarHeight = 4;

}  // namespace

// MARK: a lane

LaneRow::LaneRow(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    // The bar is painted straight onto the widget and is not a layout item, so the bottom margin
    // reserves its 5 pixels plus a gap of 4. Without it the labels would run into the bar.
    column->setContentsMargins(0, 0, 0, laneBarHeight + 4);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    title_ = kit::plainLabel(QString(), kit::font(13, QFont::DemiBold), Palette::ink, this);
    count_ = kit::plainLabel(QString(), scanningCardMono(12, QFont::DemiBold), Palette::ink, this);
    detail_ = kit::plainLabel(QString(), scanningCardMono(11, QFont::Medium), Palette::inkFaint, this);
    row->addWidget(title_, 0, Qt::AlignBaseline);
    row->addWidget(count_, 0, Qt::AlignBaseline);
    row->addStretch(1);
    row->addSpacing(8);
    row->addWidget(detail_, 0, Qt::AlignBaseline);
    column->addLayout(row);
}

// Takes over a lane's new state. Texts and accessible values change at once, while the painted bar
// may still be on its way to the new fraction, so shownFraction_ and lane_.fraction can differ for
// a moment.
void LaneRow::setLane(const HomeCards::Lane& lane) {
    // A new row holds a default lane; the test for an empty title lets its first lane through even
    // if that compares equal to the default.
    if (lane == lane_ && !title_->text().isEmpty()) return;
    lane_ = lane;
    title_->setText(lane.title);
    count_->setText(lane.count);
    detail_->setText(lane.detail);
    kit::tint(detail_, lane.done ? Palette::goodInk : Palette::inkFaint);
    setAccessibleName(homeview::laneLabel(lane));
    setAccessibleDescription(homeview::laneValue(lane.fraction));
    // The bar eases to its new fill when the desktop animates; else at once.
    const double target = lane.fraction;
    const int ms = kit::motion::duration(250);
    // A duration of 0 means no motion. A row that is not visible jumps as well, so a new lane
    // first appears at its true fill.
    if (ms == 0 || !isVisible()) {
        // An easing still under way must stop here, or its next tick would overwrite the fill just
        // set.
        if (easing_) easing_->stop();
        shownFraction_ = target;
        update();
        return;
    }
    // Made on first need and then reused, so a row that never animates carries no animation
    // object.
    if (!easing_) {
        easing_ = new QVariantAnimation(this);
        easing_->setEasingCurve(QEasingCurve::OutCubic);
        connect(easing_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            shownFraction_ = value.toDouble();
            update();
        });
    }
    easing_->stop();
    easing_->setDuration(ms);
    // Starts from the fill now drawn, not from the previous target, so a change in mid-run does
    // not make the bar jump: at 0.3 on the way to 0.5, a new 0.8 runs from 0.3 to 0.8.
    easing_->setStartValue(shownFraction_);
    easing_->setEndValue(target);
    easing_->start();
}

QRect LaneRow::barRect() const { return QRect(0, height() - laneBarHeight, width(), laneBarHeight); }

double LaneRow::fillWidth() const { return homeview::barFill(shownFraction_, barRect().width(), homeview::laneLeast); }

void LaneRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The track is painted first over the full width and the fill on top of it, so the order of
    // the two calls matters.
    const QRectF bar = barRect();
    scanningCardCapsule(painter, bar, kit::colour(Palette::hairline), laneBarHeight / 2.0);
    const Shade& fill = lane_.id == u"remote" ? Palette::warn : Palette::brand;
    scanningCardCapsule(painter, QRectF(bar.x(), bar.y(), fillWidth(), bar.height()), kit::colour(fill), laneBarHeight / 2.0);
}

// MARK: a video in hand

InHand::InHand(QWidget* parent) : QWidget(parent) {
    setMaximumWidth(150);
    // The height is fixed at the hint's 22 pixels, which puts the 4-pixel bar at y = 18, below the
    // name.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void InHand::setItem(const ScanProgress::Item& item) {
    if (item == item_) return;
    item_ = item;
    setAccessibleName(item.name);
    update();
}

double InHand::fillWidth() const {
    const double progress = homeview::inHandProgress(item_);
    return homeview::barFill(progress, width(), homeview::inHandLeast);
}

void InHand::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont f = scanningCardMono(11, QFont::DemiBold);
    painter.setFont(f);
    painter.setPen(kit::colour(Palette::ink));
    const QFontMetrics metrics(f);
    // Elided in the middle, so that both the start of a long file name and its ending stay
    // readable.
    painter.drawText(QRect(0, 0, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(item_.name, Qt::ElideMiddle, width()));
    const QRectF bar(0, height() - inHandBarHeight, width(), inHandBarHeight);
    scanningCardCapsule(painter, bar, kit::colour(Palette::hairline), 2);
    scanningCardCapsule(painter, QRectF(0, bar.y(), fillWidth(), inHandBarHeight),
                        kit::colour(item_.remote ? Palette::warn : Palette::brand), 2);
}

// MARK: the card

ScanningCard::ScanningCard(AppModel& model, QWidget* parent) : kit::Card(16, parent), model_(model) {
    setAccessibleName(QStringLiteral("Scan"));
    body()->setSpacing(10);
    eyebrow_ = new kit::Eyebrow(QString(), Palette::accent, this);
    body()->addWidget(eyebrow_);
    headline_ = new HomeFitLabel(kit::displayFont(24), Palette::ink, 0.7, this);
    body()->addWidget(headline_);
    subtitle_ = kit::plainLabel(QString(), kit::font(13), Palette::inkMuted, this);
    subtitle_->setWordWrap(true);
    // Wrapping is on, so the height is capped at two lines plus 2 spare pixels; a longer subtitle
    // is cut rather than pushing the lanes down.
    subtitle_->setMaximumHeight(2 * subtitle_->fontMetrics().lineSpacing() + 2);
    body()->addWidget(subtitle_);
    lanes_ = new kit::KeyedCards(this, 10);
    body()->addWidget(lanes_);
    inHandRow_ = new QWidget(this);
    inHandLayout_ = new QHBoxLayout(inHandRow_);
    inHandLayout_->setContentsMargins(0, 0, 0, 0);
    inHandLayout_->setSpacing(8);
    // This stretch stays the last item of the row: refresh inserts videos before it, which keeps
    // them on the left.
    inHandLayout_->addStretch(1);
    body()->addWidget(inHandRow_);
    body()->addStretch(1);
    buttonsRow_ = new QHBoxLayout;
    buttonsRow_->setSpacing(8);
    buttonsRow_->addStretch(1);
    body()->addLayout(buttonsRow_);

    // Set up last, because refresh writes to the widgets created above. The first refresh must
    // also have run before shown() is called, as that dereferences the last state kept.
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    using F = AppField;
    binding_->watch(&model_, &AppModel::changed,
                    {F::scanPhase, F::scanProgress, F::importProgress, F::rematchProgress, F::runner});
    binding_->refreshNow();
}

// The cast is unchecked and relies on the factory given to setKeys in refresh, which makes nothing
// but LaneRow.
LaneRow* ScanningCard::lane(const QString& id) const { return static_cast<LaneRow*>(lanes_->card(id)); }

QList<InHand*> ScanningCard::inHand() const {
    QList<InHand*> shown;
    for (int i = 0; i < inHandLayout_->count(); ++i)
        if (auto* item = qobject_cast<InHand*>(inHandLayout_->itemAt(i)->widget())) shown << item;
    return shown;
}

// Works from the outside in: compute what to show, stop if shown_ has nothing to update, then
// write texts, lanes, videos and buttons. The button part has its own early return, so a step
// added after it would be skipped whenever the buttons stay the same.
void ScanningCard::refresh() {
    const HomeCards::Inputs inputs = model_.homeInputs(true);
    const homeview::ScanningShown now = homeview::scanningShown(
        HomeCards::scanningCard(inputs), model_.scanState().progress().items, model_.runner().has_value());
    if (!shown_.update(now)) return;
    const HomeCards::Scanning& card = now.card;

    eyebrow_->setEyebrowText(card.eyebrow);
    kit::tint(eyebrow_, card.paused ? Palette::warnInk : Palette::accent);
    headline_->setText(card.headline);
    headline_->updateGeometry();
    headline_->update();
    subtitle_->setText(card.subtitle.value_or(QString()));
    subtitle_->setVisible(card.subtitle.has_value());

    QStringList laneIDs;
    for (const HomeCards::Lane& lane : card.lanes) laneIDs << lane.id;
    // Must come before the loop that calls setLane, which dereferences lane(id) and so needs a row
    // for each id.
    lanes_->setKeys(laneIDs, [](const QString&) { return new LaneRow; });
    lanes_->setVisible(!laneIDs.isEmpty());
    for (const HomeCards::Lane& lane : card.lanes) this->lane(lane.id)->setLane(lane);

    // The videos in hand, kept in place while the same ones are read.
    QList<InHand*> views = inHand();
    // Views are matched by position. When a, b, c becomes b, c, the third view is deleted, the
    // first is given b and the second c.
    while (views.size() > now.inHand.size()) {
        InHand* gone = views.takeLast();
        inHandLayout_->removeWidget(gone);
        delete gone;
    }
    while (views.size() < now.inHand.size()) {
        auto* item = new InHand(inHandRow_);
        // The index equals the number of videos already there, so the new one lands after them and
        // before the stretch.
        inHandLayout_->insertWidget(int(views.size()), item);
        views << item;
    }
    for (qsizetype i = 0; i < now.inHand.size(); ++i) views[i]->setItem(now.inHand[i]);
    inHandRow_->setVisible(!now.inHand.isEmpty());
    inHandRow_->setAccessibleName(now.inHandLabel);

    // Progress ticks usually leave the buttons alone; keeping them then preserves keyboard focus
    // and a press in progress.
    if (card.buttons == shownButtons_ && now.firstEnabled == firstEnabled_) return;
    shownButtons_ = card.buttons;
    firstEnabled_ = now.firstEnabled;
    while (QLayoutItem* item = buttonsRow_->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both need handling. The widget
        // goes later, because a refresh reached from a button's own click must not destroy that
        // button while its signal is still being delivered.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    buttons_.clear();
    for (qsizetype i = 0; i < card.buttons.size(); ++i) {
        const HomeCards::Line& line = card.buttons[i];
        kit::ButtonStyle style = i == 0 ? kit::ButtonStyle(kit::PrimaryButtonStyle{}) : kit::ButtonStyle(kit::SecondaryButtonStyle{});
        auto* button = new kit::KitButton(line.text, style, this);
        // Just the first button can be disabled; the others stay enabled whatever the job does.
        button->setEnabled(i != 0 || now.firstEnabled);
        connect(button, &QAbstractButton::clicked, this, [this, link = line.link] { model_.followHomeLink(link); });
        buttonsRow_->addWidget(button);
        buttons_ << button;
    }
    // The loop that emptied the row took the old stretch with it, so it is added again.
    buttonsRow_->addStretch(1);
}

}  // namespace sonark
