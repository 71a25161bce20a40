#pragma once

// The Home screen: the greeting with the library's totals, then either the
// welcome path of a new user or the usual cards (scanning and needs-you, the
// new finds, sources and quick actions, and the last-scan footer while a job
// runs), in one scrolling column at most 1240 px wide at the left. Built each
// time Home comes into view (it then reads the Dropbox connection again) and
// deleted on leaving; it keeps no copy of the model's data.
#include "model/Runtime.h"
#include "screens/home/logic/HomeShown.h"
#include "screens/player/Thumbnail.h"

#include <QScrollArea>

class QHBoxLayout;
class QVBoxLayout;

namespace sonark {

class AppModel;
class ActionsCard;
class HomeHeader;
class HomeLink;
class HomeWelcome;
class NeedsYouCard;
class NewFinds;
class ScanningCard;
class SourcesCard;
namespace kit {
class ViewBinding;
}

class HomeView final : public QScrollArea {
    Q_OBJECT
public:
    // `thumbnails`: where the tiles get their pictures (none: the shared cache).
    explicit HomeView(AppModel& model, ThumbnailSource thumbnails = {}, QWidget* parent = nullptr);
    ~HomeView() override;

    void refresh();

    kit::ViewBinding* binding() const { return binding_; }
    kit::ViewBinding* actionsBinding() const { return actionsBinding_; }
    QWidget* column() const { return column_; }
    HomeHeader* header() const { return header_; }
    // Where the update line goes; empty until the updater places one.
    QWidget* updateSlot() const { return updateSlot_; }
    HomeWelcome* welcome() const { return welcome_; }
    QWidget* firstRow() const { return firstRow_; }
    QWidget* secondRow() const { return secondRow_; }
    ScanningCard* scanning() const { return scanning_; }
    NeedsYouCard* needsYou() const { return needsYou_; }
    NewFinds* strip() const { return strip_; }
    SourcesCard* sources() const { return sources_; }
    ActionsCard* actions() const { return actions_; }
    HomeLink* footer() const { return footer_; }
    // The Dropbox read started on arrival.
    const TaskHandle& dropboxRefresh() const { return dropboxRefresh_; }

private:
    void follow(const HomeCards::Link& link);
    void refreshActions();
    void refreshWelcome();

    AppModel& model_;
    QWidget* column_;
    HomeHeader* header_;
    QWidget* updateSlot_;
    HomeWelcome* welcome_;
    QWidget* firstRow_;
    QWidget* secondRow_;
    ScanningCard* scanning_;
    NeedsYouCard* needsYou_;
    NewFinds* strip_;
    SourcesCard* sources_;
    ActionsCard* actions_;
    HomeLink* footer_;
    QList<HomeCards::Line> actionLines_;
    bool firstRun_ = false;
    kit::ViewBinding* binding_;
    kit::ViewBinding* actionsBinding_;
    kit::ViewBinding* welcomeBinding_;
    TaskHandle dropboxRefresh_;
};

}  // namespace sonark
