#pragma once

// A track folder that is not one release, in the suggestions sheet: why the
// planner thinks so, what happens, and (in its full form) the two folder-wide
// decisions. The compact form, in the list of every folder, has no buttons.
#include "releases/ReleasePlan.h"
#include "screens/releases/logic/FolderSplitCardText.h"

#include <QFrame>

class QLabel;

namespace sonark {

class AppModel;
namespace kit {
class Eyebrow;
class KitButton;
}  // namespace kit

class FolderSplitCard final : public QFrame {
    Q_OBJECT
public:
    FolderSplitCard(AppModel& model, const FolderSplit& split, bool compact, QWidget* parent = nullptr);
    void setSplit(const FolderSplit& split);
    const FolderSplitCardText& text() const { return text_; }
    kit::KitButton* acceptAllButton() const { return acceptAll_; }
    kit::KitButton* leaveButton() const { return leave_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& model_;
    FolderSplit split_;
    bool compact_;
    FolderSplitCardText text_;
    kit::Eyebrow* eyebrow_;
    QLabel* headline_;
    QLabel* why_;
    QLabel* explanation_;
    kit::KitButton* acceptAll_ = nullptr;
    kit::KitButton* leave_ = nullptr;
};

}  // namespace sonark
