/*
 * Shows one notice at a time and times it with a coroutine. setNotice stores the notice, refreshes
 * the widgets and, for a new id, replaces the running count, which ends in timeUp. A press or a
 * timeout only calls the close or act callback; notice_ itself changes in setNotice and
 * clearNotice. noticeBarFor closes the circle: the callbacks go to the model, and the model's
 * change comes back through the binding.
 */
#include "screens/kit/NoticeBar.h"

#include "model/AppModel.h"
#include "model/Scheduler.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/NoticeRules.h"
#include "screens/kit/logic/Texts.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

namespace sonark::kit {

namespace {

constexpr int noticeBarMaxWidth = 680;
constexpr int noticeBarSymbolPx = 16;

// The parameters are taken by value because the coroutine's frame outlives the call that starts
// it. Hovering is sampled at the end of each tick, so a tick counts whole or not at all.
QCoro::Task<void> noticeBarCountdown(TaskGuard guard, std::weak_ptr<Scheduler> scheduler, QPointer<NoticeBar> bar,
                                     QUuid id) {
    double left = noticeShownSeconds;
    for (;;) {
        QCoro::Task<void> tick = guard.sleep(scheduler, noticeTickSeconds);
        co_await std::move(tick);
        // The bar may have been destroyed during the wait, so this test comes before any use of
        // it.
        if (!bar) co_return;
        if (!bar->hovering()) left -= noticeTickSeconds;
        if (left <= 0) {
            bar->timeUp(id);
            co_return;
        }
    }
}

}  // namespace

NoticeBar::NoticeBar(std::weak_ptr<Scheduler> scheduler, QWidget* parent)
    : QFrame(parent),
      scheduler_(std::move(scheduler)),
      symbol_(new QLabel(this)),
      text_(plainLabel(QString(), kit::font(13), Palette::ink, this)),
      second_(new KitButton(QString(), SecondaryButtonStyle{Palette::ink}, this)),
      action_(new KitButton(QString(), PrimaryButtonStyle{}, this)),
      closeButton_(new QToolButton(this)) {
    setObjectName(QStringLiteral("noticeBar"));
    setMaximumWidth(noticeBarMaxWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    symbol_->setFixedSize(noticeBarSymbolPx, noticeBarSymbolPx);
    text_->setWordWrap(true);
    // Two lines at most; a longer text is cut.
    // Laid from the top and held to two lines' height: a third line falls
    // outside, whole, and the full text is the tooltip.
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With a line spacing of 16, for example, the limit is 2 * 16 + 2 = 34 pixels.
    text_->setMaximumHeight(2 * QFontMetrics(text_->font()).lineSpacing() + 2);
    text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(second_, 0, Qt::AlignVCenter);
    row->addWidget(action_, 0, Qt::AlignVCenter);
    closeButton_->setAutoRaise(true);
    closeButton_->setToolTip(QStringLiteral("Close"));
    closeButton_->setAccessibleName(QStringLiteral("Close"));
    closeButton_->setCursor(Qt::PointingHandCursor);
    closeButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    row->addWidget(closeButton_, 0, Qt::AlignVCenter);
    second_->hide();
    action_->hide();

    // The handlers read notice_ at the moment of the press, so one connection serves every later
    // notice.
    connect(second_, &QPushButton::clicked, this, [this] {
        if (notice_ && notice_->second && act) act(*notice_->second);
    });
    connect(action_, &QPushButton::clicked, this, [this] {
        if (notice_ && notice_->action && act) act(*notice_->action);
    });
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (notice_ && close) close(notice_->id);
    });

    shadowAgain();
    drawSymbols();
}

// Installing an effect deletes the one before it, so the returned pointer is valid only until
// shadowAgain or another call here replaces it.
QGraphicsOpacityEffect* NoticeBar::fadeInsteadOfShadow() {
    auto* fade = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(fade);
    return fade;
}

void NoticeBar::shadowAgain() {
    // A shadow already in place is kept; a fade, or no effect at all, is replaced.
    if (qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect())) return;
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 64));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
}

NoticeBar::~NoticeBar() {
    countdown_.cancel();
}

void NoticeBar::setNotice(const Notice& notice) {
    // Decided before notice_ is overwritten. The same id with a new text refreshes the widgets but
    // leaves the count where it stood.
    const bool fresh = !notice_ || notice_->id != notice.id;
    notice_ = notice;
    text_->setText(notice.text);
    text_->setToolTip(kit::tooltip(notice.text));
    second_->setVisible(notice.second.has_value());
    if (notice.second) second_->setTitle(notice.second->title());
    action_->setVisible(notice.action.has_value());
    if (notice.action) action_->setTitle(notice.action->title());
    drawSymbols();
    // Comes after the text, titles and visibility are set, since the width is worked out from
    // them.
    fitText();
    if (!fresh) return;
    // The count of an earlier notice never closes this one.
    countdown_.cancel();
    countdown_ = {};
    if (!noticeClosesByItself(notice)) return;
    countdown_ = spawnMain(this, [scheduler = scheduler_, bar = QPointer<NoticeBar>(this), id = notice.id](TaskGuard guard) {
        return noticeBarCountdown(std::move(guard), scheduler, bar, id);
    });
}

void NoticeBar::fitText() {
    // The bar grows with its text up to its widest, and only then wraps: a
    // wrapping label alone would ask for a narrow, two-line shape at once.
    const int others = 14 * 2 + noticeBarSymbolPx + 10 + 8 + closeButton_->sizeHint().width() + 10 +
                       (second_->isVisibleTo(this) ? second_->sizeHint().width() + 10 : 0) +
                       (action_->isVisibleTo(this) ? action_->sizeHint().width() + 10 : 0);
    const int natural = text_->fontMetrics().horizontalAdvance(text_->text()) + 2;
    // With no buttons and a close button 20 wide, the others take 28 + 16 + 10 + 8 + 20 + 10 = 92,
    // leaving 588: a text of 300 gets 300, one of 900 gets 588 and wraps. The lower bound of 0
    // covers buttons wider than the whole bar.
    text_->setMinimumWidth(std::max(0, std::min(natural, noticeBarMaxWidth - others)));
    adjustSize();
}

// The labels keep their last contents, so a bar being animated away does not go blank on its way
// out.
void NoticeBar::clearNotice() {
    countdown_.cancel();
    countdown_ = {};
    notice_.reset();
}

void NoticeBar::timeUp(const QUuid& id) {
    // The id must still match: a count for an earlier notice cannot dismiss the one shown now.
    if (notice_ && notice_->id == id && close) close(id);
}

void NoticeBar::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    QFrame::enterEvent(event);
}

void NoticeBar::leaveEvent(QEvent* event) {
    hovering_ = false;
    QFrame::leaveEvent(event);
}

void NoticeBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(Palette::card));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    painter.setPen(QPen(colour(Palette::hairline), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel pen straddles its path, so the half-pixel inset keeps the hairline inside the
    // widget; the radius shrinks by the same half, from 12 to 11.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
}

void NoticeBar::changeEvent(QEvent* event) {
    // Qt turns a change of the application's colours into a palette change of
    // each widget that takes them.
    if (event->type() == QEvent::PaletteChange) drawSymbols();
    QFrame::changeEvent(event);
}

// Pixmaps keep the colours they were drawn in, hence the new drawing for each notice and palette
// change. Without a notice it draws the check mark.
void NoticeBar::drawSymbols() {
    const bool problem = notice_ && notice_->isProblem;
    symbol_->setPixmap(symbols::pixmap(problem ? QStringLiteral("exclamationmark.circle.fill") : QStringLiteral("checkmark.circle.fill"),
                                       colour(problem ? Palette::bad : Palette::goodInk), noticeBarSymbolPx,
                                       devicePixelRatioF()));
    closeButton_->setIcon(symbols::icon(QStringLiteral("xmark"), colour(Palette::inkMuted), 11));
    closeButton_->setIconSize(QSize(11, 11));
}

NoticeBar* noticeBarFor(AppModel& model, QWidget* parent) {
    auto* bar = new NoticeBar(std::weak_ptr<Scheduler>(model.services().scheduler), parent);
    // The callbacks and the binding can outlive the model; once it is gone, held is null and they
    // do nothing.
    QPointer<AppModel> held(&model);
    bar->close = [held](const QUuid& id) {
        if (held) held->dismissNotice(id);
    };
    bar->act = [held](const NoticeAction& action) {
        if (held) held->performNoticeAction(action);
    };
    auto* binding = new ViewBinding(bar, [bar, held] {
        if (!held) return;
        const std::optional<Notice>& notice = held->notice();
        // The contents are set before the bar is shown, so it appears, or starts its animation, at
        // its final size.
        if (notice) bar->setNotice(*notice);
        else bar->clearNotice();
        // showNotice is looked up at each refresh, so a window can set it after this function has
        // returned.
        if (bar->showNotice) bar->showNotice(notice.has_value());
        else bar->setVisible(notice.has_value());
    });
    binding->watch(&model, &AppModel::changed, {AppField::notice});
    binding->refreshNow();
    return bar;
}

}  // namespace sonark::kit
