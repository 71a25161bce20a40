/*
 * Turns one release suggestion into an interactive card that is part painted, part real controls.
 * Data flows one way: rebuildText derives text_ from the suggestion, the model, the mode and what
 * the user typed or ticked, then applyControls sets the controls from text_ and places them.
 * Painting, height and control positions share the geometry of layoutOf, so a change of spacing
 * there moves all three together. The card does not switch its own mode: it calls askMode and
 * waits for the owner to answer with setMode. A decision goes to the model, and if the model takes
 * it, deciding_ locks the buttons until planPublished.
 */
#include "screens/releases/SuggestionCard.h"

#include "model/AppModel.h"
#include "releases/ParseReleaseDate.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Menus.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/logic/Texts.h"
#include "screens/releases/ReleasesPaint.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace sonark {

namespace suggestion_card {

// Pixel sizes shared by layoutOf, trackColumns and placeControls. The line heights add up there,
// so a larger font needs a larger constant here or its text is cut.
constexpr int pad = 16;
constexpr int rowHeight = 30;
constexpr int trackLine = 18;
constexpr int aliasLine = 15;
constexpr int noteLine = 16;
constexpr int numberWidth = 26;
constexpr int durationWidth = 44;
constexpr int tickWidth = 18;
constexpr int gap = 10;

// These fonts serve both measuring and painting. A paint call with a different font would no
// longer fit the widths computed from these.
QFont titleFont() { return kit::displayFont(20); }
QFont trackTitleFont() { return kit::font(13); }
QFont smallFont() { return kit::font(12); }
QFont numberFont() { return releases_paint::mono(11, QFont::DemiBold); }
QFont fileFont() { return releases_paint::mono(11); }
QFont reasonsFont() { return releases_paint::monoAt(11.5, QFont::DemiBold); }
QFont eyebrowFont() { return releases_paint::mono(11, QFont::Bold, 1.6); }

// The title on at most two lines at `width`, from its width on one line.
int titleHeight(int advance, int width) {
    const int oneLine = QFontMetrics(titleFont()).lineSpacing();
    // Two lines are the limit however long the title is. paintEvent works out from this height
    // whether to break the title.
    return advance <= width ? oneLine : oneLine * 2;
}

// The columns of one track line.
struct TrackColumns {
    QRect tick, number, title, also, artist, file, duration;
};

// Computes columns from the left, with the duration pinned to the right edge. For a line at left
// 16 and 668 wide, not splitting: the number starts at 16, the title at 52, the duration at 640.
// That leaves 640 - 10 - 52 = 578 to share, so the title gets at most 578 * 55 / 100 = 317.
// Splitting moves everything but the duration 28 to the right.
TrackColumns trackColumns(const QRect& line, const SuggestionCardText::TrackLine& track, bool splitting) {
    TrackColumns c;
    int x = line.left();
    const int top = line.top();
    if (splitting) {
        c.tick = QRect(x, top, tickWidth, trackLine);
        x += tickWidth + gap;
    }
    c.number = QRect(x, top, numberWidth, trackLine);
    x += numberWidth + gap;
    // QRect::right() is left + width - 1, so one is added to get the true edge.
    const int right = line.right() + 1;
    c.duration = QRect(right - durationWidth, top, durationWidth, trackLine);
    const int rest = std::max(c.duration.left() - gap - x, 0);
    const QFontMetrics titleMetrics(trackTitleFont());
    const QFontMetrics small(smallFont());
    int titleWidth = titleMetrics.horizontalAdvance(track.title);
    // The alias is drawn under the title in the same column, so the wider of the two sets the
    // width.
    if (track.alsoFiled) titleWidth = std::max(titleWidth, small.horizontalAdvance(*track.alsoFiled));
    titleWidth = std::min(titleWidth + 2, rest * 55 / 100);
    c.title = QRect(x, top, titleWidth, trackLine);
    if (track.alsoFiled) c.also = QRect(x, top + trackLine + 1, titleWidth, aliasLine);
    x += titleWidth + gap;
    if (track.artist) {
        // The artist gets at most half of what the title left over, so a long artist cannot push
        // out the file name.
        const int w = std::min(small.horizontalAdvance(*track.artist) + 2, std::max(c.duration.left() - gap - x, 0) / 2);
        c.artist = QRect(x, top, w, trackLine);
        x += w + gap;
    }
    // The file name takes the remainder, down to zero width on a narrow card rather than a
    // negative one.
    c.file = QRect(x, top, std::max(c.duration.left() - gap - x, 0), trackLine);
    return c;
}

// A control's width: its fixed one, else what it asks for.
QSize sizeOf(const QWidget* w) {
    const QSize hint = w->sizeHint();
    // Equal minimum and maximum widths mean setFixedWidth was used, as placeControls does for the
    // catalog number and date fields. The size hint does not reflect that, so it is checked first.
    return {w->minimumWidth() == w->maximumWidth() ? w->minimumWidth() : hint.width(), hint.height()};
}

// Lays out a row of controls from the left (and `right` from the right) in `row`.
void placeRow(const QRect& row, const QList<QWidget*>& left, const QList<QWidget*>& right) {
    int x = row.left();
    for (QWidget* w : left) {
        // isHidden() tells whether the control itself is hidden, not whether its parents are on
        // screen, so a row can be placed before the card is shown. A hidden control takes no room
        // and the next one closes up.
        if (!w || w->isHidden()) continue;
        const QSize s = sizeOf(w);
        w->setGeometry(x, row.top() + (row.height() - s.height()) / 2, s.width(), s.height());
        x += s.width() + 8;
    }
    int end = row.right() + 1;
    // Walked backwards so that the last control in the list ends at the right edge. With the edge
    // at 684 and a last control 100 wide, that one starts at 584 and the one before it ends at
    // 576.
    for (auto it = right.rbegin(); it != right.rend(); ++it) {
        QWidget* w = *it;
        if (!w || w->isHidden()) continue;
        const QSize s = sizeOf(w);
        end -= s.width();
        w->setGeometry(end, row.top() + (row.height() - s.height()) / 2, s.width(), s.height());
        end -= 8;
    }
}

kit::KitButton* button(const QString& title, kit::ButtonStyle style, QWidget* parent) {
    auto* b = new kit::KitButton(title, style, parent);
    // Inside a dialog Qt would otherwise make the button auto-default, and Return could click it.
    b->setAutoDefault(false);
    // Tab reaches the buttons; a click leaves the keys with the sheet.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLineEdit* field(const QString& placeholder, const QString& text, QWidget* parent) {
    auto* f = new QLineEdit(text, parent);
    f->setPlaceholderText(placeholder);
    // The placeholder disappears once there is text, so the accessible name keeps the field
    // identified.
    f->setAccessibleName(placeholder);
    return f;
}

// The card as one element to assistive tools, with its two decisions.
class CardAccessible final : public QAccessibleWidget {
public:
    explicit CardAccessible(SuggestionCard* card) : QAccessibleWidget(card, QAccessible::Grouping) {}
    // The cast holds because cardAccessibleFactory makes this interface just for objects matched
    // by the card's class name.
    SuggestionCard* card() const { return static_cast<SuggestionCard*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return card()->text().accessible;
        return QAccessibleWidget::text(t);
    }
    // doAction compares against these exact strings, so the two must change together.
    QStringList actionNames() const override { return {QStringLiteral("Accept"), QStringLiteral("Not a release")}; }
    // Goes through the same methods as the buttons, so an action that arrives while a decision is
    // pending is dropped by their guard.
    void doAction(const QString& name) override {
        if (name == QLatin1String("Accept")) card()->accept();
        else if (name == QLatin1String("Not a release")) card()->dismiss();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Qt passes the class name as the key, namespace included, so renaming or moving the class means
// changing this string. Returning null leaves the object to other factories.
QAccessibleInterface* cardAccessibleFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("sonark::SuggestionCard") && object && object->isWidgetType())
        return new CardAccessible(static_cast<SuggestionCard*>(object));
    return nullptr;
}

}  // namespace suggestion_card

// The initialiser of a local static runs once, so each card can call this and the factory is still
// installed a single time.
void installSuggestionCardAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(suggestion_card::cardAccessibleFactory);
        return true;
    }();
    (void)installed;
}

// The model is held twice: model_ for reading, and held_, a QPointer that turns null when the
// model is destroyed, for the decisions. Rebuilding the text goes through model_ unchecked, so the
// model must be alive whenever that happens.
SuggestionCard::SuggestionCard(AppModel& model, const ReleaseSuggestion& suggestion, QWidget* parent)
    : QWidget(parent), model_(model), held_(&model), suggestion_(suggestion) {
    using namespace suggestion_card;
    installSuggestionCardAccessibility();
    setObjectName(QStringLiteral("suggestion:") + suggestion.id);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // Made without a title; applyControls fills it in from text_.
    accept_ = button(QString(), kit::PrimaryButtonStyle{}, this);
    splitButton_ = button(QStringLiteral("Split…"), kit::SecondaryButtonStyle{}, this);
    splitButton_->setToolTip(kit::tooltip(SuggestionCardText::splitHelp()));
    merge_ = new QToolButton(this);
    merge_->setText(kit::menuText(QStringLiteral("Merge into…")));
    merge_->setToolTip(kit::tooltip(SuggestionCardText::mergeHelp()));
    merge_->setAutoRaise(true);
    merge_->setPopupMode(QToolButton::InstantPopup);
    merge_->setFocusPolicy(Qt::TabFocus);
    auto* menu = new QMenu(merge_);
    menu->setObjectName(QStringLiteral("mergeMenu"));
    merge_->setMenu(menu);
    // Filled as it opens: the releases of that moment.
    kit::fillOnShow(menu, [this](QMenu* m) {
        for (const SuggestionCardText::MergeItem& item : SuggestionCardText::mergeItems(model_.releases())) {
            QAction* action = kit::addPlainAction(m, item.title);
            // Copied because item ends with the loop, while the action fires later.
            const QString id = item.releaseID;
            connect(action, &QAction::triggered, this, [this, id] { merge(id); });
        }
    });
    rename_ = button(QStringLiteral("Rename"), kit::SecondaryButtonStyle{}, this);
    dismiss_ = button(QStringLiteral("Not a Release"), kit::SecondaryButtonStyle{Palette::bad}, this);
    dismiss_->setToolTip(kit::tooltip(SuggestionCardText::dismissHelp()));

    connect(accept_, &QPushButton::clicked, this, [this] { accept(); });
    connect(dismiss_, &QPushButton::clicked, this, [this] { dismiss(); });
    connect(splitButton_, &QPushButton::clicked, this, [this] {
        // Each split begins with nothing ticked. The set is cleared before asking, since the owner
        // may call setMode at once and makeTicks then reads it.
        ticked_.clear();
        if (askMode) askMode(Mode::splitting);
    });
    connect(rename_, &QPushButton::clicked, this, [this] {
        // The typed values are reset to the suggestion's own, then old fields are dropped:
        // makeFields does nothing while fields exist, so without the drop they would keep their
        // earlier text.
        const auto fields = SuggestionCardText::renameFields(suggestion_);
        typedName_ = fields.name;
        typedCatNo_ = fields.catNo;
        typedDate_ = fields.date;
        dropFields();
        if (askMode) askMode(Mode::editing);
    });
    // Must come last and in this order. applyControls reads text_ and uses all five normal-mode
    // buttons, whose pointers have no initial value until they are made above.
    rebuildText();
    applyControls();
}

// Tick boxes match the track lines one to one, so they are dropped and made anew for the new
// tracks. ticked_ is kept, and makeTicks checks the boxes from it. Rename fields stay, with what
// the user has typed.
void SuggestionCard::setSuggestion(const ReleaseSuggestion& suggestion) {
    if (suggestion == suggestion_) return;
    suggestion_ = suggestion;
    dropTicks();
    rebuildText();
    applyControls();
}

// Controls of the mode being left go first, then the text is rebuilt for the new mode, and
// applyControls makes the controls it needs. The order matters because makeTicks reads its lines
// from text_.
void SuggestionCard::setMode(Mode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    if (mode_ != Mode::editing) dropFields();
    if (mode_ != Mode::splitting) dropTicks();
    rebuildText();
    applyControls();
}

void SuggestionCard::setChosen(bool chosen) {
    if (chosen == chosen_) return;
    chosen_ = chosen;
    update();
}

// Releases the lock that decided() set; with no decision pending there is nothing to refresh.
void SuggestionCard::planPublished() {
    if (!deciding_) return;
    deciding_ = false;
    applyControls();
}

void SuggestionCard::inputsChanged() {
    const SuggestionCardText before = text_;
    rebuildText();
    // rebuildText has already asked for a repaint, so when the text comes out equal the controls
    // can be left alone.
    if (!(text_ == before)) applyControls();
}

// Every input of the text passes through here, so call it after changing the suggestion, mode_,
// ticked_ or typedName_. It does not touch the controls; callers follow up with applyControls
// where those depend on the change.
void SuggestionCard::rebuildText() {
    SuggestionCardText::Inputs inputs{&model_.trackIndex, &model_.releaseState.tags, &model_.releasePlan().aliases,
                                      &model_.releases()};
    const QString titleBefore = text_.title;
    text_ = SuggestionCardText::of(suggestion_, inputs, mode_, ticked_, typedName_);
    // Measures again just when the title changes, as resizes and paints reuse the width. Zero
    // marks a title not measured yet; an empty title also gives zero and is simply measured again.
    if (text_.title != titleBefore || titleAdvance_ == 0) titleAdvance_ = titleAdvance(text_.title);
    setAccessibleName(text_.accessible);
    // Reasons, notes, aliases and the mode alter the height, so the parent layout must ask for it
    // again.
    updateGeometry();
    update();
}

// Brings all controls in line with mode_, deciding_ and text_. It can run repeatedly: makeFields
// and makeTicks return early if their controls exist. Placement comes last, because placeRow skips
// hidden controls and measures the new titles.
void SuggestionCard::applyControls() {
    using namespace suggestion_card;
    const bool normal = mode_ == Mode::normal;
    accept_->setTitle(text_.acceptTitle);
    accept_->setToolTip(kit::tooltip(text_.acceptHelp));
    for (QWidget* w : {static_cast<QWidget*>(accept_), static_cast<QWidget*>(splitButton_), static_cast<QWidget*>(merge_),
                       static_cast<QWidget*>(dismiss_)})
        w->setVisible(normal);
    rename_->setVisible(normal && text_.renameShown);
    accept_->setEnabled(!deciding_);
    dismiss_->setEnabled(!deciding_);
    splitButton_->setEnabled(!deciding_ && text_.splitEnabled);
    merge_->setEnabled(!deciding_ && text_.mergeEnabled);
    rename_->setEnabled(!deciding_);

    if (mode_ == Mode::editing) makeFields();
    if (mode_ == Mode::splitting) makeTicks();
    if (acceptTyped_) acceptTyped_->setEnabled(!deciding_ && text_.acceptWithNameEnabled);
    // The split label and its three buttons are made and dropped together, so this one pointer
    // answers for all of them.
    if (splitLine_) {
        splitLine_->setText(text_.splitLine);
        ownRelease_->setEnabled(!deciding_ && text_.splitButtonsEnabled);
        rest_->setEnabled(!deciding_ && text_.splitButtonsEnabled);
        rest_->setTitle(text_.splitRestTitle);
    }
    placeControls();
}

void SuggestionCard::makeFields() {
    using namespace suggestion_card;
    // The five editing controls live and die together, so the name field stands for them all.
    // Returning here also keeps the cursor and selection when applyControls runs during typing.
    if (nameField_) return;
    nameField_ = field(QStringLiteral("Name"), typedName_, this);
    nameField_->setFont(kit::font(14, QFont::DemiBold));
    catNoField_ = field(QStringLiteral("Catalog number"), typedCatNo_, this);
    dateField_ = field(QStringLiteral("Date (4 Feb 2026)"), typedDate_, this);
    cancelEdit_ = button(QStringLiteral("Cancel"), kit::SecondaryButtonStyle{}, this);
    acceptTyped_ = button(QStringLiteral("Accept with This Name"), kit::PrimaryButtonStyle{}, this);
    nameField_->installEventFilter(this);
    // Only the name feeds into the text, so it alone triggers a rebuild. The text is already in
    // the field before this connection, so filling it does not fire the handler.
    connect(nameField_, &QLineEdit::textChanged, this, [this](const QString& t) {
        typedName_ = t;
        rebuildText();
        acceptTyped_->setEnabled(!deciding_ && text_.acceptWithNameEnabled);
    });
    // The catalog number and date are just stored, to be read when acceptTyped runs.
    connect(catNoField_, &QLineEdit::textChanged, this, [this](const QString& t) { typedCatNo_ = t; });
    connect(dateField_, &QLineEdit::textChanged, this, [this](const QString& t) { typedDate_ = t; });
    connect(cancelEdit_, &QPushButton::clicked, this, [this] {
        if (askMode) askMode(Mode::normal);
    });
    connect(acceptTyped_, &QPushButton::clicked, this, [this] { acceptTyped(); });
    // Children added to a visible parent stay hidden until shown, and placeRow would skip them.
    for (QWidget* w : {static_cast<QWidget*>(nameField_), static_cast<QWidget*>(catNoField_),
                       static_cast<QWidget*>(dateField_), static_cast<QWidget*>(cancelEdit_),
                       static_cast<QWidget*>(acceptTyped_)})
        w->show();
    nameField_->setFocus(Qt::OtherFocusReason);
    // With the whole name selected, the first key typed replaces it.
    nameField_->selectAll();
}

// May run inside a click of one of these very buttons, as when Cancel asks for normal mode and the
// owner answers at once. Hence deleteLater instead of delete, hide() so they vanish now, and null
// pointers so that makeFields can start afresh.
void SuggestionCard::dropFields() {
    for (QWidget* w : {static_cast<QWidget*>(nameField_), static_cast<QWidget*>(catNoField_),
                       static_cast<QWidget*>(dateField_), static_cast<QWidget*>(cancelEdit_),
                       static_cast<QWidget*>(acceptTyped_)}) {
        if (!w) continue;
        w->hide();
        w->deleteLater();
    }
    nameField_ = catNoField_ = dateField_ = nullptr;
    cancelEdit_ = acceptTyped_ = nullptr;
}

// Makes one box per track line in the order of text_.tracks; placeControls pairs them by index.
void SuggestionCard::makeTicks() {
    using namespace suggestion_card;
    if (splitLine_) return;
    for (const SuggestionCardText::TrackLine& line : text_.tracks) {
        auto* tick = new QCheckBox(this);
        tick->setObjectName(QStringLiteral("tick:") + line.id);
        tick->setAccessibleName(line.tickLabel);
        // Set before the connection below, so restoring a tick does not run the toggle handler.
        tick->setChecked(ticked_.contains(line.id));
        tick->setFocusPolicy(Qt::TabFocus);
        // Copied because toggling rebuilds text_, which replaces the list that line refers to.
        const QString id = line.id;
        connect(tick, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on) ticked_.insert(id);
            else ticked_.remove(id);
            // The split label, the title of the rest button and the enabled state all follow from
            // the ticked set. The boxes themselves survive, as makeTicks returns early.
            rebuildText();
            applyControls();
        });
        tick->show();
        ticks_ << tick;
    }
    splitLine_ = kit::plainLabel(text_.splitLine, kit::font(12), Palette::inkMuted, this);
    cancelSplit_ = button(QStringLiteral("Cancel"), kit::SecondaryButtonStyle{}, this);
    ownRelease_ = button(QStringLiteral("A Release of Their Own"), kit::SecondaryButtonStyle{}, this);
    rest_ = button(text_.splitRestTitle, kit::PrimaryButtonStyle{}, this);
    connect(cancelSplit_, &QPushButton::clicked, this, [this] {
        if (askMode) askMode(Mode::normal);
    });
    connect(ownRelease_, &QPushButton::clicked, this, [this] { split(true); });
    connect(rest_, &QPushButton::clicked, this, [this] { split(false); });
    for (QWidget* w : {static_cast<QWidget*>(splitLine_), static_cast<QWidget*>(cancelSplit_),
                       static_cast<QWidget*>(ownRelease_), static_cast<QWidget*>(rest_)})
        w->show();
}

// Removes the controls but not the choice: ticked_ stays, and pressing Split clears it. Deletion
// is deferred for the same reason as in dropFields.
void SuggestionCard::dropTicks() {
    for (QCheckBox* tick : ticks_) {
        tick->hide();
        tick->deleteLater();
    }
    ticks_.clear();
    for (QWidget* w : {static_cast<QWidget*>(splitLine_), static_cast<QWidget*>(cancelSplit_),
                       static_cast<QWidget*>(ownRelease_), static_cast<QWidget*>(rest_)}) {
        if (!w) continue;
        w->hide();
        w->deleteLater();
    }
    splitLine_ = nullptr;
    cancelSplit_ = ownRelease_ = rest_ = nullptr;
}

QList<QCheckBox*> SuggestionCard::ticks() const { return ticks_; }

// Finds a box by the object name makeTicks gave it; null for an unknown track or outside
// splitting.
QCheckBox* SuggestionCard::tickOf(const QString& trackID) const {
    for (QCheckBox* tick : ticks_)
        if (tick->objectName() == QStringLiteral("tick:") + trackID) return tick;
    return nullptr;
}

// MARK: decisions

void SuggestionCard::decided() {
    // The lock stays on until planPublished, so the same suggestion cannot be decided twice in
    // between.
    deciding_ = true;
    applyControls();
}

// Locks the card only if the model took the request; a refused one leaves the buttons usable.
void SuggestionCard::accept() {
    if (deciding_ || !held_) return;
    if (held_->acceptSuggestion(suggestion_)) decided();
}

void SuggestionCard::dismiss() {
    if (deciding_ || !held_) return;
    if (held_->dismissSuggestion(suggestion_)) decided();
}

void SuggestionCard::acceptTyped() {
    if (deciding_ || !held_) return;
    // An empty or unreadable date makes a release without one.
    const GivenDate date{parseReleaseDate(typedDate_)};
    // The model is asked before the mode changes, and the lock comes last. The card returns to
    // normal even if the model declined. Since decided() still uses the card after the callback,
    // askMode must not delete it outright.
    const bool asked = held_->acceptSuggestion(suggestion_, typedName_, typedCatNo_, date).has_value();
    if (askMode) askMode(Mode::normal);
    if (asked) decided();
}

void SuggestionCard::split(bool ownRelease) {
    // The buttons are normally disabled without a tick, but this method is public, so an empty set
    // is turned away here too.
    if (deciding_ || !held_ || ticked_.isEmpty()) return;
    const bool asked = held_->splitSuggestion(suggestion_, ticked_, ownRelease).has_value();
    if (askMode) askMode(Mode::normal);
    if (asked) decided();
}

// The id was stored when the menu opened; it is for the model to say whether the merge can be
// done.
void SuggestionCard::merge(const QString& releaseID) {
    if (deciding_ || !held_) return;
    if (held_->mergeSuggestion(suggestion_, releaseID)) decided();
}

// MARK: layout and painting

int SuggestionCard::titleAdvance(const QString& title) {
    return QFontMetrics(suggestion_card::titleFont()).horizontalAdvance(title);
}

// Uses the stored title width, so laying out again at another width does not measure the title.
SuggestionCard::Geometry SuggestionCard::parts(int width) const { return layoutOf(text_, titleAdvance_, width); }

// Runs down the card with y as the next free line. With two plain tracks, no reasons or notes and
// a one-line title of height L, y goes 16, 38, 56 + L after the subtitle, 102 + L after the tracks
// and 144 + L after the bottom row, for a height of 160 + L. Reasons add 22, each alias 16 and
// each note 20.
SuggestionCard::Geometry SuggestionCard::layoutOf(const SuggestionCardText& text, int titleAdvance, int width) {
    using namespace suggestion_card;
    const Mode mode = text.mode;
    Geometry g;
    // The floor of 40 keeps the rectangles at a positive width on a very narrow card.
    const int inner = std::max(width - 2 * pad, 40);
    int y = pad;
    g.eyebrow = QRect(pad, y, inner * 6 / 10, 16);
    // Takes what the eyebrow leaves, not 4/10 on its own, so rounding opens no gap: of 668, 400
    // and 268.
    g.folder = QRect(pad + inner * 6 / 10, y, inner - inner * 6 / 10, 16);
    y += 16 + 6;
    // Without reasons the rectangle stays null, which is what paintEvent tests.
    if (!text.reasons.isEmpty()) {
        g.reasons = QRect(pad, y, inner, 16);
        y += 16 + 6;
    }
    if (mode == Mode::editing) {
        g.fields = QRect(pad, y, inner, rowHeight + 8 + rowHeight);
        y += g.fields.height();
    } else {
        const int th = titleHeight(titleAdvance, inner);
        g.title = QRect(pad, y, inner, th);
        y += th + 2;
        g.subtitle = QRect(pad, y, inner, 16);
        y += 16;
    }
    y += 4;
    for (const SuggestionCardText::TrackLine& line : text.tracks) {
        y += 3;
        // 18 for a plain line, 18 + 1 + 15 = 34 with an alias; trackColumns puts the alias at the
        // same offset.
        const int h = trackLine + (line.alsoFiled ? 1 + aliasLine : 0);
        g.tracks << QRect(pad, y, inner, h);
        y += h;
    }
    y += 4;
    for (qsizetype i = 0; i < text.notes.size(); ++i) {
        y += 4;
        g.notes << QRect(pad, y, inner, noteLine);
        y += noteLine;
    }
    if (mode != Mode::editing) {
        y += 8;
        g.bottom = QRect(pad, y, inner, rowHeight);
        y += rowHeight;
    }
    g.height = y + pad;
    return g;
}

int SuggestionCard::heightForWidth(int width) const { return parts(width).height; }

QSize SuggestionCard::sizeHint() const {
    // The hinted height fits the current width; 700 stands in while the width is zero.
    const int w = width() > 0 ? width() : 700;
    return {w, heightForWidth(w)};
}

// The geometry follows text_.mode while the branches follow mode_, so the text must be rebuilt
// after a mode change before this runs.
void SuggestionCard::placeControls() {
    using namespace suggestion_card;
    const Geometry g = parts(width());
    if (mode_ == Mode::normal)
        placeRow(g.bottom, {accept_, splitButton_, merge_, rename_}, {dismiss_});
    if (mode_ == Mode::editing && nameField_) {
        nameField_->setGeometry(g.fields.left(), g.fields.top(), g.fields.width(), rowHeight);
        const QRect row(g.fields.left(), g.fields.top() + rowHeight + 8, g.fields.width(), rowHeight);
        catNoField_->setFixedWidth(150);
        dateField_->setFixedWidth(170);
        placeRow(row, {catNoField_, dateField_}, {cancelEdit_, acceptTyped_});
    }
    if (mode_ == Mode::splitting && splitLine_) {
        // Bounded by both lists, as the text can be rebuilt before the boxes are made anew.
        for (qsizetype i = 0; i < ticks_.size() && i < g.tracks.size(); ++i) {
            const QRect tick = trackColumns(g.tracks[i], text_.tracks[i], true).tick;
            const QSize s = ticks_[i]->sizeHint();
            // A box taller than the line is centred over it: 20 high in 18 starts one pixel above.
            ticks_[i]->setGeometry(tick.left(), tick.top() + (tick.height() - s.height()) / 2, s.width(), s.height());
        }
        splitLine_->adjustSize();
        placeRow(g.bottom, {splitLine_}, {cancelSplit_, ownRelease_, rest_});
    }
}

// No layout object manages the controls, so each resize has to place them again.
void SuggestionCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeControls();
}

void SuggestionCard::mousePressEvent(QMouseEvent* event) {
    // Presses that a button or field accepts do not arrive here, so using those controls does not
    // by itself choose the card.
    if (askChosen) askChosen();
    QWidget::mousePressEvent(event);
}

void SuggestionCard::changeEvent(QEvent* event) {
    // A change of look recolours the painted body at the next paint.
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void SuggestionCard::paintEvent(QPaintEvent*) {
    using namespace suggestion_card;
    QPainter p(this);
    releases_paint::surface(p, rect(), 16, kit::colour(Palette::card),
                            chosen_ ? kit::colour(Palette::accent) : kit::colour(Palette::hairline), chosen_ ? 1.5 : 1);
    // Same call as in placeControls, so the painted body leaves the room the controls occupy.
    const Geometry g = parts(width());

    p.setFont(eyebrowFont());
    p.setPen(kit::colour(text_.sure ? Palette::goodInk : Palette::warnInk));
    p.drawText(g.eyebrow, Qt::AlignLeft | Qt::AlignVCenter, releases_paint::elided(p, text_.eyebrow.toUpper(), g.eyebrow.width()));
    p.setFont(smallFont());
    p.setPen(kit::colour(Palette::inkFaint));
    p.drawText(g.folder, Qt::AlignRight | Qt::AlignVCenter, releases_paint::elided(p, text_.folderName, g.folder.width()));
    if (!g.reasons.isNull()) {
        p.setFont(reasonsFont());
        p.setPen(kit::colour(Palette::accent));
        p.drawText(g.reasons, Qt::AlignLeft | Qt::AlignVCenter, releases_paint::elided(p, text_.reasons, g.reasons.width()));
    }
    if (mode_ != Mode::editing) {
        p.setFont(titleFont());
        p.setPen(kit::colour(Palette::ink));
        const QFontMetrics fm = p.fontMetrics();
        // Mirrors titleHeight, which gives either one line spacing or two.
        if (g.title.height() <= fm.lineSpacing()) {
            p.drawText(g.title, Qt::AlignLeft | Qt::AlignTop, text_.title);
        } else {
            // Two lines at most: broken at the last space that fits, the rest
            // elided on the second.
            const QString& title = text_.title;
            qsizetype cut = title.size();
            // Steps back a word at a time. If "Long Night Sessions" is too wide at 19 characters,
            // cut moves to the space at 10, and "Long Night" is tried next. Searching from cut - 1
            // makes sure each pass moves on. Without a usable space it drops one character at a
            // time; a space at 0 is refused, as it would leave the first line empty.
            while (cut > 0 && fm.horizontalAdvance(title.left(cut)) > g.title.width()) {
                const qsizetype space = title.lastIndexOf(u' ', cut - 1);
                cut = space > 0 ? space : cut - 1;
            }
            // Where not even one character fits, one is drawn anyway so the first line is not
            // blank.
            if (cut <= 0) cut = 1;
            const int line = fm.lineSpacing();
            p.drawText(QRect(g.title.left(), g.title.top(), g.title.width(), line), Qt::AlignLeft | Qt::AlignTop,
                       title.left(cut));
            p.drawText(QRect(g.title.left(), g.title.top() + line, g.title.width(), line), Qt::AlignLeft | Qt::AlignTop,
                       fm.elidedText(title.mid(cut).trimmed(), Qt::ElideRight, g.title.width()));
        }
        p.setFont(smallFont());
        p.setPen(kit::colour(Palette::inkMuted));
        p.drawText(g.subtitle, Qt::AlignLeft | Qt::AlignVCenter, releases_paint::elided(p, text_.subtitle, g.subtitle.width()));
    }
    const bool splitting = mode_ == Mode::splitting;
    for (qsizetype i = 0; i < g.tracks.size() && i < text_.tracks.size(); ++i) {
        const SuggestionCardText::TrackLine& line = text_.tracks[i];
        // Must get the same splitting flag as in placeControls, or the text would run under the
        // tick boxes.
        const TrackColumns c = trackColumns(g.tracks[i], line, splitting);
        p.setFont(numberFont());
        p.setPen(kit::colour(Palette::inkFaint));
        p.drawText(c.number, Qt::AlignRight | Qt::AlignVCenter, line.number);
        p.setFont(trackTitleFont());
        p.setPen(kit::colour(Palette::ink));
        p.drawText(c.title, Qt::AlignLeft | Qt::AlignVCenter, releases_paint::elided(p, line.title, c.title.width()));
        p.setFont(smallFont());
        p.setPen(kit::colour(Palette::inkMuted));
        if (line.alsoFiled)
            p.drawText(c.also, Qt::AlignLeft | Qt::AlignVCenter, releases_paint::elided(p, *line.alsoFiled, c.also.width()));
        if (line.artist)
            p.drawText(c.artist, Qt::AlignLeft | Qt::AlignVCenter, releases_paint::elided(p, *line.artist, c.artist.width()));
        p.setFont(fileFont());
        p.setPen(kit::colour(Palette::inkFaint));
        // Elided in the middle, so both the start and the ending of the file name stay readable.
        p.drawText(c.file, Qt::AlignRight | Qt::AlignVCenter, releases_paint::elided(p, line.file, c.file.width(), Qt::ElideMiddle));
        p.setPen(kit::colour(Palette::inkMuted));
        p.drawText(c.duration, Qt::AlignRight | Qt::AlignVCenter, line.duration);
    }
    const QColor caution = kit::colour(Palette::warnInk);
    // Rendered once for all notes, at the screen's pixel ratio so that it stays sharp on dense
    // displays.
    const QPixmap warning = kit::symbols::pixmap(QStringLiteral("exclamationmark.triangle"), caution, 12, devicePixelRatioF());
    for (qsizetype i = 0; i < g.notes.size() && i < text_.notes.size(); ++i) {
        const QRect r = g.notes[i];
        p.drawPixmap(r.left(), r.top() + (r.height() - 12) / 2, warning);
        p.setFont(smallFont());
        p.setPen(caution);
        // The icon takes 12 of these 18 pixels and the rest is the gap before the text.
        const QRect textRect = r.adjusted(18, 0, 0, 0);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, releases_paint::elided(p, text_.notes[i], textRect.width()));
    }
}

bool SuggestionCard::eventFilter(QObject* watched, QEvent* event) {
    // Return in the name field accepts with what is typed, and ends there: the
    // sheet must not take the same key for the next card.
    if (watched == nameField_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // A held key sends repeats; they are swallowed too, but do not accept again.
            // acceptTyped may drop the name field, so nothing below uses it.
            if (!key->isAutoRepeat()) acceptTyped();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace sonark

