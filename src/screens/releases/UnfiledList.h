#pragma once

// The unfiled tracks closing the suggestions sheet: the first 200 as ticked
// rows, and for the ticked ones "Make a Release of N" or "Not a Release".
#include "screens/releases/logic/UnfiledRows.h"

#include <QFrame>

class QLabel;

namespace sonark {

class AppModel;
namespace kit {
class Eyebrow;
class KitButton;
class TickTable;
class TickTableModel;
}  // namespace kit

class UnfiledList final : public QFrame {
    Q_OBJECT
public:
    explicit UnfiledList(AppModel& model, QWidget* parent = nullptr);
    // The ids to list (the plan's order). A new list keeps the ticks of ids
    // still listed.
    void setTrackIDs(const QStringList& trackIDs);
    const UnfiledRows& rows() const { return shown_; }
    kit::TickTable* table() const { return table_; }
    kit::KitButton* makeButton() const { return make_; }
    kit::KitButton* notReleaseButton() const { return notRelease_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void act(bool make);

    AppModel& model_;
    QStringList trackIDs_;
    UnfiledRows shown_;
    kit::Eyebrow* eyebrow_;
    kit::KitButton* make_;
    kit::KitButton* notRelease_;
    kit::TickTableModel* rowsModel_;
    kit::TickTable* table_;
};

}  // namespace sonark
