/*
 * Builds the Home page once and then keeps it in step with the model. Three bindings split the
 * work: the main one runs refresh, which reads the inputs, picks the welcome or the usual cards
 * and hands each its lines, while the other two redo only the quick actions or only the welcome
 * path. They share firstRun_ and actionLines_, which refresh sets, so refresh has to run first.
 * Pressed lines come back through one callback to the model.
 */
#include "screens/home/HomeView.h"

#include "footage/PhotosHost.h"
#include "model/AppModel.h"
#include "model/home/HomeCalls.h"
#include "screens/home/HomeCardViews.h"
#include "screens/home/HomeLink.h"
#include "screens/home/HomeWelcome.h"
#include "screens/home/NewFinds.h"
#include "screens/home/ScanningCard.h"
#include "screens/kit/ScrollFit.h"
#include "screens/kit/Theme.h"
#include "screens/kit/ViewBinding.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace sonark {

HomeView::HomeView(AppModel& model, ThumbnailSource thumbnails, QWidget* parent) : QScrollArea(parent), model_(model) {
    setObjectName(QStringLiteral("home"));
    setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width, so the column narrows with the window and the
    // horizontal bar can stay off.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    kit::fitScrollBar(this);
    kit::tint(viewport(), Palette::canvas, QPalette::Window);
    viewport()->setAutoFillBackground(true);

    // The page: the column at the left, at most 1240 px with its insets; a
    // wider window leaves the rest empty.
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(0, 0, 0, 0);
    pageRow->setSpacing(0);
    column_ = new QWidget(page);
    column_->setMaximumWidth(homeview::columnMost);
    pageRow->addWidget(column_, 1, Qt::AlignTop);
    pageRow->addStretch(0);
    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(homeview::insetSide, homeview::insetEnd, homeview::insetSide, homeview::insetEnd);
    column->setSpacing(homeview::columnSpacing);

    // The header, cards and footer share this callback, so their links all reach the model by one
    // path.
    const HomeLink::Follow follow = [this](const HomeCards::Link& link) { this->follow(link); };
    header_ = new HomeHeader(follow, column_);
    column->addWidget(header_);
    updateSlot_ = new QWidget(column_);
    updateSlot_->setLayout(new QVBoxLayout);
    updateSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    // Hidden while empty, since a visible empty widget would still add the column's spacing twice
    // around nothing.
    updateSlot_->hide();
    column->addWidget(updateSlot_);
    welcome_ = new HomeWelcome(model_, column_);
    // In a row of its own: the column would measure the card's wrapped lines
    // at the column's width, wider than the card, and leave it short.
    auto* welcomeRow = new QHBoxLayout;
    welcomeRow->setContentsMargins(0, 0, 0, 0);
    welcomeRow->addWidget(welcome_, 1);
    welcomeRow->addStretch(0);
    column->addLayout(welcomeRow);

    // Two rows of two cards; a row's cards are as tall as the taller one.
    const auto makeRow = [this, column](QWidget* left, QWidget* right) {
        auto* row = new QWidget(column_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(homeview::rowGap);
        left->setParent(row);
        // The cards are made without a parent and get the row as theirs here, so hiding a row
        // hides both of its cards.
        right->setParent(row);
        // The right card keeps its width and the left one, with the only stretch, takes up any
        // change in the window's width.
        right->setFixedWidth(homeview::sideCardWidth);
        layout->addWidget(left, 1);
        layout->addWidget(right, 0);
        column->addWidget(row);
        return row;
    };
    scanning_ = new ScanningCard(model_);
    needsYou_ = new NeedsYouCard(follow);
    firstRow_ = makeRow(scanning_, needsYou_);
    strip_ = new NewFinds(model_, std::move(thumbnails), column_);
    column->addWidget(strip_);
    sources_ = new SourcesCard(follow);
    actions_ = new ActionsCard(follow);
    secondRow_ = makeRow(sources_, actions_);
    footer_ = new HomeLink(HomeLink::Style::footer, follow, column_);
    footer_->hide();
    column->addWidget(footer_);
    column->addStretch(1);
    setWidget(page);

    // A field that refresh comes to depend on must be added to the watches below, or the cards
    // keep showing the old value until something else changes.
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    using F = AppField;
    // What homeInputs(false) reads, and the runner for the footer.
    binding_->watch(&model_, &AppModel::changed,
                    {F::indexReadProblem, F::photosStatus, F::homePathDone, F::sources, F::sourceCounts, F::leftOut,
                     F::tracksNotAdded, F::tracks, F::counts, F::skippedVideos, F::lastScanLine, F::newSince,
                     F::failedForGood, F::notRead, F::latestFinds, F::toReviewCount, F::newCount, F::releases,
                     F::engineUpgrade, F::releasePlan, F::scanPhase, F::engine, F::runner});
    binding_->watch(&model_.dropboxUI(), &DropboxUI::changed, {DropboxField::connected});
    binding_->watch(&model_.copies, &CopiesState::changed,
                    {CopiesField::groups, CopiesField::videos, CopiesField::folded, CopiesField::kept});
    binding_->watchKeys(&model_, &AppModel::settingChanged, {PhotosModel::wantedKey});
    // The quick actions wait for the first find.
    actionsBinding_ = new kit::ViewBinding(this, [this] { refreshActions(); });
    // Clips are watched apart from the main list, so a new find redoes the tiles from the kept
    // lines without reading all the inputs again.
    actionsBinding_->watch(&model_, &AppModel::changed, {F::clips});
    // The welcome's statuses follow the jobs it speaks of.
    welcomeBinding_ = new kit::ViewBinding(this, [this] { refreshWelcome(); });
    // Kept out of the main binding so that a step of progress updates the welcome path alone and
    // not each card.
    welcomeBinding_->watch(&model_, &AppModel::changed, {F::scanProgress, F::importProgress, F::rematchProgress});
    // The first fill comes last because refresh writes to the header, the rows, the cards and the
    // footer, which must all exist by now.
    binding_->refreshNow();

    // Once per visit: the Dropbox connection and folders as they are now.
    dropboxRefresh_ = HomeCalls::refreshDropbox(model_);
}

// The read started on arrival belongs to this visit, so leaving Home cancels it.
HomeView::~HomeView() { dropboxRefresh_.cancel(); }

void HomeView::follow(const HomeCards::Link& link) { model_.followHomeLink(link); }

void HomeView::refresh() {
    const HomeCards::Inputs inputs = model_.homeInputs(false);
    // Set before anything below, as refreshWelcome and refreshActions both read firstRun_ to
    // decide whether to act.
    firstRun_ = homeview::showsWelcome(inputs);
    header_->show(homeview::header(inputs, firstRun_));
    firstRow_->setVisible(!firstRun_);
    strip_->setVisible(!firstRun_);
    secondRow_->setVisible(!firstRun_);
    // Called in both cases: in a first run it sets the path, and otherwise it clears the one left
    // from before.
    refreshWelcome();
    if (firstRun_) {
        footer_->hide();
        // The usual cards are hidden now and keep their earlier lines; the first refresh after the
        // welcome ends fills them.
        return;
    }
    needsYou_->setLines(HomeCards::needsYouLines(inputs), inputs.dropboxAvailable);
    sources_->setLines(HomeCards::sourceLines(inputs), inputs.dropboxAvailable);
    // Kept so that refreshActions can rework the tiles when only the clips change.
    actionLines_ = HomeCards::actionLines(inputs);
    refreshActions();
    const std::optional<HomeCards::Line> footer = homeview::footerLine(inputs, model_.runner().has_value());
    if (footer) footer_->setLine(*footer);
    // The footer has a line only when footerLine returns one; otherwise it is hidden and its old
    // line stays unseen.
    footer_->setVisible(footer.has_value());
}

void HomeView::refreshActions() {
    // During a first run the actions card is hidden and actionLines_ may be empty or old, so a
    // change of clips does nothing here.
    if (firstRun_) return;
    actions_->setTiles(homeview::actionTiles(actionLines_, !model_.clips().isEmpty()));
}

void HomeView::refreshWelcome() {
    if (!firstRun_) {
        welcome_->setPath(std::nullopt);
        return;
    }
    // Reads fresh inputs, with true where refresh passes false, so this wider call is made only
    // while the welcome shows.
    welcome_->setPath(HomeCards::firstRunPath(model_.homeInputs(true)));
}

}  // namespace sonark
