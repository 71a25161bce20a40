#pragma once

// The window's commands, one QAction each, registered once on the window and
// shown in its menu bar. A button that runs a command triggers its action, so
// a key and a click do the same thing and share one enabled state. Titles,
// enabled states and keys follow the model (MenuModel), also while no menu is
// open, so every key works with the menus closed.
#include "core/Rows.h"
#include "model/finds/Screen.h"
#include "screens/commands/logic/MenuModel.h"

#include <QObject>

#include <functional>
#include <map>

class QAction;
class QMenuBar;
class QWidget;

namespace sonark {

class AppModel;
class Panels;
namespace kit {
class ViewBinding;
}

class WindowActions final : public QObject {
    Q_OBJECT
public:
    // Adds the actions to `window` (so their keys work anywhere in it).
    WindowActions(AppModel& model, QWidget* window);

    QAction* scan() const { return action(MenuModel::Command::toggleScan); }
    QAction* findField() const { return action(MenuModel::Command::find); }
    QAction* action(MenuModel::Command command) const;

    // What the window fills in: the open and save panels, quitting, the
    // settings window, the about box.
    Panels* panels = nullptr;
    std::function<void()> quit;
    std::function<void()> settings;
    std::function<void()> about;
    // The player's commands (the main window points them at the model's player).
    std::function<void()> playPause;
    std::function<void(const Clip&)> backToMoment;

    // The File, Edit, View, Scan, Tracks, Clip and Help menus.
    void fillMenuBar(QMenuBar* bar);
    // Applies the model's state now (the binding does so after each change).
    void refresh();
    // The actions' state while the library layer covers the window: only
    // Quit, Settings and About stay.
    void setCovered(bool covered);

    // The key of a command as the desktop writes it ("Ctrl+R").
    static QString keyText(const QAction* action);

private:
    void run(MenuModel::Command command);
    void editCommand(MenuModel::Command command);

    AppModel& model_;
    QWidget* window_;
    std::map<MenuModel::Command, QAction*> actions_;
    kit::ViewBinding* binding_;
    bool covered_ = false;
};

}  // namespace sonark
