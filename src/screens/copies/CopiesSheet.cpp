/*
 * Builds the sheet once, then redraws it from a view value made out of the model's copies state
 * and the card picked here. Keys and buttons lead to the same few methods, which start a task on
 * the model and change nothing on the sheet themselves. The model's change signal then runs
 * refresh through the binding, and refresh rebuilds the view, the texts and the cards. The picked
 * card is the sheet's own state and lasts only as long as its group is shown. Key handling reads
 * the view last built, so view_ has to be current before a key is acted on.
 */
#include "screens/copies/CopiesSheet.h"

#include "model/AppModel.h"
#include "model/sources/SourceCardOps.h"
#include "screens/copies/CopyCard.h"
#include "screens/footage/FootageParts.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace sonark {

namespace copies_sheet {

// Each decision is a task of its own on the main thread; the sheet does not
// wait for it and shows what the copies state publishes afterwards.
QCoro::Task<void> keepBody(TaskGuard guard, QPointer<AppModel> model, QString group, QString keeper) {
    // The model is held weakly, so a task that starts after the model is gone ends here. The ids
    // come by value because a coroutine keeps its own parameters alive across co_await, but not
    // what a reference points to.
    if (!model) co_return;
    QCoro::Task<void> deciding = model->keepCopy(std::move(group), std::move(keeper));
    co_await guard(std::move(deciding));
}

QCoro::Task<void> notCopiesBody(TaskGuard guard, QPointer<AppModel> model, QString group) {
    if (!model) co_return;
    QCoro::Task<void> deciding = model->notCopies(std::move(group));
    co_await guard(std::move(deciding));
}

QCoro::Task<void> laterBody(TaskGuard guard, QPointer<AppModel> model, QString group) {
    if (!model) co_return;
    QCoro::Task<void> deciding = model->copiesLater(std::move(group));
    co_await guard(std::move(deciding));
}

// Takes no group: which decision is undone is the model's to know, so Undo works while another
// group, or none, is shown.
QCoro::Task<void> undoBody(TaskGuard guard, QPointer<AppModel> model) {
    if (!model) co_return;
    QCoro::Task<void> undoing = model->undoCopyDecision();
    co_await guard(std::move(undoing));
}

// Both event and keyPressEvent translate through here, so a key claimed from the shortcuts is read
// the same way when it arrives as a press. Keys not listed leave press.key at its default.
CopiesKeyPress pressOf(const QKeyEvent& event) {
    CopiesKeyPress press;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: press.key = CopiesKeyPress::Key::returnKey; break;
    case Qt::Key_Backspace: press.key = CopiesKeyPress::Key::backspace; break;
    case Qt::Key_Delete: press.key = CopiesKeyPress::Key::deleteKey; break;
    case Qt::Key_Left: press.key = CopiesKeyPress::Key::left; break;
    case Qt::Key_Right: press.key = CopiesKeyPress::Key::right; break;
    case Qt::Key_Escape: press.key = CopiesKeyPress::Key::escape; break;
    default: break;
    }
    // Only these four modifiers are carried over. The keypad flag is left out, so Enter on the
    // keypad counts as plain Return.
    const Qt::KeyboardModifiers mods = event.modifiers();
    press.shift = mods & Qt::ShiftModifier;
    press.control = mods & Qt::ControlModifier;
    press.alt = mods & Qt::AltModifier;
    press.meta = mods & Qt::MetaModifier;
    press.autoRepeat = event.isAutoRepeat();
    return press;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // A bare frame paints no background of its own; with this on it fills itself from the Window
    // role, the one tinted on the next line.
    line->setAutoFillBackground(true);
    kit::tint(line, Palette::hairline, QPalette::Window);
    return line;
}

}  // namespace copies_sheet

CopiesSheet::CopiesSheet(AppModel& model, QWidget* parent, ThumbnailSource thumbnails)
    : kit::Sheet(parent), model_(model), thumbnails_(std::move(thumbnails)) {
    setObjectName(QStringLiteral("copiesSheet"));
    setWindowTitle(QStringLiteral("Copies of the same footage"));
    setFixedSize(sheetSize);
    // The sheet itself holds the keyboard focus and its buttons take none, so Return, Delete and
    // the arrows reach keyPressEvent instead of a button that was clicked last.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header.
    auto* header = new QWidget(this);
    auto* headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(24, 20, 24, 16);
    headerLine->setSpacing(10);
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    eyebrow_ = new kit::Eyebrow(QString(), Palette::accent, header);
    title_ = kit::plainLabel({}, kit::displayFont(26), Palette::ink, header);
    subtitle_ = kit::plainLabel({}, kit::font(12), Palette::inkMuted, header);
    words->addWidget(eyebrow_);
    words->addWidget(title_);
    words->addWidget(subtitle_);
    headerLine->addLayout(words, 1);
    before_ = new footage::SymbolButton(QStringLiteral("chevron.left"), QStringLiteral("The group before"), header);
    before_->setObjectName(QStringLiteral("groupBefore"));
    next_ = new footage::SymbolButton(QStringLiteral("chevron.right"), QStringLiteral("The next group"), header);
    next_->setObjectName(QStringLiteral("nextGroup"));
    auto* done = new kit::KitButton(QStringLiteral("Done"), kit::PrimaryButtonStyle{}, header);
    done->setObjectName(QStringLiteral("copiesDone"));
    for (QPushButton* button : std::initializer_list<QPushButton*>{before_, next_, done}) {
        button->setFocusPolicy(Qt::NoFocus);
        headerLine->addWidget(button, 0, Qt::AlignVCenter);
    }
    column->addWidget(header);
    column->addWidget(copies_sheet::divider(this));
    connect(before_, &QPushButton::clicked, this, [this] { goTo(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { goTo(+1); });
    // Done closes by reject, as Escape does, so both run through the finished handler connected
    // below.
    connect(done, &QPushButton::clicked, this, [this] { reject(); });

    // The empty state.
    empty_ = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(24, 20, 24, 20);
    emptyColumn->setSpacing(8);
    emptyColumn->addWidget(kit::plainLabel(CopiesSheetView::emptyTitle(), kit::displayFont(20), Palette::ink, empty_));
    QLabel* emptyLine = footage::wrappingLabel(CopiesSheetView::emptyLine(), 13, Palette::inkMuted, empty_);
    // Under the title, not centred in whatever height the label is given.
    emptyLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    emptyColumn->addWidget(emptyLine);
    emptyColumn->addStretch(1);
    column->addWidget(empty_, 1);

    // The group: its cards, the hint and the decisions.
    body_ = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(24, 18, 24, 18);
    bodyColumn->setSpacing(12);
    strip_ = new QScrollArea(body_);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page grows with its cards and may become wider than the sheet. With both scroll bars
    // off, refresh brings the chosen card into view.
    strip_->setWidgetResizable(true);
    strip_->setFocusPolicy(Qt::NoFocus);
    auto* stripPage = new QWidget(strip_);
    row_ = new QHBoxLayout(stripPage);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(14);
    // The stretch stays last: refresh inserts cards at their index in front of it, which keeps a
    // short row packed to the left.
    row_->addStretch(1);
    strip_->setWidget(stripPage);
    // Room for the tallest card, so the hint and the buttons do not jump when a group with shorter
    // cards comes up.
    strip_->setFixedHeight(CopyCard::mostHeight() + 4);
    bodyColumn->addWidget(strip_);
    hint_ = footage::wrappingLabel({}, 12, Palette::inkMuted, body_);
    bodyColumn->addWidget(hint_);
    bodyColumn->addStretch(1);
    auto* buttons = new QHBoxLayout;
    auto* notCopiesButton = new kit::KitButton(QStringLiteral("Not Copies"), kit::SecondaryButtonStyle{}, body_);
    notCopiesButton->setObjectName(QStringLiteral("notCopies"));
    notCopiesButton->setToolTip(kit::tooltip(QStringLiteral("They are different clips: never suggested together again")));
    later_ = new kit::KitButton(QStringLiteral("Later"), kit::SecondaryButtonStyle{}, body_);
    later_->setObjectName(QStringLiteral("copiesLater"));
    auto* keepButton = new kit::KitButton(QStringLiteral("Keep This One"), kit::PrimaryButtonStyle{}, body_);
    keepButton->setObjectName(QStringLiteral("keepThisOne"));
    keepButton->setToolTip(kit::tooltip(QStringLiteral(
        "The others are folded into it and listed under it as copies. No file is deleted or moved.")));
    for (QPushButton* button : std::initializer_list<QPushButton*>{notCopiesButton, later_, keepButton})
        button->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(notCopiesButton);
    buttons->addWidget(later_);
    buttons->addStretch(1);
    buttons->addWidget(keepButton);
    bodyColumn->addLayout(buttons);
    column->addWidget(body_, 1);
    connect(notCopiesButton, &QPushButton::clicked, this, [this] { notCopies(); });
    connect(later_, &QPushButton::clicked, this, [this] { later(); });
    connect(keepButton, &QPushButton::clicked, this, [this] { keep(); });

    // The undo bar, whether or not a group is shown.
    undoBar_ = new QWidget(this);
    auto* undoColumn = new QVBoxLayout(undoBar_);
    undoColumn->setContentsMargins(0, 0, 0, 0);
    undoColumn->setSpacing(0);
    undoColumn->addWidget(copies_sheet::divider(undoBar_));
    auto* undoLine = new QHBoxLayout;
    undoLine->setContentsMargins(24, 10, 24, 10);
    undoLine->setSpacing(10);
    auto* tick = new QLabel(undoBar_);
    tick->setPixmap(kit::symbols::pixmap(QStringLiteral("checkmark.circle.fill"), kit::colour(Palette::goodInk), 16,
                                         devicePixelRatioF()));
    undoLine->addWidget(tick);
    undoText_ = kit::plainLabel({}, kit::font(13), Palette::ink, undoBar_);
    undoLine->addWidget(undoText_, 1);
    auto* undoButton = new kit::KitButton(QStringLiteral("Undo"), kit::SecondaryButtonStyle{}, undoBar_);
    undoButton->setObjectName(QStringLiteral("undoCopies"));
    undoButton->setFocusPolicy(Qt::NoFocus);
    undoLine->addWidget(undoButton);
    undoColumn->addLayout(undoLine);
    undoBar_->setAutoFillBackground(true);
    kit::tint(undoBar_, Palette::card, QPalette::Window);
    column->addWidget(undoBar_);
    connect(undoButton, &QPushButton::clicked, this, [this] {
        spawnMain(this, [model = QPointer<AppModel>(&model_)](TaskGuard guard) {
            return copies_sheet::undoBody(std::move(guard), model);
        });
    });

    // Every way of closing ends with the sheet not showing and no undo kept.
    connect(this, &QDialog::finished, this, [model = QPointer<AppModel>(&model_)] {
        // A weak pointer again: a finish that comes after the model is destroyed touches nothing.
        if (model) closeCopies(model->copies);
    });

    auto* binding = new kit::ViewBinding(this, [this] { refresh(); });
    // These are the parts of the state the view is built from. A field that the view starts to
    // read must be added here, or the sheet goes stale when it changes.
    binding->watch(&model_.copies, &CopiesState::changed,
                   {CopiesField::groups, CopiesField::videos, CopiesField::current, CopiesField::undo});
    // The first fill, made by hand. It has to come after all widgets are built, since refresh
    // writes to them without a null check.
    refresh();
    setFocus();
}

// Before Qt fires a shortcut it offers the key as a ShortcutOverride. Accepting that makes Qt
// deliver the key as an ordinary press, which keyPressEvent then acts on.
bool CopiesSheet::event(QEvent* event) {
    // Delete and Backspace with Shift are the sheet's too: nothing of the
    // window behind acts on them while it is up.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Left ||
            key->key() == Qt::Key_Right) {
            // Only asks what the key would do and carries out nothing, so the effect happens once,
            // on the press that follows. A key that would pass is left to the window's shortcuts.
            const CopiesKey effect = keyAction(copies_sheet::pressOf(*key), view_);
            if (effect != CopiesKey::pass) {
                event->accept();
                return true;
            }
        }
    }
    return kit::Sheet::event(event);
}

void CopiesSheet::keyPressEvent(QKeyEvent* event) {
    switch (keyAction(copies_sheet::pressOf(*event), view_)) {
    case CopiesKey::keep: keep(); break;
    case CopiesKey::notCopies: notCopies(); break;
    case CopiesKey::left:
        // With no card to move to the choice stays as it is, and the key still counts as handled.
        if (auto to = view_.moved(-1)) choose(*to);
        break;
    case CopiesKey::right:
        if (auto to = view_.moved(+1)) choose(*to);
        break;
    case CopiesKey::done: reject(); break;
    case CopiesKey::pass:
        // Return with nothing to keep does nothing; other keys go on as usual.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Backspace ||
            event->key() == Qt::Key_Delete) {
            // QDialog's own handler may press a default button on Return, so these keys are
            // stopped before the base class sees them.
            event->ignore();
            return;
        }
        kit::Sheet::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CopiesSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::colour(Palette::canvas));
}

// Runs on each change of the state and on each pick, so it must be cheap to repeat and must give
// the same result when nothing has changed.
void CopiesSheet::refresh() {
    // Built without a pick, only to learn which group is current. The pick belongs to the group
    // shown before: if clip 3 of group A was picked and the state moves on to group B, it is
    // cleared before the real view is made.
    const CopiesSheetView probe = CopiesSheetView::from(model_.copies, std::nullopt);
    // A new group starts on its keeper.
    if (probe.groupID != shownGroup_) {
        shownGroup_ = probe.groupID;
        picked_.reset();
    }
    view_ = CopiesSheetView::from(model_.copies, picked_);
    // view_ is already replaced when this returns early, so the key handling works from the newest
    // view even if no widget is touched.
    if (!shown_.update(view_)) return;
    eyebrow_->setEyebrowText(view_.eyebrow);
    title_->setText(view_.title);
    subtitle_->setText(view_.subtitle);
    before_->setVisible(view_.chevrons);
    next_->setVisible(view_.chevrons);
    const bool group = view_.groupID.has_value();
    // Just one of the two pages shows at a time, both judged by whether there is a group.
    empty_->setVisible(!group);
    body_->setVisible(group);
    later_->setVisible(view_.later);
    hint_->setText(view_.hint);
    undoBar_->setVisible(view_.undo.has_value());
    undoText_->setText(view_.undo.value_or(QString()));

    // The cards, in order; those of videos gone are dropped.
    QHash<QString, CopyCard*> kept;
    for (const CopyCardText& text : view_.cards) {
        // take removes the card from cards_, so what is left there after the loop belongs to
        // videos no longer in the group. Reusing a card keeps the picture it has already loaded.
        CopyCard* card = cards_.take(text.id);
        if (!card) {
            card = new CopyCard(thumbnails_, strip_->widget());
            connect(card, &CopyCard::chosen, this, [this](const QString& id) {
                choose(id);
                // Keeps the keyboard with the sheet after a click on a card.
                setFocus();
            });
        }
        card->setCard(text);
        kept.insert(text.id, card);
    }
    // Deleting a widget also takes it out of its layout, so row_ needs no clearing.
    for (CopyCard* gone : std::as_const(cards_)) delete gone;
    cards_ = kept;
    // Puts the row in view order one place at a time. From A, B to B, A: B is taken out and
    // inserted at 0, then A at 1, with the stretch still behind them. Each id was put in cards_
    // above, so value finds a card.
    for (int i = 0; i < view_.cards.size(); ++i) {
        CopyCard* card = cards_.value(view_.cards[i].id);
        row_->removeWidget(card);
        row_->insertWidget(i, card, 0, Qt::AlignTop);
    }
    if (view_.chosenID)
        if (CopyCard* chosen = cards_.value(*view_.chosenID)) strip_->ensureWidgetVisible(chosen, 14, 0);
}

// A pick is not sent to the model; it becomes a decision only through keep.
void CopiesSheet::choose(const QString& id) {
    picked_ = id;
    refresh();
}

void CopiesSheet::keep() {
    // Return can arrive with no group or no chosen card, and then nothing is started.
    if (!view_.groupID || !view_.chosenID) return;
    // The ids are copied into the task now, so the decision holds for the group on screen at this
    // moment even if view_ moves on before it runs.
    spawnMain(this, [model = QPointer<AppModel>(&model_), group = *view_.groupID, keeper = *view_.chosenID](
                        TaskGuard guard) { return copies_sheet::keepBody(std::move(guard), model, group, keeper); });
}

void CopiesSheet::notCopies() {
    if (!view_.groupID) return;
    spawnMain(this, [model = QPointer<AppModel>(&model_), group = *view_.groupID](TaskGuard guard) {
        return copies_sheet::notCopiesBody(std::move(guard), model, group);
    });
}

void CopiesSheet::later() {
    // The group is the only thing needed here; which card is chosen plays no part.
    if (!view_.groupID) return;
    spawnMain(this, [model = QPointer<AppModel>(&model_), group = *view_.groupID](TaskGuard guard) {
        return copies_sheet::laterBody(std::move(guard), model, group);
    });
}

void CopiesSheet::goTo(int step) {
    // Past either end groupAt may give none, and the sheet stays where it is. Otherwise only the
    // state is told, and the sheet follows through its binding.
    if (auto id = view_.groupAt(model_.copies.groups(), step)) model_.copies.show(id);
}

}  // namespace sonark
