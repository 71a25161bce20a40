/*
 * Builds and refreshes the pane that shows one clip: its answer row, link badge, correction line,
 * heard moment, also-heard line and copies menu. The constructor creates the child widgets and
 * wires the clicks; setClip then stores a copy of the clip, works out its texts once and pushes
 * them into the widgets. Click handlers look at the stored clip when they run, so they act on the
 * one last set and do nothing before the first. Actions go to the app model or its services, and
 * the pane changes its contents only through setClip.
 */
#include "screens/finds/FindDetails.h"

#include "model/AppModel.h"
#include "model/player/PlayerController.h"
#include "platform/DesktopHandoff.h"
#include "results/DisplayTexts.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Menus.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace sonark {

namespace find_details {

// Takes size and weight from the kit font and replaces just the families. The style hint lets Qt
// look for another fixed-width font when neither named family is installed.
QFont monoFont(int px, QFont::Weight weight) {
    QFont f = kit::font(px, weight);
    f.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    f.setStyleHint(QFont::Monospace);
    return f;
}

}  // namespace find_details

// MARK: AlsoHeardLine

AlsoHeardLine::AlsoHeardLine(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("alsoHeard"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    // This stretch must stay the last item: setMoments inserts its pieces from index 0, ahead of
    // it, which keeps them packed to the left.
    row_->addStretch(1);
}

// Rebuilds the line only when the pieces differ from those shown. With equal pieces the widgets
// survive, and so does keyboard focus on one of the buttons.
void AlsoHeardLine::setMoments(const QList<Moment>& moments) {
    const QList<FindDetailsTexts::Piece> pieces = FindDetailsTexts::alsoHeardPieces(moments);
    if (pieces == shown_) return;
    shown_ = pieces;
    // Deleting a widget also takes it out of the layout, so only the stretch remains. The seek
    // buttons are in both lists, so they are deleted through pieces_ alone, and both lists are
    // cleared to leave no dangling pointers.
    for (QWidget* w : pieces_) delete w;
    pieces_.clear();
    buttons_.clear();
    const QFont f = find_details::monoFont(12, QFont::Medium);
    int at = 0;
    for (const FindDetailsTexts::Piece& piece : pieces) {
        QWidget* w = nullptr;
        if (piece.seek) {
            auto* button = new QToolButton(this);
            button->setText(piece.text);
            button->setFont(f);
            button->setAutoRaise(true);
            button->setCursor(Qt::PointingHandCursor);
            button->setToolTip(piece.help);
            button->setAccessibleName(piece.help);
            button->setFocusPolicy(Qt::TabFocus);
            button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; color: %1; }")
                                      .arg(kit::colour(Palette::accent).name()));
            // Copied by value because the click comes long after this loop, when the piece it was
            // read from may have been replaced.
            const double seconds = *piece.seek;
            connect(button, &QToolButton::clicked, this, [this, seconds] { model_.player().seek(seconds); });
            buttons_ << button;
            w = button;
        } else {
            w = kit::plainLabel(piece.text, f, Palette::inkMuted, this);
        }
        // Three pieces go in at 0, 1 and 2, which moves the stretch from index 0 to 3.
        row_->insertWidget(at++, w);
        pieces_ << w;
    }
    // This tooltip belongs to the line as a whole, while seek buttons show their own help. No
    // value becomes an empty string, which clears the previous tooltip.
    const std::optional<QString> help = alsoHeardLine(moments);
    setToolTip(help.value_or(QString()));
}

// Composed from the stored pieces, not read back from the labels and buttons.
QString AlsoHeardLine::text() const { return FindDetailsTexts::alsoHeardText(shown_); }

// MARK: CopiesMenu

CopiesMenu::CopiesMenu(AppModel& model, QWidget* parent) : QToolButton(parent), model_(model) {
    setObjectName(QStringLiteral("copiesMenu"));
    // A press opens the menu at once; the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setFont(kit::font(11, QFont::Medium));
    setFocusPolicy(Qt::TabFocus);
    kit::tint(this, Palette::inkMuted, QPalette::ButtonText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // QToolButton::setMenu does not take ownership, so the parent given here is what frees the
    // menu.
    auto* menu = new QMenu(this);
    setMenu(menu);
}

// Refills the same menu for each clip. The clip is kept as a copy because the last entry needs it
// when it is triggered.
void CopiesMenu::setClip(const Clip& clip) {
    clip_ = clip;
    texts_ = CopiesTexts::menuOf(clip, model_);
    setText(texts_.label);
    setToolTip(texts_.tooltip);
    QMenu* m = menu();
    // Without this, each new clip would add its entries below the former ones.
    m->clear();
    m->addSection(texts_.section);
    for (const CopiesTexts::Place& place : texts_.places) {
        QAction* item = kit::addPlainAction(m, place.title);
        // A place without a file stays listed but greyed out, and gets no handler.
        item->setEnabled(place.file.has_value());
        if (place.file) {
            const QString file = *place.file;
            // Exactly this one file, selected in the file manager.
            connect(item, &QAction::triggered, this, [this, file] { model_.services().desktop->reveal({file}); });
        }
    }
    m->addSeparator();
    QAction* all = kit::addPlainAction(m, texts_.showAll);
    // Reads clip_ when triggered, unlike the single-file entries above, which carry their own
    // path.
    connect(all, &QAction::triggered, this, [this] { model_.revealClipFiles(clip_); });
}

// MARK: ViaLink

ViaLink::ViaLink(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("viaLink"));
    auto* row = new QHBoxLayout(this);
    // Side margins of 6 + 6, the spacing of 4 and the symbol's size of 9 add up to the 25 that
    // setName takes off the badge's width. Change them together.
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);
    symbol_ = new QLabel(this);
    symbol_->setPixmap(kit::symbols::pixmap(QStringLiteral("link"), kit::colour(Palette::accent), 9));
    QFont f = find_details::monoFont(10, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    label_ = kit::plainLabel(QString(), f, Palette::accent, this);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    setMaximumWidth(CopiesTexts::badgeMostWidth);
    // The Maximum policy makes the size hint an upper limit, so a short name gives a narrow badge.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// Keeps the uncut text in full_, since the label may hold a shortened one.
void ViaLink::setName(const QString& name) {
    const CopiesTexts::Badge badge = CopiesTexts::viaLink(name);
    full_ = badge.text;
    // Cut at the end of its single line, within the badge's most width.
    const int room = CopiesTexts::badgeMostWidth - 12 - 9 - 4;
    // Measured with the label's own font, whose extra letter spacing would otherwise be missed and
    // let the text overrun.
    label_->setText(QFontMetrics(label_->font()).elidedText(badge.text, Qt::ElideRight, room));
    setToolTip(badge.tooltip);
    setAccessibleName(badge.accessible);
}

// Paints just the translucent rounded background; the symbol and label are child widgets and draw
// themselves over it.
void ViaLink::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(path, kit::colour(Palette::brand, 0.14));
}

// MARK: FindDetails

FindDetails::FindDetails(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("findDetails"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Gets no layout yet. Status and buttons are separate containers so that layOutAnswerRow can
    // place them side by side or stacked without touching their contents.
    answerRow_ = new QWidget(this);
    status_ = new QWidget(answerRow_);
    auto* statusRow = new QHBoxLayout(status_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(10);
    pill_ = new kit::ConfidencePill(Confidence::maybe, std::nullopt, status_);
    fileName_ = kit::plainLabel(QString(), kit::font(13, QFont::DemiBold), Palette::ink, status_);
    fileName_->setMinimumWidth(90);
    // Ignored keeps a long file name from widening the pane: the label takes what is left, down to
    // the minimum of 90 that layOutAnswerRow also counts on.
    fileName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    filmed_ = kit::plainLabel(QString(), kit::font(12), Palette::inkMuted, status_);
    statusRow->addWidget(pill_);
    statusRow->addWidget(fileName_, 1);
    statusRow->addWidget(filmed_);

    buttons_ = new QWidget(answerRow_);
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    yes_ = new kit::KitButton(FindDetailsTexts::yesTitle, kit::ConfirmButtonStyle{}, buttons_);
    yes_->setSymbol(QStringLiteral("checkmark"));
    yes_->setFixedWidth(160);
    notIt_ = new kit::KitButton(FindDetailsTexts::notItTitle, kit::RejectButtonStyle{}, buttons_);
    notIt_->setSymbol(QStringLiteral("xmark"));
    notIt_->setFixedWidth(110);
    different_ = new kit::KitButton(FindDetailsTexts::differentTitle, kit::SecondaryButtonStyle{Palette::ink}, buttons_);
    different_->setSymbol(QStringLiteral("waveform"));
    // At least 150, but wider if the title needs it: a hint of 130 gives 150, a hint of 172 gives
    // 172.
    different_->setMinimumWidth(std::max(150, different_->sizeHint().width()));
    for (kit::KitButton* b : {yes_, notIt_, different_}) {
        b->setFocusPolicy(Qt::TabFocus);  // a click leaves the focus in the table
        buttonRow->addWidget(b);
    }
    // The state to send is worked out from the clip at click time, so it follows the latest
    // setClip.
    connect(yes_, &QPushButton::clicked, this, [this] {
        if (clip_) model_.answer({*clip_}, FindDetailsTexts::toggled(*clip_, ClipState::confirmed), true);
    });
    connect(notIt_, &QPushButton::clicked, this, [this] {
        if (clip_) model_.answer({*clip_}, FindDetailsTexts::toggled(*clip_, ClipState::rejected), true);
    });
    // The two answers send just this clip, whereas here the model's targetsIncluding decides the
    // targets from it.
    connect(different_, &QPushButton::clicked, this, [this] {
        if (clip_) model_.askDifferentTrack(model_.targetsIncluding(*clip_));
    });
    column->addWidget(answerRow_);

    via_ = new ViaLink(this);
    column->addWidget(via_, 0, Qt::AlignLeft);

    correctionRow_ = new QWidget(this);
    auto* correctionRow = new QHBoxLayout(correctionRow_);
    correctionRow->setContentsMargins(0, 0, 0, 0);
    correctionRow->setSpacing(10);
    correction_ = kit::plainLabel(QString(), find_details::monoFont(12, QFont::Medium), Palette::inkMuted, correctionRow_);
    correction_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    undo_ = new QToolButton(correctionRow_);
    undo_->setText(FindDetailsTexts::undoTitle);
    undo_->setAutoRaise(true);
    undo_->setFont(kit::font(12, QFont::DemiBold));
    undo_->setToolTip(FindDetailsTexts::undoHelp);
    undo_->setFocusPolicy(Qt::TabFocus);
    undo_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0; color: %1; }").arg(kit::colour(Palette::accent).name()));
    // The undo is keyed by video and track. A clip with track B and a non-empty correctedFrom
    // sends B, its own track; otherwise a movedTo of C sends C. If both are set, correctedFrom
    // wins, and if both are empty nothing is sent.
    connect(undo_, &QToolButton::clicked, this, [this] {
        if (!clip_) return;
        std::optional<CorrectionUndo> undo;
        if (!clip_->correctedFrom.isEmpty()) undo = CorrectionUndo{clip_->videoID, clip_->trackID};
        else if (!clip_->movedTo.isEmpty()) undo = CorrectionUndo{clip_->videoID, clip_->movedTo};
        if (undo) model_.undoCorrection(QList<CorrectionUndo>{*undo});
    });
    correctionRow->addWidget(correction_);
    correctionRow->addWidget(undo_);
    correctionRow->addStretch(1);
    column->addWidget(correctionRow_);

    moment_ = kit::plainLabel(QString(), find_details::monoFont(12, QFont::Medium), Palette::inkMuted, this);
    moment_->setWordWrap(true);
    moment_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(moment_);

    also_ = new AlsoHeardLine(model_, this);
    column->addWidget(also_);

    folded_ = new QWidget(this);
    // An empty slot with a name and a margin-free layout; setClip leaves it alone.
    folded_->setObjectName(QStringLiteral("foldedCopiesSlot"));
    auto* foldedLayout = new QVBoxLayout(folded_);
    foldedLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(folded_);

    auto* matchedRow = new QHBoxLayout();
    matchedRow->setSpacing(10);
    matched_ = kit::plainLabel(QString(), kit::font(11), Palette::inkFaint, this);
    copies_ = new CopiesMenu(model_, this);
    hint_ = kit::plainLabel(FindDetailsTexts::hint, kit::font(10), Palette::inkFaint, this);
    hint_->setToolTip(FindDetailsTexts::hintHelp);
    matchedRow->addWidget(matched_);
    matchedRow->addWidget(copies_);
    matchedRow->addStretch(1);
    matchedRow->addSpacing(8);
    matchedRow->addWidget(hint_);
    column->addLayout(matchedRow);
    // Must come after the pill, date label and buttons exist, as it measures them. This first call
    // always builds a layout, whatever wide_ holds.
    layOutAnswerRow();
}

// Most widgets are fed from the details worked out here; the also-heard line and copies menu take
// their data from the clip itself. Optional parts are hidden when they have no value.
void FindDetails::setClip(const Clip& clip) {
    clip_ = clip;
    details_ = FindDetailsTexts::detailsOf(clip, model_);
    const FindDetailsTexts::Details& d = details_;
    pill_->setConfidence(d.tier, d.windows);
    fileName_->setText(d.fileName);
    fileName_->setToolTip(d.fileName);
    filmed_->setText(d.filmed);
    yes_->setButtonStyle(kit::ConfirmButtonStyle{d.yes.on});
    yes_->setToolTip(d.yes.help);
    notIt_->setButtonStyle(kit::RejectButtonStyle{d.notIt.on});
    notIt_->setToolTip(d.notIt.help);
    different_->setEnabled(d.different.enabled);
    different_->setToolTip(d.different.help);
    via_->setVisible(d.viaLink.has_value());
    if (d.viaLink) via_->setName(*d.viaLink);
    correctionRow_->setVisible(d.correction.has_value());
    correction_->setText(d.correction.value_or(QString()));
    kit::tint(correction_, d.correctionRed ? Palette::bad : Palette::inkMuted);
    moment_->setVisible(d.moment.has_value());
    moment_->setText(d.moment.value_or(QString()));
    also_->setVisible(d.alsoHeard);
    // Runs even when the line is hidden, so its text() follows the current clip.
    also_->setMoments(clip.alsoHeard);
    matched_->setText(d.matched);
    copies_->setVisible(d.copiesMenu);
    if (d.copiesMenu) copies_->setClip(clip);
    // Comes last because the new pill and filmed texts can change the width the status needs.
    layOutAnswerRow();
}

void FindDetails::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutAnswerRow();
}

// Picks between the two arrangements from the current width. With a pill of 120 and a filmed label
// of 100, the status needs 120 + 10 + 90 + 10 + 100 = 330; the two 10s are the status row's
// spacing.
void FindDetails::layOutAnswerRow() {
    // The first layout that fits: one row, else status over buttons.
    // The file name may shrink to 90 and is cut in the middle.
    const int statusWidth = pill_->sizeHint().width() + 10 + 90 + 10 + filmed_->sizeHint().width();
    const bool wide = FindDetailsTexts::answerRowWide(width(), statusWidth, buttons_->sizeHint().width());
    // Resizing calls this repeatedly, so the layout is rebuilt only when the choice flips or none
    // exists yet.
    if (answerRow_->layout() && wide == wide_) return;
    wide_ = wide;
    // A widget accepts a new layout only once the old one is gone. Deleting a layout leaves its
    // widgets alive as children of answerRow_, ready to be added again.
    delete answerRow_->layout();
    if (wide) {
        auto* row = new QHBoxLayout(answerRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(FindDetailsTexts::answerSpacing);
        // The stretch gives spare width to the status, and so to the file name, keeping the
        // buttons at the right edge.
        row->addWidget(status_, 1);
        row->addSpacing(FindDetailsTexts::answerGap);
        row->addWidget(buttons_);
    } else {
        auto* rows = new QVBoxLayout(answerRow_);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        rows->addWidget(status_);
        // Left alignment keeps the buttons at their own width instead of stretching them across
        // the pane.
        rows->addWidget(buttons_, 0, Qt::AlignLeft);
    }
}

}  // namespace sonark
