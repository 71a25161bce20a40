/*
 * Fills and paints the first-run card: a title, one row per step and a text button that ends the
 * path. Content comes in through HomeWelcome::setPath(), which stops when shown_ reports no
 * change, shows or hides the card, keys the rows by step id and then hands the data to
 * StepRow::setStep(). A row rebuilds its texts and buttons there and stores the look of its disc,
 * which paintEvent() draws later. Clicks don't alter the card directly: they go to
 * AppModel::followHomeLink(), and the card changes when another path is set.
 */
#include "screens/home/HomeWelcome.h"

#include "model/AppModel.h"
#include "screens/home/HomeMotion.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/KeyedCards.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"

#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace sonark {

namespace {

// The disc's diameter in pixels. The row's left margin is built from it too, so a larger disc
// pushes the texts along.
constexpr int welcomeDisc = 28;

// The check mark's fixed colour on the green disc.
constexpr Shade welcomeCheckInk = shade(0x0D1A12, 0x0D1A12);

}  // namespace

// MARK: a step

StepRow::StepRow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    // The left margin, 28 + 14 = 42 px, holds no widget: paintEvent() draws the disc there. The
    // top margin of 4 matches the disc's y, so disc and texts start level.
    row->setContentsMargins(welcomeDisc + 14, 4, 0, 4);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    title_ = kit::plainLabel(QString(), kit::font(16, QFont::DemiBold), Palette::ink, this);
    title_->setWordWrap(true);
    detail_ = kit::plainLabel(QString(), kit::font(13), Palette::inkMuted, this);
    detail_->setWordWrap(true);
    status_ = kit::plainLabel(QString(), kit::font(13, QFont::Medium), Palette::accent, this);
    status_->setWordWrap(true);
    buttonsBox_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonsBox_);
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(10);
    column->addWidget(title_);
    column->addWidget(detail_);
    column->addWidget(status_);
    column->addWidget(buttonsBox_);
    row->addLayout(column, 1);
}

void StepRow::setStep(const HomeCards::Path::Step& step) {
    // A default-made step_ could equal the first step given, so filled_ makes sure the first call
    // goes through. Later calls with an equal step stop here and leave the existing buttons alone.
    if (filled_ && step == step_) return;
    filled_ = true;
    step_ = step;
    // Worked out once and kept for paintEvent(); the update() at the end gets it drawn.
    disc_ = homeview::discOf(step);
    using State = HomeCards::Path::State;
    title_->setText(step.title);
    kit::tint(title_, step.state == State::next ? Palette::inkMuted : Palette::ink);
    detail_->setText(step.detail);
    status_->setText(step.status.value_or(QString()));
    status_->setVisible(step.status.has_value());
    kit::tint(status_, step.state == State::done ? Palette::goodInk : Palette::accent);
    setAccessibleName(homeview::stepLabel(step));

    const double opacity = homeview::stepOpacity(step.state);
    if (opacity < 1) {
        auto* faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(opacity);
        // setGraphicsEffect() takes ownership and deletes the effect set before, so repeated calls
        // don't pile them up. At full opacity the row has no effect and paints directly.
        setGraphicsEffect(faded);
    } else {
        setGraphicsEffect(nullptr);
    }

    auto* layout = static_cast<QHBoxLayout*>(buttonsBox_->layout());
    // takeAt() hands over the layout item but leaves its widget alive, so both need disposing of.
    // The widget goes by deleteLater() because a click on one of these very buttons may have led
    // here through followHomeLink(); deleting it at once would destroy it inside its own signal.
    // The closing stretch has no widget, hence the test.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // Keeps buttons() from returning widgets that are waiting to be deleted.
    buttons_.clear();
    for (qsizetype i = 0; i < step.buttons.size(); ++i) {
        const HomeCards::Line& line = step.buttons[i];
        auto* box = new QWidget(buttonsBox_);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        const kit::ButtonStyle style = homeview::primaryButton(step, int(i)) ? kit::ButtonStyle(kit::PrimaryButtonStyle{})
                                                                            : kit::ButtonStyle(kit::SecondaryButtonStyle{});
        auto* button = new kit::KitButton(line.text, style, box);
        button->setMinimumHeight(button->sizeHint().height());
        column->addWidget(button, 0, Qt::AlignLeft);
        int height = button->minimumHeight();
        if (line.detail) {
            QLabel* detail = kit::plainLabel(*line.detail, kit::font(11), Palette::inkFaint, box);
            detail->setWordWrap(true);
            // At most 190 px, wrapping under the button rather than widening the row.
            const int width = std::min(190, detail->fontMetrics().horizontalAdvance(*line.detail) + 1);
            detail->setFixedWidth(width);
            // Needs the font, word wrap and width settled first. A text measuring 120 px gets a
            // width of 121 and stays on one line; one of 400 px gets 190 and the height of its
            // wrapped lines.
            detail->setMinimumHeight(detail->heightForWidth(width));
            column->addWidget(detail);
            height += column->spacing() + detail->minimumHeight();
        }
        // The box keeps room for the button and its detail: squeezed, it
        // would lay the detail over the button.
        box->setFixedHeight(height);
        column->addStretch(1);
        // Link and number are captured by value, as the step passed in may be gone by the time of
        // a click. The journal entry depends on startEvent() returning an event; the link is
        // followed either way.
        connect(button, &QAbstractButton::clicked, this, [this, link = line.link, number = step.number] {
            if (const std::optional<homeview::StartEvent> event = homeview::startEvent(link, number))
                model_.services().journal(QStringLiteral("home.start"), {{QStringLiteral("action"), event->action},
                                                                          {QStringLiteral("step"), event->step}});
            model_.followHomeLink(link);
        });
        layout->addWidget(box, 0, Qt::AlignTop);
        buttons_ << button;
    }
    layout->addStretch(1);
    buttonsBox_->setVisible(!step.buttons.isEmpty());
    update();
}

void StepRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(0, 4, welcomeDisc, welcomeDisc);
    const Shade& fill = disc_.fill == homeview::Disc::Fill::good    ? Palette::good
                        : disc_.fill == homeview::Disc::Fill::brand ? Palette::brand
                                                                   : Palette::cardPressed;
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::colour(fill));
    painter.drawEllipse(disc);
    if (disc_.check) {
        const QPixmap mark = kit::symbols::pixmap(QStringLiteral("checkmark"), kit::colour(welcomeCheckInk), 14,
                                                  devicePixelRatioF());
        // The disc spans x 0 to 28 and y 4 to 32, so its centre is (14, 18) and the 14 px mark
        // starts at (7, 11). Returning afterwards keeps the number from being drawn over it.
        if (!mark.isNull()) painter.drawPixmap(QPointF(disc.center().x() - 7, disc.center().y() - 7), mark);
        return;
    }
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(13);
    f.setWeight(QFont::Bold);
    painter.setFont(f);
    painter.setPen(kit::colour(disc_.fill == homeview::Disc::Fill::brand ? plainWhite : Palette::inkFaint));
    painter.drawText(disc, Qt::AlignCenter, disc_.number);
}

// MARK: the card

HomeWelcome::HomeWelcome(AppModel& model, QWidget* parent) : kit::Card(26, parent), model_(model) {
    setMaximumWidth(most);
    body()->setSpacing(16);
    body()->addWidget(new kit::Eyebrow(QStringLiteral("Start here"), Palette::accent, this));
    title_ = kit::plainLabel(QString(), kit::displayFont(30), Palette::ink, this);
    title_->setWordWrap(true);
    body()->addWidget(title_);
    steps_ = new kit::KeyedCards(this, 16);
    body()->addWidget(steps_);
    auto* end = new QHBoxLayout;
    end->addStretch(1);
    skip_ = new HomeTextButton(QString::fromLatin1(homeview::skipTitle), kit::font(12, QFont::Medium), Palette::inkMuted, this);
    skip_->setCursor(Qt::PointingHandCursor);
    skip_->setToolTip(kit::tooltip(QString::fromUtf8(homeview::skipHelp)));
    // The button doesn't hide the card itself: the model is told the path is finished, and the
    // card goes when setPath() is given none.
    connect(skip_, &QAbstractButton::clicked, this,
            [this] { model_.followHomeLink(HomeCards::Link::of(HomeCards::Link::Kind::finishPath)); });
    end->addWidget(skip_);
    body()->addLayout(end);
    // Stays hidden until setPath() brings a path.
    hide();
}

void HomeWelcome::setPath(const std::optional<HomeCards::Path>& path) {
    if (!shown_.update(path)) return;
    // A step turning done, a status line coming, new buttons: the new look
    // eases in over the old one while the windows animate.
    if (path) homemotion::crossFade(this, homemotion::welcomeMs);
    // With no path the title and rows keep their old content behind the hidden card; the next path
    // writes over it.
    setVisible(path.has_value());
    if (!path) return;
    title_->setText(path->title);
    QStringList ids;
    for (const HomeCards::Path::Step& step : path->steps) ids << step.id;
    // The factory makes blank rows, and the loop after it fills them. setKeys() has to come first,
    // because step() finds a row by the id registered here.
    steps_->setKeys(ids, [this](const QString&) { return new StepRow(model_); });
    for (const HomeCards::Path::Step& step : path->steps) this->step(step.id)->setStep(step);
}

// The cast holds because the factory in setPath() puts nothing but StepRow objects into steps_.
StepRow* HomeWelcome::step(const QString& id) const { return static_cast<StepRow*>(steps_->card(id)); }

}  // namespace sonark
