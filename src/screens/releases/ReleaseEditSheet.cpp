/*
 * Edits one release in a dialog: its name, catalogue number and date, its tracks, tracks to add,
 * and splitting, merging or dissolving it. The edited id, the open pane and the ticks live in the
 * model's edit state. Controls write there or call the model, and the binding answers a change
 * with refresh, which rebuilds form_ and the shown pane's values and pushes them into the widgets;
 * the handlers then act on those values. Tasks go through hold, which keeps their button off until
 * they end, except for the save made by Done. registerReleaseEditor ties the sheet's opening to
 * the edited id.
 */
#include "screens/releases/ReleaseEditSheet.h"

#include "model/AppModel.h"
#include "model/releases/EditorCalls.h"
#include "results/DisplayTexts.h"
#include "screens/commands/RootSheets.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Menus.h"
#include "screens/kit/Messages.h"
#include "screens/kit/NoticeBar.h"
#include "screens/kit/Theme.h"
#include "screens/kit/TickTable.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Texts.h"
#include "screens/releases/ReleasesPaint.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace sonark {

namespace release_edit_sheet {

// One segment of the pane switch: the chosen one filled with the brand colour.
class PaneSegment final : public QPushButton {
public:
    explicit PaneSegment(QWidget* parent) : QPushButton(parent) {
        setCheckable(true);
        // A push button in a dialog is auto-default unless told otherwise, and could then take
        // Return when it has the focus. Focus by Tab alone means a click leaves the cursor in the
        // text field.
        setAutoDefault(false);
        setFocusPolicy(Qt::TabFocus);
        setFont(kit::font(12, QFont::Medium));
    }
    // A button reads an ampersand as a shortcut mark, so the plain title goes through
    // kit::menuText first. refreshForm calls this on every keystroke in the fields, hence the
    // comparison before setting.
    void setPlainTitle(const QString& plain) {
        const QString shown = kit::menuText(plain);
        if (text() != shown) setText(shown);
    }
    // Measures with the same mnemonic flag that paintEvent draws with, so the two agree on the
    // text's width. Text 60 wide gives a segment of 88, with 14 on each side.
    QSize sizeHint() const override {
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
        return {text.width() + 28, 26};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a unit so that the outline, 1 wide and centred on the path, falls
        // inside the widget.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool chosen = isChecked();
        p.setPen(chosen ? QPen(Qt::NoPen) : QPen(kit::colour(Palette::hairline), 1));
        p.setBrush(chosen ? kit::colour(Palette::brand) : kit::colour(isDown() ? Palette::cardPressed : Palette::card));
        p.drawRoundedRect(area, 7, 7);
        // The ring is drawn over the fill and inside the outline, so keyboard focus shows on a
        // chosen segment too.
        if (hasFocus()) {
            p.setPen(QPen(kit::colour(Palette::accent, 0.6), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(area.adjusted(1, 1, -1, -1), 6, 6);
        }
        p.setPen(chosen ? kit::colour(plainWhite) : kit::colour(Palette::ink));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
};

// The editor list's rows: the ticked ones tinted in the brand colour, under
// the table's own cells.
class TintedRows final : public QStyledItemDelegate {
public:
    // Neither pointer is owned: the wrapped delegate and the model both have to live as long as
    // this object is used for painting.
    TintedRows(QAbstractItemDelegate* cells, kit::TickTableModel* model, QObject* parent)
        : QStyledItemDelegate(parent), cells_(cells), model_(model) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& rows = model_->rows();
        // An index beyond the model's rows gets no tint rather than an out-of-range read. The tint
        // is laid down first, since the cells are painted over it.
        if (index.row() < rows.size() && model_->ticked().contains(rows.at(index.row()).id))
            p->fillRect(option.rect, kit::colour(Palette::brand, 0.1));
        cells_->paint(p, option, index);
    }
    // Sizes come from the wrapped delegate, so the tint does not change the height of a row.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return cells_->sizeHint(option, index);
    }

private:
    QAbstractItemDelegate* cells_;
    kit::TickTableModel* model_;
};

// The rounded surface behind a list.
class ListSurface final : public QFrame {
public:
    explicit ListSurface(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        releases_paint::surface(p, rect(), 8, kit::colour(Palette::panel), kit::colour(Palette::hairline), 1);
    }
};

// The editor list's column widths; the title takes what is left.
constexpr int artistWidth = 140;
// Shared by two meanings: the version on the tracks pane and the track's present place on the add
// pane.
constexpr int thirdWidth = 150;
constexpr int fileWidth = 170;

// The order is title, artist, third, file. The rows built in refreshTracks and refreshAdd and the
// labels in columnHeader follow the same order, so a change here has to be made there too. File
// names are shortened in the middle, which keeps their beginning and their extension readable.
QList<kit::TickTableModel::Column> listColumns() {
    using Column = kit::TickTableModel::Column;
    return {
        Column{0, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight, kit::font(13, QFont::Medium), Palette::ink},
        Column{artistWidth, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight, kit::font(12), Palette::inkMuted},
        Column{thirdWidth, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight, kit::font(12), Palette::inkMuted},
        Column{fileWidth, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle, releases_paint::mono(11, QFont::Medium),
               Palette::inkFaint},
    };
}

// The column header above a list: the same widths as its cells.
QWidget* columnHeader(const QString& third, QLabel** thirdLabel, QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    // The list's outer margin, its frame and the tick column; each cell
    // draws its text 5 points in.
    row->setContentsMargins(20 + 1 + kit::TickTable::tickWidth, 0, 20 + 1, 0);
    row->setSpacing(0);
    const QFont font = releases_paint::mono(10, QFont::Bold, 1.2);
    auto label = [&](const QString& text, int width) {
        QLabel* l = kit::plainLabel(text, font, Palette::inkFaint, header);
        l->setIndent(5);
        // A width of 0 marks the title, which gets no fixed width and takes the stretch instead.
        if (width > 0) l->setFixedWidth(width);
        return l;
    };
    row->addWidget(label(QStringLiteral("TITLE"), 0), 1);
    row->addWidget(label(QStringLiteral("ARTIST"), artistWidth));
    QLabel* middle = label(third, thirdWidth);
    // The out parameter is optional: the tracks pane keeps the label, the add pane passes null.
    if (thirdLabel) *thirdLabel = middle;
    row->addWidget(middle);
    row->addWidget(label(QStringLiteral("FILE"), fileWidth));
    return header;
}

// Puts the table in a scroll area on a painted surface and returns the scroll area. Callers place
// its parentWidget(), which is the surface, in their own layout. `empty` may be null; otherwise it
// sits below the table in the same column, so it moves to the top once the table is hidden.
QScrollArea* listScroller(kit::TickTable* table, QLabel* empty, QWidget* parent) {
    auto* surface = new ListSurface(parent);
    auto* inside = new QVBoxLayout(surface);
    inside->setContentsMargins(1, 1, 1, 1);
    inside->setSpacing(0);
    auto* scroll = new QScrollArea(surface);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(table);
    if (empty) {
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 40, 0, 0);
        stack->addWidget(empty);
    }
    // Takes the spare height when the list is short, so the rows stay at the top.
    stack->addStretch(1);
    scroll->setWidget(column);
    inside->addWidget(scroll);
    return scroll;
}

// The menu starts out empty and belongs to the button. The caller fills it through
// kit::fillOnShow, so that its items match the releases at the time it is opened.
QToolButton* menuButton(const QString& title, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(kit::menuText(title));
    button->setToolTip(kit::tooltip(help));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setMenu(new QMenu(button));
    kit::hideMenuArrow(button);
    return button;
}

// Shift and the keypad flag are not counted, so Shift+Return and the keypad's Enter still act as a
// plain Return.
bool commandHeld(Qt::KeyboardModifiers mods) { return mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier); }

// Qt reports the main key as Key_Return and the one on the keypad as Key_Enter.
bool isReturn(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace release_edit_sheet


// As a Qt::Popup window it closes on a click outside. It only collects the name: Split and Return
// call the `split` callback, which does the work and decides when to close.
ReleaseSplitPopover::ReleaseSplitPopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("releaseSplitPopover"));
    kit::tint(this, Palette::card, QPalette::Window);
    setAutoFillBackground(true);
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    title_ = kit::plainLabel(QString(), kit::font(13, QFont::DemiBold), Palette::ink, this);
    column->addWidget(title_);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("splitName"));
    name_->setPlaceholderText(QStringLiteral("Name (Artist - Title)"));
    name_->setFixedWidth(300);
    column->addWidget(name_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel_ = new kit::KitButton(QStringLiteral("Cancel"), kit::SecondaryButtonStyle{}, this);
    split_ = new kit::KitButton(QStringLiteral("Split"), kit::PrimaryButtonStyle{}, this);
    for (kit::KitButton* b : {cancel_, split_}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    column->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &QWidget::close);
    connect(split_, &QPushButton::clicked, this, [this] {
        if (split) split();
    });
}

// A QFrame has no default button as a dialog has, so Return is handled here. The line edit passes
// Return and Escape on to its parent, so both keys work while the name is being typed.
void ReleaseSplitPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    if (release_edit_sheet::isReturn(event->key()) && !release_edit_sheet::commandHeld(event->modifiers())) {
        event->accept();
        // Repeats of a held key are swallowed without a call, so one long press asks for one
        // split.
        if (!event->isAutoRepeat() && split) split();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Builds both panes at once and leaves their contents to the refresh at the end, which needs every
// widget and the popover in place. releaseID_ stays the same for the sheet's whole life; a change
// of the edited id closes this sheet instead of loading the other release into it.
ReleaseEditSheet::ReleaseEditSheet(AppModel& model, QString releaseID, QWidget* parent)
    : kit::Sheet(parent), model_(model), releaseID_(std::move(releaseID)) {
    setObjectName(QStringLiteral("releaseEditSheet"));
    setWindowTitle(QStringLiteral("Edit release"));
    setFixedSize(fixedSize);
    kit::tint(this, Palette::canvas, QPalette::Window);
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Shares the layout with content_, and refresh swaps the two when the release no longer
    // exists.
    gone_ = kit::plainLabel(ReleaseEditorForm::goneText(), kit::font(13), Palette::inkMuted, this);
    gone_->setContentsMargins(40, 40, 40, 40);
    gone_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    gone_->setVisible(false);
    outer->addWidget(gone_, 1);
    content_ = new QWidget(this);
    outer->addWidget(content_, 1);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header: where it comes from, the title, the fields.
    auto* header = new QVBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(10);
    auto* from = new QHBoxLayout;
    from->setSpacing(8);
    eyebrow_ = new kit::Eyebrow(QString(), Palette::accent, content_);
    from->addWidget(eyebrow_);
    note_ = kit::plainLabel(QString(), kit::font(11), Palette::inkFaint, content_);
    from->addWidget(note_);
    from->addStretch(1);
    header->addLayout(from);
    header->addWidget(kit::plainLabel(ReleaseEditorForm::title(), kit::displayFont(22), Palette::ink, content_));
    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    // Each edit rebuilds form_ at once, which keeps the warning, the Rename button and the default
    // button in step with the text. textChanged also fires for text set by code, which is why
    // loadFields blocks it.
    auto field = [&](const char* name, const QString& placeholder, int width) {
        auto* edit = new QLineEdit(content_);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setPlaceholderText(placeholder);
        edit->setFixedWidth(width);
        fields->addWidget(edit);
        connect(edit, &QLineEdit::textChanged, this, [this] { refreshForm(); });
        return edit;
    };
    name_ = field("releaseName", QStringLiteral("Name (Artist - Title)"), 300);
    catNo_ = field("releaseCatNo", QStringLiteral("Catalog number"), 120);
    date_ = field("releaseDate", QStringLiteral("Date (4 Feb 2026)"), 150);
    rename_ = new kit::KitButton(QStringLiteral("Rename"), kit::SecondaryButtonStyle{}, content_);
    rename_->setToolTip(kit::tooltip(ReleaseEditorForm::renameHelp()));
    fields->addWidget(rename_);
    fields->addStretch(1);
    header->addLayout(fields);
    warning_ = kit::plainLabel(ReleaseEditorForm::dateWarning(), kit::font(11), Palette::warnInk, content_);
    warning_->setVisible(false);
    header->addWidget(warning_);
    column->addLayout(header);
    auto* divider = new QFrame(content_);
    divider->setFixedHeight(1);
    kit::tint(divider, Palette::hairline, QPalette::Window);
    divider->setAutoFillBackground(true);
    column->addWidget(divider);

    // The pane switch.
    auto* switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(20, 12, 20, 0);
    switchRow->setSpacing(0);
    auto* tracksSegment = new release_edit_sheet::PaneSegment(content_);
    tracksSegment->setObjectName(QStringLiteral("tracksSegment"));
    auto* addSegment = new release_edit_sheet::PaneSegment(content_);
    addSegment->setObjectName(QStringLiteral("addSegment"));
    addSegment->setPlainTitle(ReleaseEditorForm::addSegment());
    // refreshForm casts this pointer back to PaneSegment, so nothing of another type may be stored
    // in it.
    tracksSegment_ = tracksSegment;
    addSegment_ = addSegment;
    auto* segments = new QButtonGroup(this);
    segments->setExclusive(true);
    segments->addButton(tracksSegment, 0);
    segments->addButton(addSegment, 1);
    switchRow->addWidget(tracksSegment);
    switchRow->addWidget(addSegment);
    switchRow->addStretch(1);
    column->addLayout(switchRow);
    // idClicked comes from a user's click and not from setChecked, so the update in refresh does
    // not come back here. Ids 0 and 1 are also the indexes of the panes in panes_.
    connect(segments, &QButtonGroup::idClicked, this, [this](int id) { EditorCalls::showAdding(model_, id == 1); });

    panes_ = new QStackedWidget(content_);
    column->addWidget(panes_, 1);

    // The tracks pane.
    auto* tracksPane = new QWidget(panes_);
    auto* tracksColumn = new QVBoxLayout(tracksPane);
    tracksColumn->setContentsMargins(0, 10, 0, 10);
    tracksColumn->setSpacing(8);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(20, 0, 20, 0);
    actions->setSpacing(8);
    auto* tickAll = new QCheckBox(tracksPane);
    tickAll->setObjectName(QStringLiteral("tickAll"));
    tickAll->setToolTip(kit::tooltip(TracksPane::tickAllHelp()));
    tickAll->setAccessibleName(TracksPane::tickAllHelp());
    tickAll_ = tickAll;
    actions->addWidget(tickAll);
    status_ = kit::plainLabel(QString(), kit::font(12), Palette::inkFaint, tracksPane);
    status_->setObjectName(QStringLiteral("tickedStatus"));
    actions->addWidget(status_);
    actions->addStretch(1);
    remove_ = new kit::KitButton(QStringLiteral("Remove"), kit::SecondaryButtonStyle{}, tracksPane);
    remove_->setToolTip(kit::tooltip(TracksPane::removeHelp()));
    actions->addWidget(remove_);
    move_ = release_edit_sheet::menuButton(QStringLiteral("Move to…"), TracksPane::moveHelp(), tracksPane);
    move_->setObjectName(QStringLiteral("moveTo"));
    actions->addWidget(move_);
    split_ = new kit::KitButton(QStringLiteral("Split into New Release"), kit::SecondaryButtonStyle{}, tracksPane);
    actions->addWidget(split_);
    tracksColumn->addLayout(actions);
    tracksColumn->addWidget(release_edit_sheet::columnHeader(QStringLiteral("VERSION"), &thirdTracksHeader_, tracksPane));
    trackRows_ = new kit::TickTableModel(this);
    trackRows_->setColumns(release_edit_sheet::listColumns());
    trackTable_ = new kit::TickTable(trackRows_, nullptr, 28);
    trackTable_->setObjectName(QStringLiteral("releaseTracks"));
    // The wrapper is built around the table's present delegate before it replaces it. Setting a
    // delegate neither deletes the old one nor takes over the new one, so the wrapped one stays
    // valid and the wrapper is given the table as its parent.
    trackTable_->setItemDelegate(new release_edit_sheet::TintedRows(trackTable_->itemDelegate(), trackRows_, trackTable_));
    QScrollArea* trackScroll = release_edit_sheet::listScroller(trackTable_, nullptr, tracksPane);
    auto* trackBox = new QHBoxLayout;
    trackBox->setContentsMargins(20, 0, 20, 0);
    trackBox->addWidget(trackScroll->parentWidget());
    tracksColumn->addLayout(trackBox, 1);
    panes_->addWidget(tracksPane);

    // The add pane.
    auto* addPane = new QWidget(panes_);
    auto* addColumn = new QVBoxLayout(addPane);
    addColumn->setContentsMargins(0, 10, 0, 10);
    addColumn->setSpacing(8);
    auto* search = new QHBoxLayout;
    search->setContentsMargins(20, 0, 20, 0);
    search->setSpacing(8);
    query_ = new QLineEdit(addPane);
    query_->setObjectName(QStringLiteral("addSearch"));
    query_->setPlaceholderText(AddPane::searchPlaceholder());
    query_->setFixedWidth(360);
    query_->setClearButtonEnabled(true);
    search->addWidget(query_);
    search->addStretch(1);
    addButton_ = new kit::KitButton(QString(), kit::PrimaryButtonStyle{}, addPane);
    search->addWidget(addButton_);
    addColumn->addLayout(search);
    addColumn->addWidget(release_edit_sheet::columnHeader(QStringLiteral("ON NOW"), nullptr, addPane));
    candidateRows_ = new kit::TickTableModel(this);
    candidateRows_->setColumns(release_edit_sheet::listColumns());
    candidateTable_ = new kit::TickTable(candidateRows_, nullptr, 28);
    candidateTable_->setObjectName(QStringLiteral("addCandidates"));
    candidateTable_->setItemDelegate(new release_edit_sheet::TintedRows(candidateTable_->itemDelegate(), candidateRows_, candidateTable_));
    // Made without a parent; it gets one when listScroller adds it to the column's layout.
    emptyCandidates_ = kit::plainLabel(QString(), kit::font(12), Palette::inkFaint);
    emptyCandidates_->setObjectName(QStringLiteral("addEmpty"));
    candidateScroll_ = release_edit_sheet::listScroller(candidateTable_, emptyCandidates_, addPane);
    auto* addBox = new QHBoxLayout;
    addBox->setContentsMargins(20, 0, 20, 0);
    addBox->addWidget(candidateScroll_->parentWidget());
    addColumn->addLayout(addBox, 1);
    panes_->addWidget(addPane);

    // The notice of what was done here, with its Undo.
    auto* noticeRow = new QHBoxLayout;
    noticeRow->setContentsMargins(20, 0, 20, 6);
    notice_ = kit::noticeBarFor(model_, content_);
    noticeRow->addWidget(notice_);
    column->addLayout(noticeRow);

    // The bottom bar.
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 14, 20, 14);
    bottom->setSpacing(8);
    merge_ = release_edit_sheet::menuButton(QStringLiteral("Merge with…"), MergeMenu::help(), content_);
    merge_->setObjectName(QStringLiteral("mergeWith"));
    bottom->addWidget(merge_);
    notRelease_ = new kit::KitButton(QStringLiteral("Not a Release…"), kit::SecondaryButtonStyle{Palette::bad}, content_);
    bottom->addWidget(notRelease_);
    bottom->addStretch(1);
    done_ = new kit::KitButton(QStringLiteral("Done"), kit::PrimaryButtonStyle{}, content_);
    bottom->addWidget(done_);
    column->addLayout(bottom);

    // refreshForm picks the default button by hand. With auto-default left on, whichever button
    // had the focus would take that role and Return would press it instead.
    for (kit::KitButton* b : {rename_, remove_, split_, addButton_, notRelease_, done_}) {
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
    }

    popover_ = new ReleaseSplitPopover(this);
    // The popover is a child of the sheet and goes with it, so the callback can hold `this`.
    popover_->split = [this] {
        // A copy, since clearing the ticks below leads to a refresh that rebuilds tracks_.
        const QStringList ids = tracks_.tickedList;
        const QString name = popover_->nameField()->text();
        // The ticks can disappear while the popover is open, for instance through a change in the
        // model. Nothing is left to split then, and it just closes.
        if (ids.isEmpty()) {
            popover_->close();
            return;
        }
        const std::optional<TaskHandle> task = model_.splitOffRelease(ids, releaseID_, name);
        EditorCalls::setTicks(model_, {});
        popover_->close();
        hold(split_, task);
    };

    // The controls.
    connect(rename_, &QPushButton::clicked, this, &ReleaseEditSheet::save);
    connect(done_, &QPushButton::clicked, this, &ReleaseEditSheet::finish);
    // clicked comes from the user alone, so showing the state in refreshTracks does not set any
    // ticks. The new ticks are worked out from rows_, the rows last shown.
    connect(tickAll, &QCheckBox::clicked, this,
            [this](bool on) { EditorCalls::setTicks(model_, TracksPane::tickAll(rows_, on)); });
    // Carries ticks made in a list over to the edit state, which both lists share. A refresh puts
    // that same set back into the list; if this is reported as a change, the comparison finds the
    // sets equal and the round ends here.
    auto ticksFrom = [this](kit::TickTableModel* rows) {
        connect(rows, &kit::TickTableModel::tickedChanged, this, [this, rows] {
            const QSet<QString>& now = rows->ticked();
            if (now != model_.releaseReview.edit.ticked()) EditorCalls::setTicks(model_, QStringList(now.begin(), now.end()));
        });
    };
    ticksFrom(trackRows_);
    ticksFrom(candidateRows_);
    connect(remove_, &QPushButton::clicked, this, [this] {
        const QStringList ids = tracks_.tickedList;
        if (ids.isEmpty()) return;
        const std::optional<TaskHandle> task = model_.removeFromRelease(ids, releaseID_);
        // Cleared right after the call and not when the task ends, so the tracks already sent off
        // are no longer ticked for the next action.
        EditorCalls::setTicks(model_, {});
        hold(remove_, task);
    });
    kit::fillOnShow(move_->menu(), [this](QMenu* menu) {
        for (const TracksPane::MoveItem& item : TracksPane::moveItems(model_.releases(), releaseID_)) {
            QAction* action = kit::addPlainAction(menu, item.title);
            const QString target = item.releaseID;
            connect(action, &QAction::triggered, this, [this, target] {
                // Read when the item is chosen, not when the menu is filled, because the ticks may
                // have changed in between. The target, in contrast, is fixed for each item.
                const QStringList ids = tracks_.tickedList;
                if (ids.isEmpty()) return;
                const std::optional<TaskHandle> task = model_.moveTracks(ids, target);
                EditorCalls::setTicks(model_, {});
                hold(move_, task);
            });
        }
    });
    connect(split_, &QPushButton::clicked, this, &ReleaseEditSheet::openSplit);
    // The query lives in the field alone and is not part of the edit state, so the binding does
    // not see it change and the filter has to be run from here.
    connect(query_, &QLineEdit::textChanged, this, [this] { refreshAdd(); });
    connect(addButton_, &QPushButton::clicked, this, [this] {
        const QStringList ids = add_.tickedList;
        if (ids.isEmpty()) return;
        const std::optional<TaskHandle> task = model_.addTracks(ids, releaseID_);
        EditorCalls::setTicks(model_, {});
        hold(addButton_, task);
    });
    kit::fillOnShow(merge_->menu(), [this](QMenu* menu) {
        for (const MergeItem& item : MergeMenu::items(model_.releases(), releaseID_)) {
            QAction* action = kit::addPlainAction(menu, item.title);
            const QString goes = item.releaseID;
            // The chosen release is passed first and the one being edited second; swapping them
            // would turn the merge round.
            connect(action, &QAction::triggered, this, [this, goes] { hold(merge_, model_.mergeRelease(goes, releaseID_)); });
        }
    });
    connect(notRelease_, &QPushButton::clicked, this, &ReleaseEditSheet::askDissolve);
    // However the sheet goes (Done, Escape, the window's dismissal), the
    // editor is closed.
    connect(this, &QDialog::finished, this, [this] {
        // Set before closeEditor, so that a refresh caused by the cleared id returns at once and
        // does not call done again.
        closing_ = true;
        if (popover_->isVisible()) popover_->close();
        // When the editor has already moved on to another release, its id is left alone; clearing
        // it would close that release's sheet as well.
        if (model_.releaseReview.edit.editing() == releaseID_) EditorCalls::closeEditor(model_);
    });

    setReturnAction([this] { pressReturn(); });

    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    // All three sources lead to the same refresh: the model's data, the edit state and the add
    // list built in the background. A new field that refresh comes to depend on has to be named
    // here, or its changes will not show.
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::releases, AppField::releasePlan, AppField::tracks, AppField::notice});
    binding_->watch(&model_.releaseReview.edit, &ReleaseEditUI::changed,
                    {ReleaseEditField::editing, ReleaseEditField::adding, ReleaseEditField::ticked});
    binding_->watch(&EditorCalls::candidateBuilds(model_), &EditorCalls::CandidateBuilds::changed,
                    {EditorCalls::CandidatesField::built});
    // Comes before the first refresh, which compares the release with the text in the fields.
    loadFields();
    binding_->refreshNow();
}

// Runs once, from the constructor, so later changes in the model do not overwrite what the user
// has typed. A missing catalogue number or date gives an empty field. If the release does not
// exist the fields stay empty, and the refresh that follows shows the text for that case.
void ReleaseEditSheet::loadFields() {
    const std::optional<ReleaseGroup> release = model_.releaseGroup(releaseID_);
    if (!release) return;
    // Without the blockers the first setText would run refreshForm while the other fields are
    // still empty.
    const QSignalBlocker a(name_), b(catNo_), c(date_);
    name_->setText(release->name);
    catNo_->setText(release->catNo.value_or(QString()));
    date_->setText(release->date ? releaseDateText(*release->date) : QString());
}

// Brings the sheet in line with the model: first whether it should still be open, then the form,
// then the visible pane. The hidden pane keeps its old contents, which is enough because the
// adding flag is watched and switching panes brings a new refresh.
void ReleaseEditSheet::refresh() {
    if (closing_) return;
    const ReleaseEditUI& edit = model_.releaseReview.edit;
    // Another release's editor, or none: this one goes.
    if (edit.editing() != releaseID_) {
        // Set before done, whose finished signal runs the handler from the constructor. The ids
        // differ here, so that handler leaves the other release's editor open.
        closing_ = true;
        done(QDialog::Rejected);
        return;
    }
    refreshForm();
    if (form_.gone) {
        content_->setVisible(false);
        gone_->setVisible(true);
        if (popover_->isVisible()) popover_->close();
        // The text is on screen: the editor closes, and with it the sheet.
        EditorCalls::closeEditor(model_);
        // Clearing the id changes a watched field, and the refresh that follows takes the first
        // branch above and ends the dialog.
        return;
    }
    const bool adding = edit.adding();
    tracksSegment_->setChecked(!adding);
    addSegment_->setChecked(adding);
    panes_->setCurrentIndex(adding ? 1 : 0);
    if (adding) refreshAdd();
    else refreshTracks();
    const bool others = MergeMenu::enabled(model_.releases());
    // held has to be asked along with the other condition, or a refresh in the middle of a task
    // would switch the button back on.
    merge_->setEnabled(others && !held(merge_));
    notRelease_->setEnabled(!held(notRelease_));
}

// Works from the release as the model has it now and the text as typed. It runs on each edit and
// again at the start of save, finish and pressReturn, so those decide on current values. When the
// release is gone only form_ is updated, and callers have to test form_.gone before using the
// rest.
void ReleaseEditSheet::refreshForm() {
    form_ = ReleaseEditorForm::of(model_.releaseGroup(releaseID_), name_->text(), catNo_->text(), date_->text());
    if (form_.gone) return;
    eyebrow_->setEyebrowText(form_.eyebrow);
    note_->setVisible(form_.note.has_value());
    note_->setText(form_.note.value_or(QString()));
    warning_->setVisible(form_.warning.has_value());
    rename_->setEnabled(form_.canSave && !held(rename_));
    static_cast<release_edit_sheet::PaneSegment*>(tracksSegment_)->setPlainTitle(form_.tracksSegment);
    // Return's button is drawn as the default.
    const bool renameDefault = form_.returnPresses == ReleaseEditorForm::Return::rename;
    // One of the two is the default at any time, by the same value that pressReturn goes by, so
    // the button drawn as default is the one Return acts for.
    rename_->setDefault(renameDefault);
    done_->setDefault(!renameDefault);
}

// Refills rows_ and tracks_ from the model. Tick all works on rows_, while Remove, Move and Split
// take their ids from tracks_, so those actions cover what was last shown here.
void ReleaseEditSheet::refreshTracks() {
    rows_ = model_.releaseEditRows(releaseID_);
    const QSet<QString>& ticked = model_.releaseReview.edit.ticked();
    tracks_ = TracksPane::of(rows_, ticked, model_.releases().size());
    QList<kit::TickTableModel::Row> rows;
    rows.reserve(rows_.size());
    for (const ReleaseEditRow& row : rows_)
        rows << kit::TickTableModel::Row{row.id, {row.title, row.artist, row.version, row.fileName},
                                         QStringLiteral("Tick ") + row.title};
    trackRows_->setRows(rows);
    // Set after the rows, as the ticks refer to them by id.
    trackRows_->setTicked(ticked);
    // The tint spans the whole row and not just the tick's cell, so the full viewport is painted
    // again.
    trackTable_->viewport()->update();
    {
        const QSignalBlocker quiet(tickAll_);
        tickAll_->setChecked(tracks_.tickAllOn);
    }
    status_->setText(tracks_.status);
    kit::tint(status_, tracks_.statusFaint ? Palette::inkFaint : Palette::ink);
    remove_->setEnabled(tracks_.removeEnabled && !held(remove_));
    move_->setEnabled(tracks_.moveEnabled && !held(move_));
    split_->setEnabled(tracks_.splitEnabled && !held(split_));
    // Set here as well as in openSplit, because the ticks can change while the popover is open.
    popover_->titleLabel()->setText(tracks_.popoverTitle);
}

// Reached from refresh and from each edit of the search text. It leaves the list alone while the
// tracks pane is shown, since opening the add pane brings a refresh of its own.
void ReleaseEditSheet::refreshAdd() {
    if (closing_ || !model_.releaseReview.edit.adding()) return;
    // The list of this publish is built off the main thread; until it comes,
    // the one before is filtered.
    const bool current = EditorCalls::addCandidatesCurrent(model_);
    // The finished build changes the watched `built` field, which brings a refresh and with it the
    // new list.
    if (!current) EditorCalls::loadAddCandidates(model_);
    const QString query = query_->text();
    candidates_ = EditorCalls::shownAddCandidates(model_, releaseID_, query);
    const QSet<QString>& ticked = model_.releaseReview.edit.ticked();
    add_ = AddPane::of(candidates_, ticked, query);
    QList<kit::TickTableModel::Row> rows;
    rows.reserve(candidates_.size());
    for (const AddCandidate& c : candidates_)
        rows << kit::TickTableModel::Row{c.id, {c.title, c.artist, c.whereNow, c.fileName}, QStringLiteral("Tick ") + c.title};
    candidateRows_->setRows(rows);
    candidateRows_->setTicked(ticked);
    candidateTable_->viewport()->update();
    // Hidden when empty, so that the text below it moves up into its place.
    candidateTable_->setVisible(!candidates_.isEmpty());
    // Before the first list arrives there is nothing to say about it.
    const bool waiting = !current && !EditorCalls::addCandidatesHeld(model_);
    // An older list that is still held counts as a list: a search without a match shows its text
    // even while a new list is being built. The text is held back only when there is no list at
    // all.
    emptyCandidates_->setVisible(add_.emptyText.has_value() && !waiting);
    emptyCandidates_->setText(add_.emptyText.value_or(QString()));
    addButton_->setTitle(add_.addTitle);
    addButton_->setEnabled(add_.addEnabled && !held(addButton_));
}

// Serves the Rename button and Return, and leaves the sheet open. The form is rebuilt first
// because Return can arrive whatever state the button is in.
void ReleaseEditSheet::save() {
    refreshForm();
    if (form_.gone || !form_.canSave) return;
    // The date comes from the form, not from the field's raw text, so what is saved is the form's
    // own reading of it.
    hold(rename_, model_.saveReleaseEdits(releaseID_, name_->text(), catNo_->text(), form_.dateToSave));
}

// Saves if the form says so, then closes. If the form does not let Done close, nothing is saved
// and the sheet stays open with its text. The save's task is not held, as the button goes away
// with the sheet.
void ReleaseEditSheet::finish() {
    refreshForm();
    if (form_.gone) {
        EditorCalls::closeEditor(model_);
        return;
    }
    if (!form_.doneCloses()) return;
    if (form_.doneSaves()) model_.saveReleaseEdits(releaseID_, name_->text(), catNo_->text(), form_.dateToSave);
    // Has to come before closeEditor: the cleared id would otherwise let refresh end the dialog as
    // rejected before it is accepted below.
    closing_ = true;
    EditorCalls::closeEditor(model_);
    done(QDialog::Accepted);
}

// Proposes a name from the ticked tracks each time it opens, replacing whatever was left in the
// field from before.
void ReleaseEditSheet::openSplit() {
    if (tracks_.tickedList.isEmpty() || !tracks_.splitEnabled) return;
    popover_->nameField()->setText(model_.proposedReleaseName(tracks_.tickedList));
    popover_->titleLabel()->setText(tracks_.popoverTitle);
    // The position below is worked out from the popover's size, so the size has to be settled
    // first, with the new title in place.
    popover_->adjustSize();
    // Above the button, its arrow on the button's top edge.
    const QPoint top = split_->mapToGlobal(QPoint(split_->width() / 2, 0));
    // A button 100 wide at 500, 400 on the screen has its top centre at 550, 400. A popover of 330
    // by 120 then goes to 385, 276, centred with a gap of 4 above the button.
    popover_->move(top.x() - popover_->width() / 2, top.y() - popover_->height() - 4);
    popover_->show();
    popover_->nameField()->setFocus();
    // Selected in full, so that typing replaces the proposal and Return accepts it.
    popover_->nameField()->selectAll();
}

// Asks before dissolving, and does nothing if the release is gone or a question is already open.
void ReleaseEditSheet::askDissolve() {
    const std::optional<ReleaseGroup> release = model_.releaseGroup(releaseID_);
    if (!release || question_) return;
    const DissolveQuestion asked = DissolveQuestion::of(*release);
    QMessageBox* box = kit::plainMessageBox(this, QMessageBox::Warning, asked.title, asked.title, asked.message);
    box->setObjectName(QStringLiteral("dissolveQuestion"));
    QPushButton* confirm = kit::addPlainButton(box, DissolveQuestion::confirmTitle(), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Cancel answers both Return and Escape, so neither key dissolves the release by default.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the answer is taken from the button's click and not from a result
    // here.
    connect(confirm, &QPushButton::clicked, this, [this] { hold(notRelease_, model_.dissolveRelease(releaseID_)); });
    question_ = box;
    box->open();
}

// The choice between saving and closing is made on a form rebuilt at this moment, so text changed
// just before the key press counts.
void ReleaseEditSheet::pressReturn() {
    refreshForm();
    if (form_.gone) return;
    if (form_.returnPresses == ReleaseEditorForm::Return::rename) save();
    else finish();
}

// Keeps a control off while its task runs. busy_ remembers it, so that a refresh in the meantime
// does not switch it on. Without a task, or with one already finished, there is nothing to wait
// for and the control is left as it is.
void ReleaseEditSheet::hold(QWidget* control, const std::optional<TaskHandle>& task) {
    if (!task || task->isFinished()) return;
    busy_.insert(control);
    control->setEnabled(false);
    const QPointer<QWidget> held(control);
    task->onFinished(this, [this, held] {
        busy_.remove(held.data());
        // The control is not switched on directly: whether it may be used depends on the ticks and
        // fields by then, so that is left to a refresh.
        binding_->refreshLater();
    });
}

// Qt sends ShortcutOverride ahead of the key press. Accepting it makes the key arrive as an
// ordinary press instead of setting off a shortcut, and keyPressEvent then swallows it. Return
// with Ctrl, Alt or Meta is not touched.
bool ReleaseEditSheet::event(QEvent* event) {
    // A held Return repeats: only its first press acts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (release_edit_sheet::isReturn(key->key()) && key->isAutoRepeat() && !release_edit_sheet::commandHeld(key->modifiers())) {
            event->accept();
            return true;
        }
    }
    return kit::Sheet::event(event);
}

// Stops a repeat before the dialog's own handling, which would press the default button once more.
// The first press goes on to kit::Sheet as usual.
void ReleaseEditSheet::keyPressEvent(QKeyEvent* event) {
    if (release_edit_sheet::isReturn(event->key()) && event->isAutoRepeat() && !release_edit_sheet::commandHeld(event->modifiers())) {
        event->accept();
        return;
    }
    kit::Sheet::keyPressEvent(event);
}

// The sheet is wanted for as long as the edit state holds an id, so opening and closing the editor
// means setting and clearing that id. The stored callbacks keep a plain pointer to the model,
// which therefore has to outlive them.
void registerReleaseEditor(RootSheets& sheets, AppModel& model) {
    AppModel* m = &model;
    sheets.add({QStringLiteral("releaseEditor"), [m] { return m->releaseReview.edit.editing().has_value(); },
                [m](QWidget* window) -> QDialog* {
                    // Read again when the sheet is made, since the id may have been cleared after
                    // the test above; null then means no sheet.
                    const std::optional<QString> id = m->releaseReview.edit.editing();
                    return id ? new ReleaseEditSheet(*m, *id, window) : nullptr;
                },
                [] {}});
    // `sheets` is also the connection's context object, so the link ends with it and the captured
    // pointer is not used afterwards. Ticks and pane changes are passed over, as they do not
    // decide whether the sheet is open.
    QObject::connect(&model.releaseReview.edit, &ReleaseEditUI::changed, &sheets, [s = &sheets](ReleaseEditField field) {
        if (field == ReleaseEditField::editing) s->refreshLater();
    });
}

}  // namespace sonark
