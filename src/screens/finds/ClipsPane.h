#pragma once

// The right-hand pane of the finds screen: for the chosen song, the moment
// panel over the clip table in a vertical split; with nothing listed, why
// (FindsEmptyStateView); with songs but none chosen, "Pick a track". The
// moment panel and the clip table are slots here that their own views fill.
#include "screens/finds/logic/FindsContent.h"
#include "screens/kit/ViewBinding.h"

#include <QWidget>

class QSplitter;
class QStackedWidget;
class QTableView;

namespace sonark {

class AppModel;
class FindsEmptyStateView;
namespace kit {
class EmptyState;
}

class ClipsPane final : public QWidget {
    Q_OBJECT
public:
    // The moment panel's least and first height, the clip table's least.
    static constexpr int momentLeast = 300;
    static constexpr int momentFirst = 420;
    static constexpr int tableLeast = 180;

    explicit ClipsPane(AppModel& model, QWidget* parent = nullptr);

    FindsContent::Pane content() const { return content_; }
    QSplitter* split() const { return split_; }
    QWidget* momentSlot() const { return moment_; }
    // The clip table's place: the view that takes keyboard focus for the clips.
    QTableView* clipTable() const { return table_; }
    FindsEmptyStateView* emptyState() const { return empty_; }
    kit::EmptyState* pickATrack() const { return pick_; }
    kit::ViewBinding* binding() const { return binding_; }

private:
    void refresh();

    AppModel& model_;
    FindsContent::Pane content_ = FindsContent::Pane::pickATrack;
    qsizetype songHint_ = 0;  // where the chosen song was last found
    QStackedWidget* stack_;
    QSplitter* split_;
    QWidget* moment_;
    QTableView* table_;
    FindsEmptyStateView* empty_;
    kit::EmptyState* pick_;
    kit::ViewBinding* binding_;
};

}  // namespace sonark
