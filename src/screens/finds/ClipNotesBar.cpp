/*
 * Builds the bar's widgets once in the constructor and from then on redraws them from state_:
 * input changes the state, and apply() or one of its parts copies the state back to the widgets.
 * setClip() switches the find, and reload() reads its tags and note in the background. Tag edits,
 * note edits and undo go out through NotesCalls, and a change signal from model_.notes leads back
 * to reload() or refreshUndo(). Loads, suggestions and the undo timer answer late, so their
 * callbacks hold a QPointer and check it before they touch the bar.
 */
#include "screens/finds/ClipNotesBar.h"

#include "index/Index.h"
#include "model/AppModel.h"
#include "model/review/NotesCalls.h"
#include "results/DisplayTexts.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Menus.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sonark {

namespace clip_notes_bar {

// The system teal of the City kind, light and dark.
constexpr Shade cityTeal = shade(0x30B0C7, 0x40C8E0);

// The switch has no default, so a compiler that checks enum switches can point out a new ink;
// muted leaves the switch and takes the return below it.
Shade kindShade(NotesBar::Kind kind) {
    switch (NotesBar::inkOf(kind)) {
    case NotesBar::KindInk::accent: return Palette::accent;
    case NotesBar::KindInk::good: return Palette::goodInk;
    case NotesBar::KindInk::teal: return cityTeal;
    case NotesBar::KindInk::warn: return Palette::warnInk;
    case NotesBar::KindInk::muted: break;
    }
    return Palette::inkMuted;
}

// The rectangle is drawn in by half a pixel on each side so that the one pixel outline stays
// inside the widget. A radius of half the height makes the ends round: a widget 20 high gives a
// rectangle 19 high and a radius of 9.5. An invalid edge colour means no outline.
void paintNotesCapsule(QWidget* w, const QColor& fill, const QColor& edge) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(edge.isValid() ? QPen(edge, 1) : QPen(Qt::NoPen));
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

// An earlier value to pick: bold while highlighted.
class EarlierPill final : public QAbstractButton {
public:
    // NoFocus keeps the pill from taking the keyboard when it is clicked. The highlight is fixed
    // here for the pill's life; applyEarlier() builds new pills when it moves.
    EarlierPill(const QString& value, bool highlighted, QWidget* parent) : QAbstractButton(parent), on_(highlighted) {
        setText(value);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(kit::font(11, on_ ? QFont::DemiBold : QFont::Normal));
        setAccessibleName(value);
    }
    // Leaves 7 pixels on each side of the text and 2 above and below, so a text 30 wide gives a
    // pill 44 wide. It measures with the bold or normal font set in the constructor, which is also
    // the one painted.
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(text()) + 14, m.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        paintNotesCapsule(this, on_ ? kit::colour(Palette::brand, 0.18) : kit::colour(Palette::cardPressed), QColor());
        QPainter p(this);
        p.setFont(font());
        p.setPen(kit::colour(Palette::ink));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool on_;
};

// The add field's capsule, outlined in the kind's colour.
class AddCapsule final : public QWidget {
public:
    explicit AddCapsule(QWidget* parent) : QWidget(parent) {}
    // A plain field that does not repaint by itself: whoever sets it calls update() afterwards, as
    // applyChips() does.
    Shade ink = Palette::accent;

protected:
    void paintEvent(QPaintEvent*) override {
        paintNotesCapsule(this, kit::colour(Palette::cardPressed), kit::colour(ink, 0.6));
    }
};

// The parent owns the menu and is also the context of the connections, so the callback cannot run
// once the parent is gone. Each action keeps its own copy of the callback and of its kind.
QMenu* notesKindMenu(QWidget* parent, std::function<void(NotesBar::Kind)> chosen) {
    auto* menu = new QMenu(parent);
    for (NotesBar::Kind kind : NotesBar::kinds)
        QObject::connect(menu->addAction(NotesBar::kindTitle(kind)), &QAction::triggered, parent,
                         [chosen, kind] { chosen(kind); });
    return menu;
}

struct UndoSteps {
    // A static function with parameters by value, because they are copied into the coroutine and
    // last through the wait. The bar can be destroyed meanwhile, so it is checked again before
    // done() runs.
    static QCoro::Task<void> hideAfter(TaskGuard guard, Scheduler* scheduler, double seconds,
                                       QPointer<ClipNotesBar> bar, std::function<void()> done) {
        QCoro::Task<void> waiting = guard.sleep(*scheduler, seconds);
        co_await std::move(waiting);
        if (bar) done();
    }
};

}  // namespace clip_notes_bar

using namespace clip_notes_bar;

// MARK: chips

TagChip::TagChip(NotesBar::Tag tag, QWidget* parent) : QWidget(parent), tag_(std::move(tag)) {
    setObjectName(QStringLiteral("tagChip"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(NotesBar::chipHelp(tag_));
    setAccessibleName(NotesBar::chipAccessible(tag_));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    row->addWidget(new kit::Dot(6, kindShade(tag_.kind), this));
    row->addWidget(kit::plainLabel(tag_.value, kit::font(11, QFont::Medium), Palette::ink, this));
    remove_ = new QToolButton(this);
    remove_->setAutoRaise(true);
    // The button stays out of the tab order, so the chip itself is the one stop for the keyboard
    // and Delete works there.
    remove_->setFocusPolicy(Qt::NoFocus);
    remove_->setIcon(kit::symbols::icon(QStringLiteral("xmark"), kit::colour(Palette::inkMuted), 8));
    remove_->setIconSize(QSize(8, 8));
    remove_->setFixedSize(12, 12);
    remove_->setToolTip(NotesBar::removeHelp);
    remove_->setAccessibleName(NotesBar::removeHelp);
    remove_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    // Kept in the layout while hidden so that hovering does not move the chips behind.
    QSizePolicy keep = remove_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    remove_->setSizePolicy(keep);
    remove_->hide();
    row->addWidget(remove_);
    // The button ends in the same signal as the Delete key, so the bar has one path for taking a
    // tag off.
    connect(remove_, &QToolButton::clicked, this, &TagChip::removeAsked);
}

// The stronger outline, 0.9 against 0.35, is what shows that the chip has the keyboard focus and
// that Delete would act on it.
void TagChip::paintEvent(QPaintEvent*) {
    const Shade ink = kindShade(tag_.kind);
    paintNotesCapsule(this, kit::colour(ink, 0.12), kit::colour(ink, hasFocus() ? 0.9 : 0.35));
}

void TagChip::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    remove_->show();
    QWidget::enterEvent(event);
}

void TagChip::leaveEvent(QEvent* event) {
    hovering_ = false;
    remove_->hide();
    QWidget::leaveEvent(event);
}

// Counts as a click only when the left button is let go inside the chip, so dragging off before
// the release calls it off. The remove button handles its own mouse events, so using it does not
// also open the tag's clips.
void TagChip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
    QWidget::mouseReleaseEvent(event);
}

// Backspace works like Delete. The event is accepted and goes no further, so a parent does not act
// on the same key.
void TagChip::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        event->accept();
        emit removeAsked();
        return;
    }
    QWidget::keyPressEvent(event);
}

FilmedChip::FilmedChip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("filmedChip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    auto* icon = new QLabel(this);
    icon->setPixmap(kit::symbols::pixmap(QStringLiteral("clock"), kit::colour(Palette::inkMuted), 11, devicePixelRatioF()));
    row->addWidget(icon);
    label_ = kit::plainLabel(QString(), kit::font(11, QFont::Medium), Palette::inkMuted, this);
    row->addWidget(label_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A date of zero or below hides the chip; setClip() passes 0 when there is no find.
void FilmedChip::setDate(double filmed) {
    label_->setText(releaseDateText(filmed));
    setAccessibleName(NotesBar::filmedAccessible(filmed));
    setVisible(filmed > 0);
}

QString FilmedChip::text() const { return label_->text(); }

void FilmedChip::paintEvent(QPaintEvent*) { paintNotesCapsule(this, kit::colour(Palette::cardPressed), QColor()); }

// MARK: the bar

ClipNotesBar::ClipNotesBar(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("clipNotesBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    compact_ = new QWidget(this);
    auto* compactRow = new QHBoxLayout(compact_);
    compactRow->setContentsMargins(0, 0, 0, 0);
    compactRow->setSpacing(8);
    compactFilmed_ = new FilmedChip(compact_);
    compactRow->addWidget(compactFilmed_);
    auto* add = new QToolButton(compact_);
    add->setObjectName(QStringLiteral("addNotes"));
    add->setText(NotesBar::addButtonTitle);
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setIcon(kit::symbols::icon(QStringLiteral("plus"), kit::colour(Palette::inkFaint), 12));
    add->setFont(kit::font(12));
    add->setAutoRaise(true);
    add->setToolTip(NotesBar::addButtonHelp);
    add->setCursor(Qt::PointingHandCursor);
    kit::tint(add, Palette::inkFaint, QPalette::ButtonText);
    addButton_ = add;
    compactRow->addWidget(add);
    compactRow->addStretch(1);
    column->addWidget(compact_);

    full_ = new QWidget(this);
    auto* fullColumn = new QVBoxLayout(full_);
    fullColumn->setContentsMargins(0, 0, 0, 0);
    fullColumn->setSpacing(6);
    chipsScroll_ = new QScrollArea(full_);
    chipsScroll_->setFrameShape(QFrame::NoFrame);
    chipsScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The holder fills the view while the chips are few and keeps its own minimum width when they
    // are many, which is what lets a long row scroll.
    chipsScroll_->setWidgetResizable(true);
    chipsScroll_->viewport()->setAutoFillBackground(false);
    auto* chipsHolder = new QWidget(chipsScroll_);
    chipsHolder->setAutoFillBackground(false);
    chipsRow_ = new QHBoxLayout(chipsHolder);
    chipsRow_->setContentsMargins(0, 1, 0, 1);
    chipsRow_->setSpacing(6);
    filmed_ = new FilmedChip(chipsHolder);
    // The date chip holds index 0 of the row for good. applyChips() counts on that when it inserts
    // the tags from index 1, before the add button, the capsule and the stretch.
    chipsRow_->addWidget(filmed_);
    addMenu_ = new QToolButton(chipsHolder);
    addMenu_->setObjectName(QStringLiteral("addMenu"));
    addMenu_->setIcon(kit::symbols::icon(QStringLiteral("plus"), kit::colour(Palette::inkMuted), 10));
    addMenu_->setAutoRaise(true);
    addMenu_->setPopupMode(QToolButton::InstantPopup);
    addMenu_->setToolTip(NotesBar::addMenuHelp);
    addMenu_->setAccessibleName(NotesBar::addMenuHelp);
    kit::hideMenuArrow(addMenu_);
    addMenu_->setMenu(notesKindMenu(addMenu_, [this](NotesBar::Kind kind) { openAdding(kind); }));
    chipsRow_->addWidget(addMenu_);

    auto* capsule = new AddCapsule(chipsHolder);
    addCapsule_ = capsule;
    auto* capsuleRow = new QHBoxLayout(capsule);
    capsuleRow->setContentsMargins(8, 3, 8, 3);
    capsuleRow->setSpacing(4);
    kindMenu_ = new QToolButton(capsule);
    kindMenu_->setObjectName(QStringLiteral("kindMenu"));
    kindMenu_->setAutoRaise(true);
    kindMenu_->setPopupMode(QToolButton::InstantPopup);
    kindMenu_->setFont(kit::font(11, QFont::DemiBold));
    kindMenu_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    kit::hideMenuArrow(kindMenu_);
    // Changes the kind while the field stays open. apply() puts the new title, colour and
    // placeholder in place, and the earlier values are asked again because they depend on the
    // kind.
    kindMenu_->setMenu(notesKindMenu(kindMenu_, [this](NotesBar::Kind kind) {
        state_.switchKind(kind);
        apply();
        askSuggestions();
    }));
    capsuleRow->addWidget(kindMenu_);
    addField_ = new QLineEdit(capsule);
    addField_->setObjectName(QStringLiteral("tagField"));
    addField_->setFrame(false);
    addField_->setFixedWidth(140);
    addField_->setFont(kit::font(12));
    addField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    addField_->installEventFilter(this);
    capsuleRow->addWidget(addField_);
    chipsRow_->addWidget(capsule);
    chipsRow_->addStretch(1);
    chipsScroll_->setWidget(chipsHolder);
    fullColumn->addWidget(chipsScroll_);

    earlier_ = new QWidget(full_);
    earlier_->setAccessibleName(NotesBar::earlierAccessible);
    earlierRow_ = new QHBoxLayout(earlier_);
    earlierRow_->setContentsMargins(0, 0, 0, 0);
    earlierRow_->setSpacing(6);
    fullColumn->addWidget(earlier_);

    note_ = new QPlainTextEdit(full_);
    note_->setObjectName(QStringLiteral("noteField"));
    note_->setPlaceholderText(NotesBar::notePlaceholder);
    note_->setToolTip(NotesBar::noteHelp);
    note_->setAccessibleName(NotesBar::notePlaceholder);
    note_->setFont(kit::font(13));
    note_->setFrameShape(QFrame::NoFrame);
    note_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    note_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the note instead of typing a tab character, and leaving it saves the text through
    // the focus-out branch of eventFilter().
    note_->setTabChangesFocus(true);
    // This margin is counted above and below the text in applyNoteHeight(); change the two
    // together.
    note_->document()->setDocumentMargin(2);
    note_->installEventFilter(this);
    fullColumn->addWidget(note_);
    column->addWidget(full_);

    undo_ = new QWidget(this);
    auto* undoRow = new QHBoxLayout(undo_);
    undoRow->setContentsMargins(0, 0, 0, 0);
    undoRow->setSpacing(6);
    undoText_ = kit::plainLabel(QString(), kit::font(11), Palette::inkMuted, undo_);
    undoRow->addWidget(undoText_);
    auto* undoButton = new QToolButton(undo_);
    undoButton->setObjectName(QStringLiteral("undoNotes"));
    undoButton->setText(NotesBar::undoTitle);
    undoButton->setFont(kit::font(11));
    undoButton->setAutoRaise(true);
    undoButton->setCursor(Qt::PointingHandCursor);
    undoButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; text-decoration: underline; }"));
    kit::tint(undoButton, Palette::accent, QPalette::ButtonText);
    undoButton_ = undoButton;
    undoRow->addWidget(undoButton);
    undoRow->addStretch(1);
    column->addWidget(undo_);
    undo_->hide();

    connect(addButton_, &QAbstractButton::clicked, this, [this] { openAdding(NotesBar::Kind::who); });
    // textEdited comes from the user's typing and not from clear() or setText(), so the bar's own
    // writes to the field do not return to state_.type().
    connect(addField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.type(text);
        applyEarlier();
        askSuggestions();
    });
    connect(note_, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also fires for setPlainText(). Without this check, text that syncNote() puts
        // in would be handled as if it had been typed.
        if (syncingNote_) return;
        state_.note = note_->toPlainText();
        applyNoteHeight();
    });
    connect(undoButton_, &QAbstractButton::clicked, this, [this] { NotesCalls::undoEdit(model_); });
    // The edit count is part of the load key, so a change of edits makes reload() read the rows
    // again once the count has moved. The other fields concern the undo line.
    connect(&model_.notes, &NotesState::changed, this, [this](NotesField field) {
        if (field == NotesField::edits) reload();
        else refreshUndo();
    });
    apply();
    refreshUndo();
}

ClipNotesBar::~ClipNotesBar() {
    // The fields go after this body: they tell nothing more to a bar half gone.
    note_->removeEventFilter(this);
    addField_->removeEventFilter(this);
    // The last chance to save: state_ and clip_ are still whole in this body. The call goes
    // through model_, a reference, so the model must outlive the bar.
    saveNoteNow();
}

QList<TagChip*> ClipNotesBar::chips() const { return chips_; }

// The title in front of the pills is a label, so the search for buttons passes over it. Pills
// already replaced are not found either, since applyEarlier() takes their parent away at once.
QList<QAbstractButton*> ClipNotesBar::earlierPills() const {
    return earlier_->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
}

// Compares the finds by id. A new id settles the old note, fills the fields and the dates and
// redraws; the same id just replaces clip_ and lets reload() decide, so a refresh of the same find
// does not disturb what is being typed. The old note is settled before syncNote(), which copies
// state_.note into the field.
void ClipNotesBar::setClip(const std::optional<Clip>& clip) {
    const QString before = clip_ ? clip_->id() : QString();
    const QString after = clip ? clip->id() : QString();
    if (clip_ && before != after) {
        // An edit left in the note belongs to the find it was typed on.
        if (std::optional<QString> unsaved = state_.changeFind())
            if (std::optional<Clip> previous = model_.clipWithKey(before))
                NotesCalls::saveNote(model_, *unsaved, *previous);
    }
    clip_ = clip;
    if (before != after) {
        // A focused field too: one find's text never stands on the next.
        syncNote();
        filmed_->setDate(clip ? clip->filmed : 0);
        compactFilmed_->setDate(clip ? clip->filmed : 0);
        apply();
    }
    // Runs for the same id too, because the video or track in the clip may have changed and both
    // are part of the load key.
    reload();
}

// The key joins the video, the track and the edit count, and an unchanged key returns early, so
// calling this often costs little. It is stored before the load starts, which also stops a second
// call from starting the same load while the first is under way.
void ClipNotesBar::reload() {
    if (!clip_) {
        // With the key cleared, showing the same find again starts a fresh load instead of
        // matching the old key.
        loadKey_.clear();
        load_.cancel();
        return;
    }
    const QString key = NotesBar::loadKey(clip_->videoID, clip_->trackID, model_.notes.edits());
    if (key == loadKey_) return;
    loadKey_ = key;
    // Only the load asked last is taken: an earlier one of the same key may
    // have read the rows before they changed.
    load_.cancel();
    const QPointer<ClipNotesBar> self(this);
    load_ = NotesCalls::load(this, model_, *clip_, [self](NotesCalls::Loaded loaded) {
        if (!self) return;
        // Read before loaded() takes in the rows. The first load fills the note even while it has
        // the focus; later ones go through apply(), which leaves a focused note alone.
        const bool first = !self->state_.loadedOnce;
        self->state_.loaded(std::move(loaded.tags), loaded.note);
        if (first) self->syncNote();
        self->apply();
    });
}

// The state opens first, then apply() makes the capsule visible, and only then is the focus set,
// since a hidden field cannot take it at once.
void ClipNotesBar::openAdding(NotesBar::Kind kind) {
    state_.open(kind);
    addField_->clear();
    apply();
    addField_->setFocus();
    askSuggestions();
}

// Takes a ticket with each ask and hands it back with the values. The line is redrawn only if
// state_.answer() accepts the ticket, so a late reply to earlier typing can be turned down. With
// no kind open, the ticket is answered with an empty list straight away.
void ClipNotesBar::askSuggestions() {
    const qint64 ticket = state_.ask();
    if (!state_.adding) {
        state_.answer(ticket, {});
        applyEarlier();
        return;
    }
    const QPointer<ClipNotesBar> self(this);
    NotesCalls::suggest(this, model_, *state_.adding, state_.typed, [self, ticket](QStringList values) {
        if (self && self->state_.answer(ticket, values)) self->applyEarlier();
    });
}

void ClipNotesBar::commit() {
    if (!state_.adding || !clip_) return;
    // Copied before state_.commit(), which may change or close the kind being added, while
    // addTag() still needs it.
    const NotesBar::Kind kind = *state_.adding;
    const QString value = state_.commit();
    addField_->clear();
    // After a real value the field gets the focus and new suggestions, ready for another tag. An
    // empty value adds nothing and only redraws.
    if (!value.isEmpty()) {
        NotesCalls::addTag(model_, kind, value, *clip_);
        apply();
        addField_->setFocus();
        askSuggestions();
        return;
    }
    apply();
}

// Return, leaving the note, hiding the bar and the destructor all come through here.
// state_.saveNote() returns text only when there is something to save, so calls that follow one
// another do no harm.
void ClipNotesBar::saveNoteNow() {
    if (!clip_) return;
    if (std::optional<QString> text = state_.saveNote()) NotesCalls::saveNote(model_, *text, *clip_);
}

// A focused note is not rewritten, which would move the cursor under the user's hands. The height
// comes last because it is counted from the text then in the field.
void ClipNotesBar::apply() {
    const bool compact = state_.compact();
    compact_->setVisible(compact);
    full_->setVisible(!compact);
    if (!state_.noteFocused) syncNote();
    applyChips();
    applyEarlier();
    applyNoteHeight();
}

void ClipNotesBar::syncNote() {
    // setPlainText() resets the cursor and the field's undo history, so equal text is left as it
    // stands.
    if (note_->toPlainText() == state_.note) return;
    syncingNote_ = true;
    note_->setPlainText(state_.note);
    note_->moveCursor(QTextCursor::End);
    syncingNote_ = false;
}

void ClipNotesBar::applyChips() {
    QList<NotesBar::Tag> shown;
    for (TagChip* chip : std::as_const(chips_)) shown.append(chip->tag());
    const QList<NotesBar::Tag> wanted(state_.tags.cbegin(), state_.tags.cend());
    // The chips are rebuilt only when the list differs, so an ordinary redraw keeps the focus and
    // the hover on the chip that has them.
    if (shown != wanted) {
        // Deleted later because a removal can start in a chip's own signal, and that chip must
        // live until its handler returns.
        for (TagChip* chip : std::as_const(chips_)) chip->deleteLater();
        chips_.clear();
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            auto* chip = new TagChip(wanted[i], chipsRow_->parentWidget());
            // Counted from the date chip at index 0: three tags go to 1, 2 and 3, ahead of any old
            // chips still waiting to be deleted.
            chipsRow_->insertWidget(int(1 + i), chip);
            const NotesBar::Tag tag = wanted[i];
            connect(chip, &TagChip::clicked, this, [this, tag] { model_.showClipsWithTag(tag.value); });
            // The tag is captured by value and does not depend on the chip, while clip_ is read at
            // the click, so the tag comes off the find shown then.
            connect(chip, &TagChip::removeAsked, this, [this, tag] {
                if (clip_) NotesCalls::removeTag(model_, tag.kind, tag.value, *clip_);
            });
            chips_.append(chip);
        }
    }
    const bool adding = state_.adding.has_value();
    addMenu_->setVisible(!adding);
    addCapsule_->setVisible(adding);
    if (adding) {
        const Shade ink = kindShade(*state_.adding);
        static_cast<AddCapsule*>(addCapsule_)->ink = ink;
        kindMenu_->setText(NotesBar::kindTitle(*state_.adding));
        kit::tint(kindMenu_, ink, QPalette::ButtonText);
        addField_->setPlaceholderText(NotesBar::placeholder(*state_.adding));
        // Written only when it differs, since setText() would send the cursor to the end during
        // typing.
        if (addField_->text() != state_.typed) addField_->setText(state_.typed);
        addCapsule_->update();
    }
    // One row high, however the pane is split; wider rows scroll sideways.
    chipsScroll_->setFixedHeight(chipsScroll_->widget()->sizeHint().height());
    // The field being typed in stays in view at the end of a long row.
    if (adding) {
        // The holder takes its new size first; otherwise the scroll below would aim at the
        // capsule's old place.
        chipsScroll_->widget()->adjustSize();
        chipsScroll_->ensureWidgetVisible(addCapsule_, 0, 0);
    }
}

void ClipNotesBar::applyEarlier() {
    // Off the line at once (a pill may be running its own click): only the
    // pills of this list are the line's children.
    for (QWidget* child : earlier_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    while (QLayoutItem* item = earlierRow_->takeAt(0)) delete item;
    const QStringList values = state_.earlierLine();
    earlier_->setVisible(!values.isEmpty() && !state_.compact());
    if (values.isEmpty()) return;
    earlierRow_->addWidget(kit::plainLabel(NotesBar::earlierTitle, kit::font(11), Palette::inkFaint, earlier_));
    for (qsizetype i = 0; i < values.size(); ++i) {
        // When state_.picked matches no index, no pill is bold. A click picks the pill's index and
        // then commits, the same path as Return in the field.
        auto* pill = new EarlierPill(values[i], i == state_.picked, earlier_);
        connect(pill, &QAbstractButton::clicked, this, [this, i] {
            state_.pick(i);
            commit();
        });
        earlierRow_->addWidget(pill);
    }
    earlierRow_->addStretch(1);
}

// One line high without the focus. With it, wrapped lines count and an empty paragraph counts as
// one: paragraphs of 1, 3 and 1 lines make 5, held to noteMostLines. At a line spacing of 16, five
// lines give 5 * 16 + 4 + 6 = 90 pixels.
void ClipNotesBar::applyNoteHeight() {
    int lines = 1;
    if (state_.noteFocused) {
        int visual = 0;
        for (QTextBlock block = note_->document()->begin(); block.isValid(); block = block.next())
            visual += block.layout() ? std::max(1, block.layout()->lineCount()) : 1;
        lines = std::clamp(visual, 1, NotesBar::noteMostLines);
    }
    const int height = lines * note_->fontMetrics().lineSpacing() + 2 * 2 + 6;
    if (note_->height() != height) note_->setFixedHeight(height);
}

void ClipNotesBar::refreshUndo() {
    const std::optional<NotesState::Entry> entry = model_.notes.undo();
    // The old timer goes first on every path, or the one for an earlier entry could hide the line
    // of a newer one.
    if (undoTimer_) undoTimer_->cancel();
    undoTimer_.reset();
    if (!entry) {
        undo_->hide();
        return;
    }
    const std::shared_ptr<Index> index = model_.index();
    // Without an index there is no clock to ask, so the entry counts as just made.
    const double now = index ? index->now() : entry->at;
    if (!NotesBar::undoLineShows(entry->at, now)) {
        undo_->hide();
        return;
    }
    undoText_->setText(entry->text);
    undo_->show();
    // Hidden once its time is up, drawn or not.
    const double left = NotesBar::undoLineSeconds - std::max(0.0, now - entry->at);
    Scheduler* scheduler = &model_.scheduler();
    const QPointer<ClipNotesBar> self(this);
    undoTimer_ = spawnMain(this, [scheduler, left, self](TaskGuard guard) {
        return UndoSteps::hideAfter(std::move(guard), scheduler, left, self, [self] {
            if (self) self->undo_->hide();
        });
    });
}

// Sees the events of both fields before they do. Returning true keeps a key from the field and
// from the widgets around it; what is not handled here goes on as usual.
bool ClipNotesBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == addField_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: commit(); return true;
        case Qt::Key_Escape:
            state_.close();
            addField_->clear();
            apply();
            return true;
        case Qt::Key_Down:
            state_.moveDown();
            applyEarlier();
            return true;
        case Qt::Key_Up:
            state_.moveUp();
            applyEarlier();
            return true;
        default: break;
        }
    }
    if (watched == note_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // The line break is put in by hand because Return is swallowed in both cases;
                // without Shift it saves the note and leaves the text as it is.
                if (key->modifiers() & Qt::ShiftModifier) note_->insertPlainText(QStringLiteral("\n"));
                else saveNoteNow();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            // Set before apply(), which reads it to leave the text alone and to let the field grow
            // to its lines.
            state_.noteFocused = true;
            apply();
        } else if (event->type() == QEvent::FocusOut) {
            state_.noteFocused = false;
            saveNoteNow();
            apply();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ClipNotesBar::hideEvent(QHideEvent* event) {
    // A screen change or the window closing: focus-out is not sure to come.
    saveNoteNow();
    QWidget::hideEvent(event);
}

}  // namespace sonark
