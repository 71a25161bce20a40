#pragma once

// The window's commands, one QAction each, registered once on the window. A
// button that runs a command triggers its action, so a key and a click do the
// same thing and share one enabled state.
#include <QObject>

class QAction;
class QWidget;

namespace sonark {

class AppModel;

class WindowActions final : public QObject {
    Q_OBJECT
public:
    // Adds the actions to `window` (so their keys work anywhere in it).
    WindowActions(AppModel& model, QWidget* window);

    QAction* scan() const { return scan_; }
    QAction* findField() const { return find_; }

    // The key of a command as the desktop writes it ("Ctrl+R").
    static QString keyText(const QAction* action);

private:
    QAction* scan_;
    QAction* find_;
};

}  // namespace sonark
