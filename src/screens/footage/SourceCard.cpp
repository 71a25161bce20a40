/*
 * Builds the card's widgets once and from then on only changes what they show. Every change passes
 * through refresh(), which derives a text from the stored row, the model's facts and the time, and
 * hands it to apply() if it differs from the last one shown. Removal goes from askRemoval()
 * through an awaited question to showQuestion(), and reaches the model only when the box is
 * confirmed. The flags counting_ and adding_ and the pointer question_ keep either action from
 * starting twice, and refresh() turns them into the enabled state of the two buttons.
 */
#include "screens/footage/SourceCard.h"

#include "model/AppModel.h"
#include "model/sources/SourceCardOps.h"
#include "screens/footage/FootageParts.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Messages.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

namespace sonark {

// Holds the removal coroutine outside the class, as a friend, so it can call the private
// showQuestion(). All its arguments come by value: the coroutine frame owns them across the wait,
// whatever happens to the caller's copies.
struct SourceCardSteps {
    static QCoro::Task<void> ask(TaskGuard guard, QPointer<SourceCard> card, QPointer<AppModel> model, SourceRow source) {
        if (!model) co_return;
        QCoro::Task<std::optional<Wording::Ask>> asking = SourceCardOps::removalQuestion(*model, std::move(source));
        const std::optional<Wording::Ask> question = co_await guard(std::move(asking));
        // The card may have been destroyed during the wait; its QPointer is then null and the
        // answer is dropped.
        if (card) card->showQuestion(question);
    }
};

namespace source_card {

// Adding the items to the holder's layout makes them children of the holder, so hiding the
// returned widget hides them all together. The stretch at the end keeps them on the left.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> items) {
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    for (QWidget* item : items) line->addWidget(item, 0, Qt::AlignVCenter);
    line->addStretch(1);
    return holder;
}

}  // namespace source_card

// All widgets are created here, including those that a given source never shows; apply() only
// switches their visibility, so their order in the column is fixed by this code.
SourceCard::SourceCard(AppModel& model, SourceRow source, WallClock now, QWidget* parent)
    : kit::Card(16, parent), model_(model), source_(std::move(source)), now_(std::move(now)) {
    setObjectName(QStringLiteral("sourceCard"));
    using footage::wrappingLabel;
    auto* line = new QHBoxLayout;
    line->setSpacing(14);
    body()->addLayout(line);

    symbol_ = new QLabel(this);
    symbol_->setFixedWidth(30);
    symbol_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    line->addWidget(symbol_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    // The stretch of 1 gives the column the spare width; the symbol and the buttons keep their
    // own.
    line->addLayout(column, 1);
    name_ = kit::plainLabel({}, kit::font(15, QFont::DemiBold), Palette::ink, this);
    badge_ = new footage::Badge(SourceCardText::badgeText(), this);
    column->addWidget(source_card::row(this, {name_, badge_}));
    path_ = new footage::PathLine(this);
    column->addWidget(path_);
    held_ = wrappingLabel({}, 12, Palette::inkMuted, this);
    column->addWidget(held_);
    counts_ = wrappingLabel({}, 12, Palette::inkMuted, this);
    column->addWidget(counts_);
    problem_ = wrappingLabel({}, 12, Palette::bad, this, true);
    column->addWidget(problem_);

    notAdded_ = kit::plainLabel({}, kit::font(12, QFont::Medium), Palette::warnInk, this);
    addThem_ = new footage::LinkButton(QStringLiteral("Add Them"), 12, this);
    addThem_->setObjectName(QStringLiteral("addThem"));
    notAddedRow_ = source_card::row(this, {notAdded_, addThem_});
    column->addWidget(notAddedRow_);
    leftOutTracks_ = kit::plainLabel({}, kit::font(12), Palette::warnInk, this);
    leftOutButton_ = new footage::LinkButton(QStringLiteral("Left Out…"), 12, this);
    leftOutButton_->setObjectName(QStringLiteral("leftOutTracks"));
    leftOutTracksRow_ = source_card::row(this, {leftOutTracks_, leftOutButton_});
    column->addWidget(leftOutTracksRow_);
    leftOut_ = wrappingLabel({}, 12, Palette::warnInk, this);
    leftOut_->setToolTip(kit::tooltip(SourceCardText::leftOutHelp()));
    column->addWidget(leftOut_);
    access_ = wrappingLabel({}, 12, Palette::bad, this);
    column->addWidget(access_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    lookAgain_ = new footage::SymbolButton(QStringLiteral("arrow.clockwise"), SourceCardText::lookAgainHelp(), this);
    lookAgain_->setObjectName(QStringLiteral("lookAgain"));
    lookAgain_->setAccessibleName(SourceCardText::lookAgainAccessible());
    // The symbol and the empty help are only a start: apply() sets both from the source's text.
    reveal_ = new footage::SymbolButton(QStringLiteral("folder"), QString(), this);
    reveal_->setObjectName(QStringLiteral("reveal"));
    remove_ = new footage::SymbolButton(QStringLiteral("minus.circle"), SourceCardText::removeHelp(), this);
    remove_->setObjectName(QStringLiteral("remove"));
    buttons->addWidget(lookAgain_);
    buttons->addWidget(reveal_);
    buttons->addWidget(remove_);
    line->addLayout(buttons);
    line->setAlignment(buttons, Qt::AlignTop);

    // The job carries no source id, so the button asks for the same scan on whichever card it is
    // pressed.
    connect(lookAgain_, &QPushButton::clicked, this, [this] { model_.enqueue(Job::scan(), ScanAsk::button); });
    // Reads source_ at the click, so it reveals the row last given to setSource().
    connect(reveal_, &QPushButton::clicked, this, [this] { model_.revealSource(source_); });
    connect(remove_, &QPushButton::clicked, this, &SourceCard::askRemoval);
    connect(addThem_, &QPushButton::clicked, this, &SourceCard::addThem);
    connect(leftOutButton_, &QPushButton::clicked, this, [this] { SourceCardOps::showLeftOut(model_, source_.id); });
    // Must stay last: apply() touches every widget created above.
    refresh();
}

// An equal row returns early without reading the model. When only the model's facts or the time
// have changed, refresh() has to be called directly.
void SourceCard::setSource(const SourceRow& source) {
    if (source_ == source) return;
    source_ = source;
    refresh();
}

void SourceCard::refresh() {
    // Milliseconds become seconds with a fraction: 1500 gives 1.5.
    const double now = now_ ? now_() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    text_ = SourceCardText::from(source_, SourceCardFacts::of(model_, source_, now));
    // Copied before update() takes the new text, because apply() compares the two.
    const std::optional<SourceCardText> before = shown_.last();
    if (shown_.update(text_)) apply(text_, before ? &*before : nullptr);
    // Stands outside the check above because the flags are not part of the text: a finished action
    // must free its button even when no word on the card changed.
    addThem_->setEnabled(!adding_);
    remove_->setEnabled(!counting_ && !question_);
}

// Writes the whole text into the widgets; before is null the first time, when there is nothing to
// compare with. An absent optional hides its label and also empties it.
void SourceCard::apply(const SourceCardText& text, const SourceCardText* before) {
    // A scan changes the counts of many cards at once: redrawing the symbol
    // or touching unchanged labels would make the whole column lay out again.
    if (!before || before->symbol != text.symbol) {
        symbol_->setPixmap(kit::symbols::pixmap(text.symbol, kit::colour(Palette::accent), 24, devicePixelRatioF()));
        symbol_->setAccessibleName(text.symbol);
    }
    name_->setText(text.name);
    badge_->setVisible(text.badge);
    path_->setVisible(text.path.has_value());
    path_->setPath(text.path.value_or(QString()));
    held_->setVisible(text.held.has_value());
    held_->setText(text.held.value_or(QString()));
    counts_->setVisible(text.counts.has_value());
    counts_->setText(text.counts.value_or(QString()));
    kit::tint(counts_, text.countsFaint ? Palette::inkFaint : Palette::inkMuted);
    problem_->setVisible(text.problem.has_value());
    problem_->setText(text.problem.value_or(QString()));
    notAddedRow_->setVisible(text.notAdded.has_value());
    notAdded_->setText(text.notAdded.value_or(QString()));
    addThem_->setAccessibleName(text.addThemAccessible);
    leftOutTracksRow_->setVisible(text.leftOutTracks.has_value());
    leftOutTracks_->setText(text.leftOutTracks.value_or(QString()));
    leftOutButton_->setAccessibleName(text.leftOutAccessible);
    leftOut_->setVisible(text.leftOut.has_value());
    leftOut_->setText(text.leftOut.value_or(QString()));
    access_->setVisible(text.photosAccess.has_value());
    // Unlike the labels above, this one keeps its old words and tint while hidden; both are
    // written again before it next has something to say.
    if (text.photosAccess) {
        access_->setText(text.photosAccess->text);
        kit::tint(access_, text.photosAccess->problem ? Palette::bad : Palette::warnInk);
    }
    lookAgain_->setVisible(text.lookAgain);
    reveal_->setSymbol(text.revealSymbol);
    reveal_->setToolTip(kit::tooltip(text.revealHelp));
    reveal_->setAccessibleName(text.revealHelp);
    remove_->setAccessibleName(text.removeAccessible);
}

void SourceCard::askRemoval() {
    // counting_ covers the time from the click to the answer, question_ the time the box is up;
    // together they allow one removal at a time.
    if (counting_ || question_) return;
    counting_ = true;
    remove_->setEnabled(false);
    // The row is copied at the click, so the question is worked out for the source as it was then.
    spawnMain(this, [card = QPointer<SourceCard>(this), model = QPointer<AppModel>(&model_), source = source_](
                        TaskGuard guard) { return SourceCardSteps::ask(std::move(guard), card, model, source); });
}

void SourceCard::showQuestion(const std::optional<Wording::Ask>& ask) {
    counting_ = false;
    // Without a question no box opens; the refresh enables the remove button again, as counting_
    // is already false.
    if (!ask) {
        refresh();
        return;
    }
    QMessageBox* box = kit::plainMessageBox(window(), QMessageBox::Warning, ask->title, ask->title, ask->message);
    box->setObjectName(QStringLiteral("removalQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* removing = kit::addPlainButton(box, ask->button, QMessageBox::DestructiveRole);
    QPushButton* cancel = kit::addPlainButton(box, QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so Enter or Esc leaves the source in
    // place.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    question_ = box;
    // The box acts on this copy: a setSource() while it is open does not change which row is
    // removed.
    const SourceRow source = source_;
    connect(box, &QMessageBox::finished, this, [this, box, removing, source] {
        const bool remove = box->clickedButton() == removing;
        // Cleared by hand because the box still exists while this signal runs; otherwise the
        // refresh below would leave the remove button disabled.
        question_ = nullptr;
        if (remove) model_.removeSource(source);
        refresh();
    });
    // Runs after question_ is set, so the remove button stays disabled although counting_ has
    // ended.
    refresh();
    // open() returns at once, so the result arrives through finished.
    box->open();
}

// adding_ stays true until the finished callback, and the refresh() there enables the button again
// and reads the new facts.
void SourceCard::addThem() {
    if (adding_) return;
    adding_ = true;
    addThem_->setEnabled(false);
    SourceCardOps::addNewTracks(model_, source_).onFinished(this, [this] {
        adding_ = false;
        refresh();
    });
}

}  // namespace sonark
