/*
 * Shows how the handout of one clip is going and offers the setting for what a drag-out gives.
 * setClip() and the board's state changes both end in refresh(), which turns the clip's state into
 * a line and shows either the ring with Cancel or the warning with Try Again. Clicks are passed to
 * the board on a later turn of the event loop, and the outcome comes back through the binding. The
 * setting stands apart and talks only to the settings store.
 */
#include "screens/finds/HandoutLine.h"

#include "foundation/SettingsStore.h"
#include "model/AppModel.h"
#include "model/exports/HandoutBoard.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace sonark {

HandoutRing::HandoutRing(QWidget* parent) : QWidget(parent) {
    setFixedSize(14, 14);
    setAccessibleName(QString());
}

void HandoutRing::setArc(double arc) {
    if (arc == arc_) return;
    arc_ = arc;
    update();
}

void HandoutRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 2.5 pen width, so the stroke stays inside the widget: the circle runs from
    // 1.25 to 12.75 and its outer edge from 0 to 14.
    const QRectF circle = QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25);
    QPen track(kit::colour(Palette::inkFaint, 0.4), 2.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(track);
    p.drawEllipse(circle);
    // drawArc takes sixteenths of a degree. An arc of 0.25 gives 0.25 * 360 * 16 = 1440, negated
    // to run clockwise: a quarter turn from 12 to 3 o'clock.
    QPen arc(kit::colour(Palette::brand), 2.5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    // From the top, clockwise: Qt's angles run counter-clockwise from 3 o'clock.
    p.drawArc(circle, 90 * 16, -int(std::round(arc_ * 360 * 16)));
}

HandoutLine::HandoutLine(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), board_(HandoutBoard::of(model)) {
    setObjectName(QStringLiteral("handoutLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    ring_ = new HandoutRing(this);
    warning_ = new QLabel(this);
    warning_->setPixmap(kit::symbols::pixmap(QStringLiteral("exclamationmark.triangle"), kit::colour(Palette::warnInk), 13));
    warning_->setAccessibleName(QString());
    text_ = kit::plainLabel(QString(), kit::font(12), Palette::inkMuted, this);
    text_->setWordWrap(true);
    text_->setObjectName(QStringLiteral("handoutText"));
    cancel_ = new kit::KitButton(MomentLayers::cancelTitle, kit::SecondaryButtonStyle{Palette::ink}, this);
    cancel_->setToolTip(MomentLayers::cancelHelp);
    // Reached by Tab but not focused by a click, so a click leaves keyboard focus where it was.
    cancel_->setFocusPolicy(Qt::TabFocus);
    tryAgain_ = new kit::KitButton(MomentLayers::tryAgainTitle, kit::SecondaryButtonStyle{Palette::ink}, this);
    tryAgain_->setToolTip(MomentLayers::tryAgainHelp);
    tryAgain_->setFocusPolicy(Qt::TabFocus);
    row->addWidget(ring_, 0, Qt::AlignVCenter);
    row->addWidget(warning_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1);
    row->addSpacing(8);
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    row->addWidget(tryAgain_, 0, Qt::AlignVCenter);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // This asks about any fetch on the board, and cancelAll() likewise covers the whole board,
        // not just the clip shown here.
        if (!board_.anyFetching()) return;
        QPointer<HandoutLine> self(this);
        // Runs after the click has been handled, so a state change that hides this button does not
        // happen inside its own signal.
        QTimer::singleShot(0, this, [self] {
            if (self) self->board_.cancelAll();
        });
    });
    connect(tryAgain_, &QPushButton::clicked, this, [this] {
        if (!clip_) return;
        QPointer<HandoutLine> self(this);
        // Clip and title are copied at the click, so a setClip() before the timer fires cannot
        // turn the retry to another find.
        QTimer::singleShot(0, this, [self, clip = *clip_, title = songTitle_] {
            if (self) self->board_.retry(clip, title);
        });
    });
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    binding_->watch(&board_, &HandoutBoard::changed, {HandoutField::states});
    binding_->refreshNow();
}

void HandoutLine::setClip(const std::optional<Clip>& clip, const QString& songTitle) {
    clip_ = clip;
    songTitle_ = songTitle;
    // Called directly because the binding watches the board alone and would not notice a new clip.
    refresh();
}

void HandoutLine::refresh() {
    line_ = clip_ ? MomentLayers::lineOf(board_.state(clip_->id())) : MomentLayers::Line{};
    const bool fetching = line_.kind == MomentLayers::Line::Kind::fetching;
    const bool failed = line_.kind == MomentLayers::Line::Kind::failed;
    // Any kind other than these two hides the whole widget, and a hidden widget takes no room in
    // its parent's layout.
    setVisible(fetching || failed);
    ring_->setVisible(fetching);
    ring_->setArc(line_.arc);
    cancel_->setVisible(fetching);
    warning_->setVisible(failed);
    tryAgain_->setVisible(failed);
    // A long reason is cut after two lines.
    const QFontMetrics metrics(text_->font());
    // The cap follows the label's font: with a line spacing of 15 and two lines it is 30 pixels,
    // and wrapped text beyond that is not seen.
    text_->setMaximumHeight(metrics.lineSpacing() * MomentLayers::lineMostLines);
    text_->setText(line_.text);
}

HandoutSetting::HandoutSetting(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("handoutSetting"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    picker_ = new QComboBox(this);
    picker_->setObjectName(QStringLiteral("handoutMode"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The order counts: moment gets index 0 and whole index 1, which the choice of the current
    // index below relies on.
    for (ClipHandout::Mode mode : {ClipHandout::Mode::moment, ClipHandout::Mode::whole})
        picker_->addItem(MomentLayers::optionTitle(mode), ClipHandout::toText(mode));
    const std::optional<SettingValue> stored = model_.services().settings->value(QStringLiteral("clipHandoutMode"));
    // Null when nothing is stored or the value is not text; the picker then starts on the moment.
    const QString* text = stored ? std::get_if<QString>(&*stored) : nullptr;
    picker_->setCurrentIndex(text && ClipHandout::modeFromSetting(*text) == ClipHandout::Mode::whole ? 1 : 0);
    // activated comes only from a choice by the user, so setting the index above writes nothing
    // back to the store.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        // Stores the mode's text from the item data rather than its index, the same form the
        // constructor reads.
        model_.services().settings->set(QStringLiteral("clipHandoutMode"), picker_->itemData(index).toString());
    });
    // A row as the settings form's others: the label, then the picker at the end.
    auto* row = new QHBoxLayout();
    row->addWidget(kit::plainLabel(MomentLayers::settingLabel, kit::font(13), Palette::ink, this), 1);
    row->addWidget(picker_);
    column->addLayout(row);
    // The help line in the form's help style, plain text.
    QLabel* paragraph =
        kit::plainLabel(MomentLayers::settingParagraph(HandoutBoard::photosHere(model_)), kit::font(11), Palette::inkMuted, this);
    paragraph->setWordWrap(true);
    column->addWidget(paragraph);
}

}  // namespace sonark
