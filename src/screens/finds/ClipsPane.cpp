/*
 * Builds the three pages of the finds pane once and afterwards merely switches between them. A
 * binding on the model's songs and chosen song calls refresh(), which lets FindsContent::pane
 * decide and raises the matching page. Hidden pages stay alive, so the splitter keeps the sizes
 * the user gave it.
 */
#include "screens/finds/ClipsPane.h"

#include "model/AppModel.h"
#include "screens/finds/ClipTable.h"
#include "screens/finds/FindsEmptyStateView.h"
#include "screens/finds/MomentPanel.h"
#include "screens/kit/Components.h"

#include <QHeaderView>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace sonark {

ClipsPane::ClipsPane(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("clipsPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    split_ = new QSplitter(Qt::Vertical, stack_);
    split_->setObjectName(QStringLiteral("clipsSplit"));
    split_->setChildrenCollapsible(false);
    moment_ = new MomentPanel(model_, split_);
    moment_->setObjectName(QStringLiteral("momentPanel"));
    moment_->setMinimumHeight(momentLeast);
    table_ = new ClipTable(model_, split_);
    table_->setObjectName(QStringLiteral("clipTable"));
    table_->setMinimumHeight(tableLeast);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setFocusPolicy(Qt::StrongFocus);
    table_->verticalHeader()->hide();
    split_->addWidget(moment_);
    split_->addWidget(table_);
    // Height gained by the window goes to the table, while the moment panel keeps its own.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    // QSplitter shares out the real height in the proportion of these numbers, within the minimum
    // heights set above.
    split_->setSizes({momentFirst, 400});
    stack_->addWidget(split_);

    empty_ = new FindsEmptyStateView(model_, stack_);
    stack_->addWidget(empty_);
    pick_ = new kit::EmptyState(FindsContent::pickSymbol, FindsContent::pickTitle, FindsContent::pickLine, stack_);
    pick_->setObjectName(QStringLiteral("pickATrack"));
    stack_->addWidget(pick_);

    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    binding_->watch(&model_, &AppModel::changed, {AppField::songs, AppField::selectedSongID});
    // Picks the page for the model as it stands now, without waiting for a first change.
    binding_->refreshNow();
}

void ClipsPane::refresh() {
    // The hint is passed by address and kept between calls, so the search for the song can start
    // from its last place.
    content_ = FindsContent::pane(model_.songs(), model_.selectedSongID(), &songHint_);
    switch (content_) {
    case FindsContent::Pane::song: stack_->setCurrentWidget(split_); break;
    case FindsContent::Pane::nothingListed: stack_->setCurrentWidget(empty_); break;
    case FindsContent::Pane::pickATrack: stack_->setCurrentWidget(pick_); break;
    }
}

}  // namespace sonark
