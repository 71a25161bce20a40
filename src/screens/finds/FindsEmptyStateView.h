#pragma once

// The right-hand pane when the screen lists no song: why, and the one step
// that helps (FindsEmptyState).
#include "screens/finds/logic/FindsEmptyState.h"
#include "screens/kit/ViewBinding.h"

#include <QWidget>

namespace sonark {

class AppModel;
namespace kit {
class EmptyState;
class KitButton;
}  // namespace kit

class FindsEmptyStateView final : public QWidget {
    Q_OBJECT
public:
    explicit FindsEmptyStateView(AppModel& model, QWidget* parent = nullptr);

    kit::EmptyState* block() const { return block_; }
    // The button shown now; null for none.
    kit::KitButton* button() const { return button_; }
    kit::ViewBinding* binding() const { return binding_; }

private:
    void refresh();
    void act(FindsEmptyState::Button button);

    AppModel& model_;
    kit::Shown<FindsEmptyState::Shown> shown_;
    kit::EmptyState* block_ = nullptr;
    kit::KitButton* button_ = nullptr;
    kit::ViewBinding* binding_;
};

}  // namespace sonark
