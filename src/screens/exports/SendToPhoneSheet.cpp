/*
 * Builds a dialog with two checkable cards, one for each way of sending, and hands the request's
 * track ids to the model by the way chosen. The choice lives in how_: a click goes through
 * choose() to show_(), which sets both cards and the Send button from it. send() clears the
 * model's request, starts the transfer and closes; done() clears the request too, so closing by
 * Cancel also lets it go.
 */
#include "screens/exports/SendToPhoneSheet.h"

#include "model/AppModel.h"
#include "model/exports/ExportSheetCalls.h"
#include "screens/exports/logic/SendSheetLogic.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace sonark {

namespace send_sheet {
// Where the circle sits and how far the texts stand from the card's left.
constexpr int padding = 12;
constexpr int circle = 15;
// 12 + 15 + 10 = 37: the texts start 10 px to the right of the circle's box.
constexpr int textLeft = padding + circle + 10;
}  // namespace send_sheet

SendWayCard::SendWayCard(const QString& title, const QString& summary, QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
    // An auto-default button in a dialog takes over Return when it gets focus; off, Return stays
    // with Send.
    setAutoDefault(false);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* texts = new QVBoxLayout(this);
    texts->setContentsMargins(send_sheet::textLeft, send_sheet::padding, send_sheet::padding, send_sheet::padding);
    texts->setSpacing(3);
    title_ = kit::plainLabel(title, kit::font(13, QFont::DemiBold), Palette::ink, this);
    summary_ = kit::plainLabel(summary, kit::font(12), Palette::inkMuted, this);
    summary_->setWordWrap(true);
    for (QLabel* label : {title_, summary_}) {
        // The labels lie over the button and would take the clicks meant for it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(label);
    }
}

// The sizes come from the card's own layout. QPushButton would measure its own text, which is
// never set here, and ignore the wrapped summary.
int SendWayCard::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

QSize SendWayCard::sizeHint() const { return layout()->totalSizeHint(); }

QSize SendWayCard::minimumSizeHint() const { return layout()->totalMinimumSize(); }

void SendWayCard::changeEvent(QEvent* event) {
    // The colours are looked up while painting, so a palette change needs a repaint.
    if (event->type() == QEvent::PaletteChange) update();
    QPushButton::changeEvent(event);
}

// Draws the whole card without the base class, so no native button shows through.
void SendWayCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool chosen = isChecked();
    // Half a pixel in on each side, the 1 px outline falls on whole pixels and is not cut off at
    // the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    p.fillPath(shape, chosen ? kit::colour(Palette::accent, 0.10) : kit::colour(Palette::card));
    p.setPen(QPen(chosen ? kit::colour(Palette::accent, 0.70) : kit::colour(Palette::hairline), 1));
    p.drawPath(shape);
    // The circle: a ring, filled in the middle while chosen.
    const QRectF ring(send_sheet::padding + 0.5, send_sheet::padding + 1.5, send_sheet::circle - 1, send_sheet::circle - 1);
    const QColor tint = chosen ? kit::colour(Palette::accent) : kit::colour(Palette::inkMuted);
    p.setPen(QPen(tint, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    if (chosen) {
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(ring.center(), 3.5, 3.5);
    }
    if (hasFocus()) {
        p.setPen(QPen(kit::colour(Palette::accent), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
    }
}

// request_ is declared before how_, so it is already filled from the moved argument when
// firstWay() reads it. Keep that order in the class.
SendToPhoneSheet::SendToPhoneSheet(AppModel& model, SendRequest request, QWidget* parent)
    : kit::Sheet(parent), model_(model), request_(std::move(request)), how_(SendSheetLogic::firstWay(request_)) {
    setObjectName(QStringLiteral("sendToPhoneSheet"));
    setWindowTitle(SendSheetLogic::eyebrow);
    setFixedWidth(sheetWidth);
    kit::tint(this, Palette::canvas, QPalette::Window);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(14);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(new kit::Eyebrow(SendSheetLogic::eyebrow, Palette::accent, this));
    QLabel* title = kit::plainLabel(SendSheetLogic::heading(request_), kit::displayFont(22), Palette::ink, this);
    title->setObjectName(QStringLiteral("sendHeading"));
    title->setAccessibleDescription(QStringLiteral("heading"));
    heading->addWidget(title);
    outer->addLayout(heading);

    auto* ways = new QVBoxLayout;
    ways->setSpacing(10);
    for (const SendSheetLogic::Way& way : SendSheetLogic::ways(request_)) {
        auto* card = new SendWayCard(way.title, way.summary, this);
        (way.how == SendRequest::How::audio ? audio_ : fingerprints_) = card;
        // how is captured by value because way refers into a list that lives only as long as the
        // loop.
        connect(card, &QPushButton::clicked, this, [this, how = way.how] { choose(how); });
        ways->addWidget(card);
    }
    outer->addLayout(ways);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new kit::KitButton(QStringLiteral("Cancel"), kit::SecondaryButtonStyle{}, this);
    send_ = new kit::KitButton(QStringLiteral("Send…"), kit::PrimaryButtonStyle{Palette::accent}, this);
    send_->setObjectName(QStringLiteral("sendButton"));
    for (kit::KitButton* b : {cancel_, send_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(send_, &QPushButton::clicked, this, [this] { send(); });
    outer->addLayout(buttons);
    setDefaultButton(send_);
    // Must come last: it uses both cards and the Send button, which are set above.
    show_();
}

SendWayCard* SendToPhoneSheet::wayCard(SendRequest::How how) const {
    return how == SendRequest::How::audio ? audio_ : fingerprints_;
}

void SendToPhoneSheet::choose(SendRequest::How how) {
    how_ = how;
    show_();
}

// A click toggles a checkable button by itself, so clicking the chosen card would uncheck it.
// Setting both states from how_ puts that right and keeps exactly one card checked.
void SendToPhoneSheet::show_() {
    fingerprints_->setChecked(how_ == SendRequest::How::fingerprints);
    audio_->setChecked(how_ == SendRequest::How::audio);
    send_->setEnabled(SendSheetLogic::canSend(request_, how_));
}

void SendToPhoneSheet::send() {
    // send() is public and can be called while the button is disabled, so the check is repeated
    // here.
    if (!SendSheetLogic::canSend(request_, how_)) return;
    // Ids and way are copied before the request is cleared, so the model calls below don't depend
    // on what clearing does.
    const QStringList ids = request_.trackIDs;
    const SendRequest::How how = how_;
    ExportSheetCalls::clearSendRequest(model_);
    if (how == SendRequest::How::audio) model_.sendAudio(ids);
    else model_.sendFingerprints(ids);
    accept();
}

// accept() and reject() both end here. After send() the request has already been cleared once.
void SendToPhoneSheet::done(int result) {
    ExportSheetCalls::clearSendRequest(model_);
    kit::Sheet::done(result);
}

void SendToPhoneSheet::keyPressEvent(QKeyEvent* event) {
    // A held Return key repeats; swallowing the repeats keeps one long press from setting off the
    // default button. A fresh press goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->isAutoRepeat()) {
        event->accept();
        return;
    }
    kit::Sheet::keyPressEvent(event);
}

}  // namespace sonark

#include "moc_SendToPhoneSheet.cpp"
