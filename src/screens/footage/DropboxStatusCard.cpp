/*
 * Shows the state of the Dropbox connection as a card and starts the sign-in from its button. Two
 * sources meet in refresh(): facts read from the model when a bound field changes, and the kept
 * sound, which is measured asynchronously and stored in kept_. Both go into one
 * DropboxAccountCard, which fills the labels, decides what a click may do and gives paintEvent()
 * its tone. Measurements are numbered, so one that ends late cannot replace the result of a newer
 * one.
 */
#include "screens/footage/DropboxStatusCard.h"

#include "model/AppModel.h"
#include "screens/footage/FootageParts.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace sonark {

struct DropboxStatusSteps {
    static QCoro::Task<void> measure(TaskGuard guard, QPointer<DropboxStatusCard> card, QFuture<DropboxAccountCard::Kept> measuring,
                                     quint64 seq) {
        const DropboxAccountCard::Kept kept = co_await guard(std::move(measuring));
        // A measurement started later tells the truer story, whenever it ends.
        if (!card || seq != card->measureSeq_) co_return;
        // Until the first result arrives kept_ is empty, and refresh() builds the card without a
        // measurement.
        card->kept_ = kept;
        card->refresh();
    }
};

namespace dropbox_status_card {

// Maps the card's tone to a colour: 0 is good, 1 is a warning, and any other number counts as bad,
// so an unexpected tone shows as trouble.
const Shade& toneShade(int tone) {
    switch (tone) {
    case 0: return Palette::good;
    case 1: return Palette::warn;
    default: break;
    }
    return Palette::bad;
}

}  // namespace dropbox_status_card

// phase_ starts as the present phase, so the binding measures only once the phase really moves.
// The first measurement comes from showEvent().
DropboxStatusCard::DropboxStatusCard(AppModel& model, Measure measure, Connect connect, QWidget* parent)
    : QFrame(parent), model_(model), measure_(std::move(measure)), connect_(std::move(connect)),
      phase_(model.scanState().phase()) {
    setObjectName(QStringLiteral("dropboxStatusCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (!measure_) {
        measure_ = [m = &model_] {
            // The index and the playback port are fetched here, on the calling thread, and
            // captured by value, so the work off the main thread does not touch the model. Without
            // a playback port the result is a default state.
            return offMain([index = m->index(), playback = m->services().playback] {
                const PlaybackPort::KeptSoundState state =
                    playback ? playback->keptSound(index.get()) : PlaybackPort::KeptSoundState{};
                return DropboxAccountCard::Kept{state.bytes, state.files};
            });
        };
    }
    if (!connect_) connect_ = [m = &model_] { m->connectDropbox(QStringLiteral("footage")); };

    auto* line = new QHBoxLayout(this);
    // The margin comes to 46: the dot covers 18 to 32, and 14 more separate it from the text.
    line->setContentsMargins(18 + 14 + 14, 18, 18, 18);  // the tone dot is painted in the left margin
    line->setSpacing(14);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    line->addLayout(column, 1);
    title_ = kit::plainLabel({}, kit::displayFont(22), Palette::ink, this);
    column->addWidget(title_);
    detail_ = footage::wrappingLabel({}, 13, Palette::inkMuted, this);
    column->addWidget(detail_);
    lines_ = new QVBoxLayout;
    lines_->setSpacing(6);
    column->addLayout(lines_);
    keptLine_ = footage::wrappingLabel({}, 12, Palette::inkMuted, this);
    column->addWidget(keptLine_);
    button_ = new kit::KitButton(QString(), kit::PrimaryButtonStyle{}, this);
    button_->setObjectName(QStringLiteral("connectDropbox"));
    line->addWidget(button_, 0, Qt::AlignTop);
    QObject::connect(button_, &QPushButton::clicked, this, [this] {
        // Asks the current card again, so a click does nothing unless that card offers an enabled
        // button.
        if (card_.button && card_.button->enabled) connect_();
    });

    binding_ = new kit::ViewBinding(this, [this] {
        // Scan progress also runs this binding, so the phase is compared first; otherwise each
        // step of progress would start a measurement.
        if (model_.scanState().phase() != phase_) {
            phase_ = model_.scanState().phase();
            // The this-> is needed: a plain measure would name the constructor's parameter, which
            // has been moved from.
            this->measure();
        }
        refresh();
    });
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::sources, AppField::lastScanLine, AppField::scanPhase, AppField::scanProgress});
    binding_->watch(&model_.dropboxUI(), &DropboxUI::changed,
                    {DropboxField::connected, DropboxField::locked, DropboxField::stuck, DropboxField::accountName,
                     DropboxField::connecting, DropboxField::problems, DropboxField::synced, DropboxField::lines});
    refresh();
}

// Takes the next number before starting. If measurement 1 is still running when 2 starts,
// measureSeq_ is 2, and the result of 1 is dropped even if it ends last.
void DropboxStatusCard::measure() {
    const quint64 seq = ++measureSeq_;
    QFuture<DropboxAccountCard::Kept> measuring = measure_();
    spawnMain(this, [card = QPointer<DropboxStatusCard>(this), measuring, seq](TaskGuard guard) {
        return DropboxStatusSteps::measure(std::move(guard), card, measuring, seq);
    });
}

void DropboxStatusCard::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    measure();
}

void DropboxStatusCard::refresh() {
    card_ = DropboxAccountCard::from(DropboxAccountCard::connectionOf(model_), DropboxAccountCard::Facts::of(model_),
                                     kept_);
    if (!shown_.update(card_)) return;
    title_->setText(card_.title);
    detail_->setText(card_.detail);
    kit::tint(detail_, card_.tone == 0 ? Palette::inkMuted : Palette::warnInk);
    // Deleting a layout item does not delete its widget, so both are deleted; otherwise the old
    // lines would stay on the card as children.
    while (QLayoutItem* item = lines_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const DropboxAccountCard::ScanLine& scan : card_.scanLines)
        lines_->addWidget(footage::wrappingLabel(scan.text, 12, scan.faint ? Palette::inkFaint : Palette::inkMuted, this));
    keptLine_->setVisible(card_.keptLine.has_value());
    keptLine_->setText(card_.keptLine.value_or(QString()));
    button_->setVisible(card_.button.has_value());
    if (card_.button) {
        button_->setTitle(card_.button->title);
        button_->setButtonStyle(card_.button->primary ? kit::ButtonStyle(kit::PrimaryButtonStyle{})
                                                      : kit::ButtonStyle(kit::SecondaryButtonStyle{}));
        button_->setEnabled(card_.button->enabled);
    }
    setAccessibleName(card_.title + QStringLiteral(". ") + card_.detail);
    // The border and the dot are painted by the card itself, so a new tone needs a repaint of its
    // own.
    update();
}

void DropboxStatusCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Shade& tone = dropbox_status_card::toneShade(card_.tone);
    // The inset is half the 1.5 pen, which keeps the whole border inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setBrush(kit::colour(Palette::card));
    painter.setPen(QPen(kit::colour(tone, 0.55), 1.5));
    painter.drawRoundedRect(box, 20, 20);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::colour(tone));
    // The dot starts 9 below the top margin, so it spans 27 to 41, beside the title.
    painter.drawEllipse(QRectF(18, 18 + 9, 14, 14));
}

}  // namespace sonark
