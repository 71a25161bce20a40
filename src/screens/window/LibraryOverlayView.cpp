/*
 * Covers its parent while the library is opening or has failed to load, and asks before restoring
 * a copy. The model drives it: the watched fields lead to refresh, which shows or hides the
 * overlay, picks the page and opens the restore question. Pressing the restore button only sets a
 * flag in the model, and the question follows from the next refresh. The answer clears that flag
 * before any restore starts.
 */
#include "screens/window/LibraryOverlayView.h"

#include "foundation/MacPaths.h"
#include "model/AppModel.h"
#include "model/finds/WindowAsks.h"
#include "platform/DesktopHandoff.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Messages.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Motion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace sonark {

namespace {

// A large indeterminate spinner: an arc that turns while motion is on.
class OverlaySpinner final : public QWidget {
public:
    explicit OverlaySpinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(32, 32);
        // Steps of 6 degrees every 16 ms make a full turn in 60 ticks, a little under a second.
        timer_.setInterval(16);
        connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 6) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override {
        // Motion is checked only when the spinner is shown. With motion off the arc is still
        // drawn, standing at its current angle.
        if (kit::motion::enabled()) timer_.start();
    }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 3 wide and centred on the outline, so the inset keeps the stroke inside the
        // widget.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(kit::colour(Palette::hairline), 3));
        p.drawEllipse(r);
        QPen arc(kit::colour(Palette::inkMuted), 3);
        arc.setCapStyle(Qt::RoundCap);
        p.setPen(arc);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The minus
        // sign therefore makes the growing angle turn the arc clockwise; its length is 100
        // degrees.
        p.drawArc(r, -angle_ * 16, 100 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 90;
};

}  // namespace

LibraryOverlayView::LibraryOverlayView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("libraryOverlay"));
    pages_ = new QStackedLayout(this);

    opening_ = new QWidget(this);
    auto* column = new QVBoxLayout(opening_);
    column->setSpacing(14);
    column->addStretch();
    column->addWidget(new OverlaySpinner(opening_), 0, Qt::AlignHCenter);
    openingLine_ = kit::plainLabel({}, kit::font(14), Palette::inkMuted, opening_);
    openingLine_->setWordWrap(true);
    openingLine_->setAlignment(Qt::AlignCenter);
    openingLine_->setMaximumWidth(420);
    column->addWidget(openingLine_, 0, Qt::AlignHCenter);
    column->addStretch();
    pages_->addWidget(opening_);

    // This page stays in the stack for good and only its content is replaced, so the stack always
    // has the same two pages.
    problemPage_ = new QWidget(this);
    new QVBoxLayout(problemPage_);
    problemPage_->layout()->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(problemPage_);

    // An explicit hide keeps the parent's first show from showing the overlay too when there is
    // nothing to cover.
    hide();
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    using F = AppField;
    binding_->watch(&model_, &AppModel::changed, {F::openingLine, F::loadProblem, F::loadError, F::askingRestore});
    binding_->refreshNow();
}

QList<kit::KitButton*> LibraryOverlayView::buttons() const {
    // Before the first problem there is no content, and the list is empty.
    return problem_ ? problem_->findChildren<kit::KitButton*>() : QList<kit::KitButton*>{};
}

void LibraryOverlayView::refresh() {
    const LibraryOverlay now = libraryOverlay(model_.openingLine(), model_.loadProblem(), model_.loadError());
    const bool cover = now.kind != LibraryOverlay::Kind::none;
    // isVisibleTo ignores whether the parent itself is on screen. With isVisible, a refresh in a
    // window not yet shown would see a change each time and emit covering again.
    if (cover != isVisibleTo(parentWidget())) {
        setVisible(cover);
        emit covering(cover);
    }
    // The page is rebuilt only when its content differs, so a refresh for another field leaves the
    // present buttons in place. When nothing is to be shown, the last page stays behind the hidden
    // overlay.
    if (now != shown_) {
        shown_ = now;
        if (now.kind == LibraryOverlay::Kind::opening) {
            openingLine_->setText(now.line);
            pages_->setCurrentWidget(opening_);
        } else if (now.kind != LibraryOverlay::Kind::none) {
            delete problem_;
            problem_ = new kit::EmptyState(QStringLiteral("exclamationmark.triangle"), now.title, now.line, problemPage_);
            problem_->actions()->setSpacing(10);
            for (const OverlayButton& b : now.buttons) {
                // The two styles are different types, so both branches are converted to
                // ButtonStyle to give the conditional one type.
                kit::ButtonStyle style = b.primary ? kit::ButtonStyle(kit::PrimaryButtonStyle{})
                                                   : kit::ButtonStyle(kit::SecondaryButtonStyle{});
                auto* button = new kit::KitButton(b.text, style, problem_);
                // The action is captured by value because b ends with this loop, long before a
                // click.
                connect(button, &QPushButton::clicked, this, [this, action = b.action] { press(action); });
                problem_->actions()->addWidget(button);
            }
            problemPage_->layout()->addWidget(problem_);
            pages_->setCurrentWidget(problemPage_);
        }
        if (isVisible()) raise();
    }
    // The flag alone isn't enough: the question also needs a problem to be on show. Testing
    // question_ keeps a later refresh from opening a second box.
    const bool asking = model_.askingRestore() && shown_.kind == LibraryOverlay::Kind::problem;
    if (asking && !question_) askRestore();
    if (!asking && question_) {
        question_->close();
        question_->deleteLater();
        question_ = nullptr;
    }
}

void LibraryOverlayView::press(OverlayButton::Action action) {
    switch (action) {
    // No box is opened here; askingRestore is one of the watched fields, so refresh opens it.
    case OverlayButton::Action::askRestore: WindowAsks::setAskingRestore(model_, true); break;
    case OverlayButton::Action::showIndex: model_.services().desktop->reveal({MacPaths::index()}); break;
    case OverlayButton::Action::quit:
        // Without a quit callback the press does nothing.
        if (quit) quit();
        break;
    }
}

void LibraryOverlayView::askRestore() {
    question_ = kit::plainMessageBox(window(), QMessageBox::Warning, RestoreQuestion::title, RestoreQuestion::title,
                                     RestoreQuestion::message(model_.loadProblem()));
    question_->setObjectName(QStringLiteral("restoreQuestion"));
    QPushButton* restore = kit::addPlainButton(question_, RestoreQuestion::restore, QMessageBox::DestructiveRole);
    QPushButton* cancel = kit::addPlainButton(question_, RestoreQuestion::cancel, QMessageBox::RejectRole);
    // Return cancels: going back to the copy is never the default.
    question_->setDefaultButton(cancel);
    // Escape and closing the box then count as Cancel, so neither can start a restore.
    question_->setEscapeButton(cancel);
    // The guarded pointer turns null if the box is destroyed first, and a missing box counts as
    // not restoring.
    QPointer<QMessageBox> box = question_;
    connect(question_, &QMessageBox::finished, this, [this, box, restore] {
        const bool restoring = box && box->clickedButton() == restore;
        // question_ is cleared before the flag, so a refresh set off by the flag finds no box left
        // to close. The comparison protects a newer question.
        if (question_ == box) question_ = nullptr;
        // The box is still emitting its signal here, so its deletion has to wait for the event
        // loop.
        if (box) box->deleteLater();
        WindowAsks::setAskingRestore(model_, false);
        if (restoring) model_.restoreCopy();
    });
    // open() returns at once; the answer arrives through finished.
    question_->open();
}

void LibraryOverlayView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Filling the whole area hides the screens underneath.
    p.fillRect(rect(), kit::colour(Palette::canvas));
}

}  // namespace sonark
