#pragma once

// The sheet in which near copies are reviewed one group at a time: the
// group's videos side by side, which one will be kept, and the three
// decisions (keep the chosen one, not copies, later), all from the keyboard
// too. The decisions are the model's; the sheet shows what the copies state
// publishes afterwards. Closing it, by any means, forgets the pending undo.
#include "screens/copies/logic/CopiesSheetView.h"
#include "screens/kit/Sheet.h"
#include "screens/kit/ViewBinding.h"
#include "screens/player/Thumbnail.h"

#include <QHash>

#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace sonark {

class AppModel;
class CopyCard;
namespace kit {
class Eyebrow;
class KitButton;
}  // namespace kit

class CopiesSheet final : public kit::Sheet {
    Q_OBJECT
public:
    static constexpr QSize sheetSize{860, 560};

    CopiesSheet(AppModel& model, QWidget* parent, ThumbnailSource thumbnails = {});

    const CopiesSheetView& view() const { return view_; }
    CopyCard* card(const QString& id) const { return cards_.value(id); }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void choose(const QString& id);
    void keep();
    void notCopies();
    void later();
    void goTo(int step);

    AppModel& model_;
    ThumbnailSource thumbnails_;
    std::optional<QString> picked_;
    std::optional<QString> shownGroup_;
    CopiesSheetView view_;
    kit::Shown<CopiesSheetView> shown_;

    kit::Eyebrow* eyebrow_;
    QLabel* title_;
    QLabel* subtitle_;
    QPushButton* before_;
    QPushButton* next_;
    QWidget* empty_;
    QWidget* body_;
    QScrollArea* strip_;
    QHBoxLayout* row_;
    QHash<QString, CopyCard*> cards_;
    QLabel* hint_;
    kit::KitButton* later_;
    QWidget* undoBar_;
    QLabel* undoText_;
};

}  // namespace sonark
