/*
 * Builds a modal list of folder splits, suggestion cards and unfiled tracks, and keeps it in step
 * with what the model publishes. Model changes reach refresh through a binding; it derives one
 * view state, hands the pieces to the child widgets and then settles the choice. The choice and
 * the two card modes are held here by suggestion id, because the column makes cards late and a
 * card made later has to pick them up. Keys are turned into an effect by sheetKeyEffect and
 * carried out here, while accepting and dismissing go through the card to the model, whose next
 * change leads back to refresh.
 */
#include "screens/releases/SuggestionsSheet.h"

#include "model/AppModel.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/KeyedCards.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Texts.h"
#include "screens/releases/FolderSplitCard.h"
#include "screens/releases/SuggestionCard.h"
#include "screens/releases/SuggestionColumn.h"
#include "screens/releases/UnfiledList.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace sonark {

namespace suggestions_sheet {

// Return and keypad Enter count as one key, as do Backspace and Delete, so the key rules need a
// single case for each pair; a key not named here becomes other.
SheetKeyPress::Key keyOf(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return SheetKeyPress::Key::enter;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return SheetKeyPress::Key::erase;
    case Qt::Key_Down: return SheetKeyPress::Key::down;
    case Qt::Key_Up: return SheetKeyPress::Key::up;
    default: break;
    }
    return SheetKeyPress::Key::other;
}

// Shift and the keypad flag are left out on purpose: keypad Enter arrives with KeypadModifier set
// and must still count as a plain Enter, and Shift+Backspace as a plain Backspace.
bool commandHeld(Qt::KeyboardModifiers mods) {
    return mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

}  // namespace suggestions_sheet

// The order matters at the end: refresh writes to nearly every widget made here, so the binding
// and its first run come last, once all those pointers are set.
SuggestionsSheet::SuggestionsSheet(AppModel& model, QWidget* parent) : kit::Sheet(parent), model_(model) {
    setObjectName(QStringLiteral("suggestionsSheet"));
    setWindowTitle(QStringLiteral("Suggested releases"));
    setFixedSize(fixedSize);
    setFocusPolicy(Qt::StrongFocus);
    kit::tint(this, Palette::canvas, QPalette::Window);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 16);
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    eyebrow_ = new kit::Eyebrow(QString(), Palette::accent, this);
    titles->addWidget(eyebrow_);
    headline_ = kit::plainLabel(QString(), kit::displayFont(26), Palette::ink, this);
    headline_->setObjectName(QStringLiteral("suggestionsHeadline"));
    titles->addWidget(headline_);
    summary_ = kit::plainLabel(QString(), kit::font(12), Palette::inkMuted, this);
    summary_->setObjectName(QStringLiteral("suggestionsSummary"));
    titles->addWidget(summary_);
    header->addLayout(titles, 1);
    showAll_ = new kit::KitButton(QStringLiteral("Show All"), kit::SecondaryButtonStyle{}, this);
    acceptSure_ = new kit::KitButton(QString(), kit::SecondaryButtonStyle{}, this);
    acceptSure_->setToolTip(kit::tooltip(SuggestionsSheetModel::acceptAllSureHelp()));
    done_ = new kit::KitButton(QStringLiteral("Done"), kit::PrimaryButtonStyle{}, this);
    // In a dialog an auto-default button would answer Return, which here belongs to the chosen
    // card. Tab focus alone means that a click on a button does not take the keyboard away from
    // the sheet.
    for (kit::KitButton* b : {showAll_, acceptSure_, done_}) {
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
        header->addWidget(b, 0, Qt::AlignVCenter);
    }
    outer->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    kit::tint(divider, Palette::hairline, QPalette::Window);
    divider->setAutoFillBackground(true);
    outer->addWidget(divider);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("suggestionsScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, and the bar that is always on keeps that width the
    // same whether the list is short or long, so card heights need not be measured again because a
    // bar appeared.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The sheet keeps the keys: the scroll area takes no focus of its own.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    kit::tint(content, Palette::canvas, QPalette::Window);
    content->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(content);
    // The scroll bar takes its width out of the right margin: the cards end
    // where the header's buttons do, with the bar just beside them rather
    // than a whole margin away.
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    // A bar 12 wide leaves a margin of 8, and the two still add up to 20. One 16 wide would leave
    // 4, so the floor of 6 applies.
    column->setContentsMargins(20, 20, std::max(20 - bar, 6), 20);
    column->setSpacing(14);
    splits_ = new kit::KeyedCards(content, 14);
    column->addWidget(splits_);
    cards_ = new SuggestionColumn(
        model_, 14,
        [this](const ReleaseSuggestion& suggestion, QWidget* parent) {
            // Runs whenever the column needs a card, often long after its suggestion was listed.
            // setMode and applyChoice may have run before the card existed, so its mode and choice
            // are read from the sheet's state here.
            auto* made = new SuggestionCard(model_, suggestion, parent);
            // Copied, since the callbacks below outlive this call and the reference it was given.
            const QString id = suggestion.id;
            made->askMode = [this, id](SuggestionCard::Mode mode) { setMode(id, int(mode)); };
            made->askChosen = [this, id] { choose(id); };
            // An empty optional equals no id, so with nothing being edited or split the card
            // starts out normal.
            made->setMode(editing_ == id ? SuggestionCard::Mode::editing
                          : splitting_ == id ? SuggestionCard::Mode::splitting
                                             : SuggestionCard::Mode::normal);
            made->setChosen(chosen_ == id);
            return made;
        },
        content);
    column->addWidget(cards_);
    empty_ = new QWidget(content);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, 20, 0, 20);
    emptyColumn->setSpacing(6);
    emptyTitle_ = kit::plainLabel(QString(), kit::displayFont(20), Palette::ink, empty_);
    emptyColumn->addWidget(emptyTitle_);
    QLabel* emptyLine = kit::plainLabel(SuggestionsSheetModel::emptyLine(), kit::font(13), Palette::inkMuted, empty_);
    emptyLine->setWordWrap(true);
    emptyColumn->addWidget(emptyLine);
    column->addWidget(empty_);
    unfiled_ = new UnfiledList(model_, content);
    column->addWidget(unfiled_);
    // Takes up the height left over, so a short list stays at the top rather than being spread
    // over the viewport.
    column->addStretch(1);
    scroll_->setWidget(content);
    outer->addWidget(scroll_, 1);
    // Cards are made as they come into view: before the frame that shows them.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, cards_, &SuggestionColumn::revealVisible);

    // A guarded pointer: it turns null when the model is destroyed, and the clicks below then do
    // nothing.
    const QPointer<AppModel> held(&model_);
    connect(showAll_, &QPushButton::clicked, this, [held] {
        if (held) held->followHomeLink(HomeCards::Link::suggestions(std::nullopt));
    });
    // Sends the ids of the state now shown. On success the button stays disabled until the next
    // refresh enables it, so a second click cannot send the same ids in between; when the model
    // refuses, it stays usable.
    connect(acceptSure_, &QPushButton::clicked, this, [this, held] {
        if (held && !shown_.sure.isEmpty() && held->acceptSuggestions(shown_.sure)) acceptSure_->setEnabled(false);
    });
    connect(done_, &QPushButton::clicked, this, &QDialog::reject);

    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::releasePlan, AppField::suggestionsFolder, AppField::releases, AppField::tracks,
                     AppField::releaseOfTrack, AppField::notice});
    // What the cards read besides their suggestions.
    connect(&model_, &AppModel::changed, this, [this](AppField field) {
        // The flags gather over any number of changes until a refresh uses and clears them. If
        // both are set, refresh reports tracks, the stronger case: it makes the column read the
        // text of cards not made yet again, which a change of releases does not.
        if (field == AppField::releases) releasesChanged_ = true;
        if (field == AppField::tracks) tracksChanged_ = true;
    });
    binding_->refreshNow();
}

// Const for the caller, yet it can create a widget: the column makes the card if it has not been
// in view. It gives null for an id not shown.
SuggestionCard* SuggestionsSheet::card(const QString& id) const { return cards_->card(id); }

FolderSplitCard* SuggestionsSheet::splitCard(const QString& folderKey) const {
    // The keys carry the form before the first colon. section from field 1 returns all that
    // follows it, so "full:a:b" gives "a:b" and a folder key with colons of its own still matches.
    for (const QString& key : splits_->keys())
        if (key.section(u':', 1) == folderKey) return qobject_cast<FolderSplitCard*>(splits_->card(key));
    return nullptr;
}

void SuggestionsSheet::refresh() {
    // Taken before shown_ is replaced: choiceAfter at the end needs the old order as well as the
    // new one.
    const QStringList before = shown_.shownIDs();
    const std::optional<QString> folder = model_.suggestionsFolder();
    shown_ = SuggestionsSheetModel::of(model_.releasePlan(), folder, model_.folderSuggestions(folder));
    const QStringList now = shown_.shownIDs();
    // No watched field stands for the aliases alone, so they are compared by value. A difference
    // counts as a change of tracks, because the cards' track lines read them and may change
    // height.
    if (model_.releasePlan().aliases != aliases_) {
        aliases_ = model_.releasePlan().aliases;
        tracksChanged_ = true;
    }

    eyebrow_->setEyebrowText(shown_.eyebrow);
    headline_->setText(shown_.headline);
    summary_->setText(shown_.summary);
    showAll_->setVisible(shown_.showAll);
    acceptSure_->setVisible(shown_.acceptAllSure.has_value());
    acceptSure_->setTitle(shown_.acceptAllSure.value_or(QString()));
    // Undoes the disabling by a click on it, since the ids it would send now are those of the new
    // state.
    acceptSure_->setEnabled(true);

    // Splits keyed by their form too: Show All turns a full card compact.
    QStringList splitKeys;
    QHash<QString, FolderSplit> splitOf;
    const QString form = shown_.compactSplits ? QStringLiteral("compact:") : QStringLiteral("full:");
    for (const FolderSplit& split : shown_.splits) {
        splitKeys << form + split.folderKey;
        splitOf.insert(form + split.folderKey, split);
    }
    splits_->setKeys(splitKeys, [this, &splitOf](const QString& key) -> QWidget* {
        return new FolderSplitCard(model_, splitOf.value(key), shown_.compactSplits);
    });
    // The factory above fills in the split for a card it makes; a card already there under its key
    // gets the present one here.
    for (const QString& key : splitKeys)
        if (auto* split = qobject_cast<FolderSplitCard*>(splits_->card(key))) split->setSplit(splitOf.value(key));

    // Only the cards whose suggestion changed, and the made ones, are touched.
    cards_->setSuggestions(shown_.shown, tracksChanged_     ? SuggestionColumn::Changed::tracks
                                         : releasesChanged_ ? SuggestionColumn::Changed::releases
                                                            : SuggestionColumn::Changed::nothing);
    // Has to follow setSuggestions, as contains answers from the column's new list. A mode whose
    // suggestion is gone is dropped, or the key rules would go on seeing an edit with no card.
    if (editing_ && !cards_->contains(*editing_)) editing_.reset();
    if (splitting_ && !cards_->contains(*splitting_)) splitting_.reset();
    for (SuggestionCard* c : cards_->madeCards()) {
        // A published plan (or the notice of a decision) ends what a card was deciding.
        c->planPublished();
        const QString& id = c->suggestion().id;
        c->setMode(editing_ == id ? SuggestionCard::Mode::editing
                   : splitting_ == id ? SuggestionCard::Mode::splitting
                                      : SuggestionCard::Mode::normal);
    }

    // Cleared once the column has been given them, so that the next refresh reports just what
    // changed after this one.
    releasesChanged_ = tracksChanged_ = false;
    // Empty columns take no room (their spacing would push the empty state down).
    splits_->setVisible(!splitKeys.isEmpty());
    cards_->setVisible(!now.isEmpty());
    empty_->setVisible(shown_.emptyTitle.has_value());
    emptyTitle_->setText(shown_.emptyTitle.value_or(QString()));
    unfiled_->setTrackIDs(shown_.unfiled);

    // The first branch is taken once: applyChoice clears the flag even when there is nothing to
    // choose. From then on the new choice is worked out from the old ids, the new ids and the
    // present choice.
    if (firstChoice_) applyChoice(now.isEmpty() ? std::nullopt : std::optional<QString>(now.constFirst()), false);
    else applyChoice(choiceAfter(before, now, chosen_), true);
}

// Marks the cards already made; the others read chosen_ when they are made. Scrolling needs a move
// between two different choices: from a to b it scrolls, from none to b or from a to a it does
// not. The target's card is made first if need be, as the scroll area needs a widget to bring into
// view.
void SuggestionsSheet::applyChoice(const std::optional<QString>& chosen, bool scroll) {
    const std::optional<QString> was = chosen_;
    chosen_ = chosen;
    firstChoice_ = false;
    for (SuggestionCard* c : cards_->madeCards()) c->setChosen(chosen_ == c->suggestion().id);
    // The first choice does not scroll; a move brings the chosen card into view.
    if (scroll && was && chosen_ && was != chosen_)
        if (SuggestionCard* c = card(*chosen_)) scroll_->ensureWidgetVisible(c, 0, 20);
}

// The focus is taken back so that Return and the arrows work on the card just clicked.
void SuggestionsSheet::choose(const QString& id) {
    applyChoice(id, true);
    setFocus(Qt::MouseFocusReason);
}

// The mode comes as an int because the header only declares SuggestionCard and cannot name its
// nested enum. Each mode holds one id, and an id is never in both: a card going from editing to
// splitting clears editing_ and sets splitting_.
void SuggestionsSheet::setMode(const QString& id, int mode) {
    const auto m = SuggestionCard::Mode(mode);
    if (m == SuggestionCard::Mode::editing) editing_ = id;
    else if (editing_ == id) editing_.reset();
    if (m == SuggestionCard::Mode::splitting) splitting_ = id;
    else if (splitting_ == id) splitting_.reset();
    if (SuggestionCard* c = card(id)) c->setMode(m);
    // Back to normal: the keys come back to the sheet.
    if (m == SuggestionCard::Mode::normal) setFocus(Qt::OtherFocusReason);
}

bool SuggestionsSheet::event(QEvent* event) {
    // Shift+Backspace and Delete are the sheet's too: taken before a command
    // of the window behind could fire on them.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto kind = suggestions_sheet::keyOf(key->key());
        // Without dropping these two flags, keypad Enter and Shift+Delete would fail the test for
        // no modifier. Ctrl+Return keeps its modifier and goes on to the base class.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
        if ((kind == SheetKeyPress::Key::enter || kind == SheetKeyPress::Key::erase) && mods == Qt::NoModifier) {
            // Accepting the override makes Qt deliver the press as an ordinary key event instead
            // of trying shortcuts, and keyPressEvent then acts on it.
            event->accept();
            return true;
        }
    }
    return kit::Sheet::event(event);
}

// Decides nothing itself: it describes the press and the present modes, lets sheetKeyEffect choose
// from the shown ids and the choice, and carries out the result.
void SuggestionsSheet::keyPressEvent(QKeyEvent* event) {
    using Kind = SheetKeyEffect::Kind;
    SheetKeyPress press;
    press.key = suggestions_sheet::keyOf(event->key());
    press.commandHeld = suggestions_sheet::commandHeld(event->modifiers());
    press.autoRepeat = event->isAutoRepeat();
    press.editing = editing_.has_value();
    press.splitting = splitting_.has_value();
    const SheetKeyEffect effect = sheetKeyEffect(press, shown_.shownIDs(), chosen_);
    switch (effect.kind) {
    case Kind::pass:
        // Return and Backspace passed on end here (the sheet owns them);
        // everything else goes on to the dialog (Escape closes).
        if (press.key == SheetKeyPress::Key::erase && press.commandHeld) {
            // Returns without the dialog's own key handling and leaves the event unaccepted.
            event->ignore();
            return;
        }
        kit::Sheet::keyPressEvent(event);
        return;
    case Kind::handled: event->accept(); return;
    case Kind::choose:
        event->accept();
        applyChoice(effect.id, true);
        return;
    case Kind::accept:
    case Kind::dismiss: {
        event->accept();
        // Answered first; the model writes after the key event.
        const QPointer<SuggestionCard> target = card(*effect.id);
        const bool accept = effect.kind == Kind::accept;
        // Queued, so the card may be gone by the time this runs, for instance when a refresh
        // dropped its suggestion; the guarded pointer is then null. With the sheet as context, the
        // call is dropped if the sheet is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [target, accept] {
                if (!target) return;
                if (accept) target->accept();
                else target->dismiss();
            },
            Qt::QueuedConnection);
        return;
    }
    }
}

// Puts the keyboard on the sheet itself, so the first Return goes to the chosen card and not to a
// header button.
void SuggestionsSheet::showEvent(QShowEvent* event) {
    kit::Sheet::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

}  // namespace sonark

