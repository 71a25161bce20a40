#pragma once

// The main window: the toolbar (title, summary line, scan button, the Add,
// Filter and Export menus, the search field) over two columns, the sidebar
// and the screen the model asks for, with the notice bar over the bottom of
// that screen and the library-open layer over everything.
#include "model/finds/Screen.h"

#include <QAbstractAnimation>
#include <QMainWindow>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QSplitter;
class QStackedWidget;

namespace sonark {

class AppModel;
class LibraryOverlayView;
class MainToolbar;
class Panels;
class SettingsStore;
class Sidebar;
class WindowActions;
class WindowDropTarget;
class RootSheets;
namespace kit {
class NoticeBar;
class ViewBinding;
}  // namespace kit

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // Default size, and the least it may be made.
    static constexpr QSize defaultSize{1380, 860};
    static constexpr QSize leastSize{1180, 660};
    // The settings key of the window's place and size (saveGeometry's bytes).
    static inline const QString geometryKey = QStringLiteral("windowGeometry");
    // The sidebar's width: the least, the first and the most.
    static constexpr int sidebarLeast = 210;
    static constexpr int sidebarFirst = 240;
    static constexpr int sidebarMost = 320;
    // How far the notice bar stands in from the column's edges.
    static constexpr int noticeInset = 14;

    // Makes a screen's view; the window owns it and deletes it on leaving.
    using ScreenFactory = std::function<QWidget*(AppModel& model, QWidget* parent)>;

    // `panels`: the open and save panels the toolbar's menus reach; none: a
    // stand-in that does nothing.
    explicit MainWindow(AppModel& model, std::shared_ptr<Panels> panels = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Places the window where it was, else at its default size centred, kept
    // on the screen it lands on.
    void placeOnScreen();
    void keepGeometry();
    // Saves a note typed in the window and waits for it to be written, for
    // at most `noteSaveBound`: closing and quitting call it before the
    // program's exit steps, which do not wait for the model's writes.
    void saveTypedNotes();
    static constexpr std::chrono::milliseconds noteSaveBound{2000};

    // The view of a screen from now on (a screen without one shows a placeholder).
    void registerScreen(Screen::Kind kind, ScreenFactory factory);

    Sidebar* sidebar() const { return sidebar_; }
    MainToolbar* toolbar() const { return toolbar_; }
    WindowActions* actions() const { return actions_; }
    QSplitter* splitter() const { return splitter_; }
    LibraryOverlayView* overlay() const { return overlay_; }
    kit::NoticeBar* noticeBar() const { return notice_; }
    QWidget* crashBannerSlot() const { return crashBanner_; }
    // The screen's view shown now.
    QWidget* currentScreen() const { return current_; }
    WindowDropTarget* dropTarget() const { return dropTarget_; }
    // The sheets and questions the model raises over the window.
    RootSheets* rootSheets() const { return rootSheets_; }
    // The open and save panels the window's screens reach.
    Panels& panels() const { return *panels_; }

signals:
    void quitAsked();
    void settingsAsked();
    void shownAgain();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showScreen();
    void refreshTitle();
    void placeNotice(bool arriving);
    void showNotice(bool shown);
    void slideNotice(const QRect& from, const QRect& to, bool arriving, int ms);
    void stopNoticeMotion();
    void showAbout();

    AppModel& model_;
    std::shared_ptr<Panels> panels_;
    WindowActions* actions_;
    MainToolbar* toolbar_;
    QSplitter* splitter_;
    Sidebar* sidebar_;
    QWidget* detail_;
    QWidget* crashBanner_;
    QStackedWidget* stack_;
    kit::NoticeBar* notice_;
    // The bar's slide in or out while it runs.
    QPointer<QAbstractAnimation> noticeMotion_;
    LibraryOverlayView* overlay_;
    kit::ViewBinding* binding_;
    std::map<Screen::Kind, ScreenFactory> factories_;
    QWidget* current_ = nullptr;
    WindowDropTarget* dropTarget_ = nullptr;
    RootSheets* rootSheets_ = nullptr;
    QString currentRow_;
    bool shownOnce_ = false;
};

}  // namespace sonark
