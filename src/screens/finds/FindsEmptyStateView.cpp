/*
 * Shows why no song is listed, with at most one button that helps. A change in one of the watched
 * model fields leads to refresh(), which works out the wanted symbol, texts and button and
 * rebuilds only the parts that differ from the last ones shown. A click goes through act() to the
 * model, and its changes come back by the same watch.
 */
#include "screens/finds/FindsEmptyStateView.h"

#include "model/AppModel.h"
#include "screens/kit/Components.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace sonark {

FindsEmptyStateView::FindsEmptyStateView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("findsEmpty"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    binding_ = new kit::ViewBinding(this, [this] { refresh(); });
    binding_->watch(&model_, &AppModel::changed,
                    {AppField::screen, AppField::filter, AppField::newCount, AppField::toReviewCount, AppField::newSince,
                     AppField::engine, AppField::counts, AppField::runner});
    binding_->refreshNow();
}

void FindsEmptyStateView::refresh() {
    const FindsEmptyState::Shown now = FindsEmptyState::shown(FindsEmptyState::Inputs::of(model_));
    // Read before update(), which replaces the remembered value; the comparisons below need the
    // old one.
    const std::optional<FindsEmptyState::Shown> last = shown_.last();
    if (!shown_.update(now)) return;
    // The symbol is fixed in a block: a new symbol is a new block.
    if (!block_ || !last || last->symbol != now.symbol) {
        // The button is a child of the block and is deleted with it, so its pointer is cleared
        // here; otherwise the delete further down would free it twice.
        delete block_;
        button_ = nullptr;
        block_ = new kit::EmptyState(now.symbol, now.texts.title, now.texts.line, this);
        layout()->addWidget(block_);
    } else {
        block_->setTitle(now.texts.title);
        block_->setLine(now.texts.line);
    }
    // A new block has just cleared button_, so the button is made again even when its kind stayed
    // the same.
    if (!button_ || !last || last->button != now.button) {
        delete button_;
        button_ = nullptr;
        if (now.button != FindsEmptyState::Button::none) {
            const kit::ButtonStyle style = now.button == FindsEmptyState::Button::scan
                                               ? kit::ButtonStyle(kit::PrimaryButtonStyle{})
                                               : kit::ButtonStyle(kit::SecondaryButtonStyle{});
            button_ = new kit::KitButton(FindsEmptyState::buttonTitle(now.button), style, block_);
            button_->setObjectName(QStringLiteral("emptyAction"));
            connect(button_, &QPushButton::clicked, this, [this, which = now.button] { act(which); });
            block_->actions()->addWidget(button_);
        }
    }
}

void FindsEmptyStateView::act(FindsEmptyState::Button button) {
    switch (button) {
    case FindsEmptyState::Button::clearFilters: model_.setFilter(FindsEmptyState::defaultFilter()); break;
    case FindsEmptyState::Button::showEverything: model_.setScreen(Screen::found()); break;
    case FindsEmptyState::Button::scan: model_.toggleScan(); break;
    case FindsEmptyState::Button::none: break;
    }
}

}  // namespace sonark
