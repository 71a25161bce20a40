#pragma once

// The window's toolbar: the screen's title and summary line, the scan button,
// the Add, Filter and Export menus and the search field.
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace sonark {

class AppModel;
class Panels;
class WindowActions;
namespace kit {
class ViewBinding;
}

class MainToolbar final : public QWidget {
    Q_OBJECT
public:
    MainToolbar(AppModel& model, WindowActions& actions, Panels& panels, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QLabel* subtitle() const { return subtitle_; }
    QToolButton* scanButton() const { return scan_; }
    QToolButton* addButton() const { return add_; }
    QToolButton* filterButton() const { return filter_; }
    QToolButton* exportButton() const { return export_; }
    QLineEdit* searchField() const { return search_; }
    // The menus are filled as they open; tests fill them through these.
    void fillAddMenu(QMenu* menu);
    void fillFilterMenu(QMenu* menu);
    void fillExportMenu(QMenu* menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    WindowActions& actions_;
    Panels& panels_;
    QLabel* title_;
    QLabel* subtitle_;
    QToolButton* scan_;
    QToolButton* add_;
    QToolButton* filter_;
    QToolButton* export_;
    QLineEdit* search_;
    kit::ViewBinding* binding_;
};

}  // namespace sonark
