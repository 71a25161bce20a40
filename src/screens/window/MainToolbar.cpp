/*
 * Lays out the toolbar row once and then keeps it in step with the model: a ViewBinding reruns
 * refresh() when a watched AppModel or DropboxUI field changes. User input travels the other way.
 * Typed text and filter picks go straight into the model, the scan button triggers the shared scan
 * action, and entries that need a file panel or sheet go to Panels. The three menus are filled as
 * they open, from the model's state at that moment. Focus in the search field is reported through
 * the event filter.
 */
#include "screens/window/MainToolbar.h"

#include "model/AppModel.h"
#include "model/finds/WindowAsks.h"
#include "screens/kit/Components.h"
#include "screens/kit/Fonts.h"
#include "screens/kit/Menus.h"
#include "screens/kit/Symbols.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"
#include "screens/kit/logic/Texts.h"
#include "screens/window/Panels.h"
#include "screens/window/WindowActions.h"
#include "screens/window/logic/ToolbarItems.h"
#include "screens/window/logic/WindowInputs.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace sonark {

namespace {

// Gives the button no text and no symbol: the constructor sets those that stay fixed, while
// refresh() sets those that follow the model.
QToolButton* toolbarButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    return button;
}

// A symbol that does not exist gives an empty icon, which leaves the button with its text alone.
// The property records the requested name either way, since a QIcon cannot be asked which symbol
// it was made from.
void setSymbol(QToolButton* button, const QString& symbol) {
    button->setIcon(kit::symbols::exists(symbol) ? kit::symbols::icon(symbol, kit::colour(Palette::accent), 16)
                                                 : QIcon());
    button->setProperty("symbol", symbol);
}

// Fills in the scan key only; whatever else KeyTexts holds keeps its default.
KeyTexts keysOf(const WindowActions& actions) {
    KeyTexts keys;
    keys.scan = WindowActions::keyText(actions.scan());
    return keys;
}

}  // namespace

// Every widget has to exist before the refreshNow() at the end, because refresh() writes to the
// labels, the buttons and the search field without checking them.
MainToolbar::MainToolbar(AppModel& model, WindowActions& actions, Panels& panels, QWidget* parent)
    : QWidget(parent), model_(model), actions_(actions), panels_(panels) {
    setObjectName(QStringLiteral("mainToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 10, 6);
    row->setSpacing(6);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    title_ = kit::plainLabel({}, kit::font(15, QFont::DemiBold), Palette::ink, this);
    title_->setObjectName(QStringLiteral("windowTitle"));
    subtitle_ = kit::plainLabel({}, kit::font(11), Palette::inkMuted, this);
    subtitle_->setObjectName(QStringLiteral("windowSubtitle"));
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    // The stretch of 1 gives the titles all the spare width, which pushes the buttons and the
    // search field to the right edge.
    row->addLayout(titles, 1);

    scan_ = toolbarButton(QStringLiteral("scanButton"), this);
    connect(scan_, &QToolButton::clicked, actions_.scan(), &QAction::trigger);
    row->addWidget(scan_);

    const KeyTexts keys = keysOf(actions_);
    add_ = toolbarButton(QStringLiteral("addButton"), this);
    add_->setText(QStringLiteral("Add"));
    setSymbol(add_, QStringLiteral("plus"));
    add_->setToolTip(kit::tooltip(ToolbarItems::StaticTexts::addHelp(keys)));
    // With InstantPopup a press opens the menu at once; the button has no action of its own.
    add_->setPopupMode(QToolButton::InstantPopup);
    auto* addMenu = new QMenu(add_);
    kit::fillOnShow(addMenu, [this](QMenu* menu) { fillAddMenu(menu); });
    add_->setMenu(addMenu);
    row->addWidget(add_);

    filter_ = toolbarButton(QStringLiteral("filterButton"), this);
    filter_->setText(QStringLiteral("Filter"));
    filter_->setToolTip(kit::tooltip(ToolbarItems::StaticTexts::filterHelp));
    filter_->setPopupMode(QToolButton::InstantPopup);
    auto* filterMenu = new QMenu(filter_);
    kit::fillOnShow(filterMenu, [this](QMenu* menu) { fillFilterMenu(menu); });
    filter_->setMenu(filterMenu);
    row->addWidget(filter_);

    export_ = toolbarButton(QStringLiteral("exportButton"), this);
    export_->setText(QStringLiteral("Export"));
    setSymbol(export_, QStringLiteral("square.and.arrow.up"));
    export_->setToolTip(kit::tooltip(ToolbarItems::StaticTexts::exportHelp(keys)));
    export_->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(export_);
    kit::fillOnShow(exportMenu, [this](QMenu* menu) { fillExportMenu(menu); });
    export_->setMenu(exportMenu);
    row->addWidget(export_);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(ToolbarItems::StaticTexts::searchPrompt);
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(220);
    // Lets eventFilter() see the field gain and lose focus without a QLineEdit subclass.
    search_->installEventFilter(this);
    // Typing emits textEdited first and textChanged after it, so by the second signal the model
    // already holds the text and the comparison below stops a repeated write. The same comparison
    // ends the round trip when refresh() calls setText().
    connect(search_, &QLineEdit::textEdited, &model_, [this](const QString& text) { model_.setSearchText(text); });
    connect(search_, &QLineEdit::textChanged, &model_, [this](const QString& text) {
        // The clear button changes the text without an edit.
        if (text != model_.searchText()) model_.setSearchText(text);
    });
    row->addWidget(search_);

    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    using F = AppField;
    // A model value that refresh() starts to read needs its field in this list, or the toolbar
    // keeps showing the old value until some other watched field changes.
    binding_->watch(&model_, &AppModel::changed,
                    {F::screen, F::releases, F::tracks, F::counts, F::sources, F::skippedVideos, F::scanPhase,
                     F::scanProgress, F::songs, F::selectedSongID, F::selectedClipIDs, F::newSince, F::sidebarArtists,
                     F::artists, F::engine, F::filter, F::clips, F::searchText, F::focusSearch});
    using D = DropboxField;
    binding_->watch(&model_.dropboxUI(), &DropboxUI::changed, {D::connected, D::locked, D::stuck, D::accountName});
    binding_->refreshNow();
}

void MainToolbar::refresh() {
    const QString title = sonark::windowTitle(WindowInputs::title(model_));
    if (title_->text() != title) title_->setText(title);
    const QString subtitle = windowSubtitle(WindowInputs::subtitle(model_));
    if (subtitle_->text() != subtitle) subtitle_->setText(subtitle);
    // A hidden label takes no room in the layout, so a screen without a summary line has its title
    // centred in the row.
    subtitle_->setVisible(!subtitle.isEmpty());

    const auto scan = ToolbarItems::scanButton(model_.engine != nullptr, model_.isPaused(), keysOf(actions_));
    scan_->setText(scan.text);
    setSymbol(scan_, scan.symbol);
    scan_->setToolTip(kit::tooltip(scan.help));

    setSymbol(filter_, ToolbarItems::filterSymbol(model_.filter()));
    filter_->setProperty("active", ToolbarItems::filterActive(model_.filter()));
    // With no clips the whole menu is out of reach from this button, its report entries included.
    export_->setEnabled(!model_.clips().isEmpty());

    // setText() moves the cursor to the end and drops the undo history. Without the comparison,
    // typing in the middle of a word would throw the cursor to its end at each refresh.
    if (search_->text() != model_.searchText()) search_->setText(model_.searchText());
    // In an active window setFocus() can deliver FocusIn at once, so eventFilter() may call into
    // the model while this refresh is still running. The request is reported as taken only after
    // the text has been selected.
    if (model_.focusSearch()) {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
        WindowAsks::searchFocusTaken(model_);
    }
}

void MainToolbar::fillAddMenu(QMenu* menu) {
    const PartsOffered offered = PartsOffered::of(model_);
    using K = ToolbarItems::AddItem::Kind;
    for (const auto& item : ToolbarItems::addMenu(offered.photos, offered.dropbox, offered.links)) {
        if (item.kind == K::divider) {
            menu->addSeparator();
            continue;
        }
        // The kind is copied into the lambda because the list of items is gone by the time an
        // entry is picked.
        menu->addAction(kit::menuText(item.text), this, [this, kind = item.kind] {
            switch (kind) {
            case K::footageFolder: panels_.chooseFootageFolders(); break;
            case K::photos: model_.addPhotosSource(); break;
            case K::dropbox:
                model_.setScreen(Screen(Screen::Kind::dropbox));
                if (!model_.dropboxUI().browsing()) model_.dropboxUI().setBrowsing(true);
                break;
            case K::link: panels_.addLink(); break;
            case K::trackFolder: panels_.chooseTrackFolders(); break;
            case K::trackFiles: panels_.chooseTrackFiles(); break;
            // Dividers became separators above and have no action, so no menu entry leads here.
            case K::divider: break;
            }
        });
    }
}

void MainToolbar::fillFilterMenu(QMenu* menu) {
    const PartsOffered offered = PartsOffered::of(model_);
    for (const auto& group : ToolbarItems::filterMenu(model_.filter(), model_.footageSources(), offered.links)) {
        menu->addSection(group.title);
        // One group per section: a pick unchecks its neighbours in that section and leaves the
        // checks of the other sections alone. The menu owns the group.
        auto* exclusive = new QActionGroup(menu);
        exclusive->setExclusive(true);
        for (const auto& choice : group.choices) {
            QAction* action = kit::addPlainAction(menu, choice.title);
            action->setCheckable(true);
            action->setChecked(choice.checked);
            exclusive->addAction(action);
            // Each choice carries the complete filter that results from picking it, worked out
            // when the menu was filled. Listening to triggered rather than toggled keeps
            // setChecked() above, and the unchecking of a neighbour, from setting a filter.
            connect(action, &QAction::triggered, this, [this, chosen = choice.chosen] { model_.setFilter(chosen); });
        }
    }
}

void MainToolbar::fillExportMenu(QMenu* menu) {
    using K = ToolbarItems::ExportItem::Kind;
    // One snapshot supplies the entries, the enabled state and the everything flag, so they agree
    // with each other while the menu is open.
    const auto shown = ToolbarItems::exportMenu(WindowInputs::exportMenu(model_));
    for (const auto& item : shown.items) {
        switch (item.kind) {
        case K::divider: menu->addSeparator(); break;
        case K::exportClips: {
            QAction* action = menu->addAction(kit::menuText(item.text), this, [this, everything = shown.everything] {
                // The scope is spelled out only for an export of everything; otherwise
                // openExport() gets no scope.
                if (everything) model_.openExport(ExportScope{ExportScope::Everything{}});
                else model_.openExport(std::nullopt);
            });
            // Both flags must hold: the one for the menu as a whole and the entry's own.
            action->setEnabled(shown.enabled && item.enabled);
            break;
        }
        case K::reportRelease:
            // The id is dereferenced while the menu is being filled, not when the entry is picked,
            // so an item of this kind must carry one. The artist report below has the same
            // precondition.
            menu->addAction(kit::menuText(item.text), this,
                            [this, id = *item.id] { panels_.saveReport(ReportScope{ReportScope::Release{id}}); });
            break;
        case K::reportArtist:
            menu->addAction(kit::menuText(item.text), this,
                            [this, id = *item.id] { panels_.saveReport(ReportScope{ReportScope::Artist{id}}); });
            break;
        case K::releaseSubmenu: {
            QMenu* releases = menu->addMenu(kit::menuText(item.text));
            for (const auto& [id, title] : ToolbarItems::releaseReportItems(model_.releases())) {
                QAction* action = kit::addPlainAction(releases, title);
                // The id is captured by an explicit copy: a structured binding cannot be captured
                // by its plain name before C++20, and the pair it belongs to does not outlive the
                // loop.
                connect(action, &QAction::triggered, this,
                        [this, id = id] { panels_.saveReport(ReportScope{ReportScope::Release{id}}); });
            }
            break;
        }
        case K::reportEverything:
            menu->addAction(kit::menuText(item.text), this,
                            [this] { panels_.saveReport(ReportScope{ReportScope::Everything{}}); });
            break;
        }
    }
}

// Only listens: the event goes on to the field, which still draws its cursor and handles its focus
// as usual.
bool MainToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        WindowAsks::setSearchFieldFocused(model_, event->type() == QEvent::FocusIn);
    return QWidget::eventFilter(watched, event);
}

}  // namespace sonark
