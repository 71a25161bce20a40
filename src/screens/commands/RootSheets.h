#pragma once

// Every sheet and question the model can raise over the main window, shown
// by state: a field asks for its sheet, the sheet opens over whatever screen
// is in front (window-modal), and closing it clears the field again through
// the model. One at a time: a later ask waits and opens after, if its field
// still asks. Screens register the sheets they own.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>

#include <functional>
#include <vector>

class QDialog;
class QWidget;

namespace sonark {

class AppModel;
namespace kit {
class ViewBinding;
}

class RootSheets final : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QString name;
        // The field asks for the sheet now.
        std::function<bool()> wanted;
        // Makes the sheet over the window, not yet shown; none: nothing to show.
        std::function<QDialog*(QWidget* window)> make;
        // After the sheet closed: clears the field (a field cleared already stays so).
        std::function<void()> closed;
    };

    // Registers the left-out sheet, the iCloud question and the Dropbox question.
    RootSheets(AppModel& model, QWidget* window);

    // Adds a sheet after those already registered (earlier ones open first).
    void add(Entry entry);
    // Looks again after a change the host's own fields do not tell.
    void refreshLater();

    QDialog* current() const { return current_; }
    QString currentName() const { return currentName_; }

private:
    void check();

    AppModel& model_;
    QPointer<QWidget> window_;
    std::vector<Entry> entries_;
    QPointer<QDialog> current_;
    QString currentName_;
    kit::ViewBinding* binding_;
};

}  // namespace sonark
