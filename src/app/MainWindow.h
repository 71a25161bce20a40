#pragma once

// The main window: for now its frame (size, the kept geometry, the quit and
// settings commands) around a placeholder that says what the library is doing.
#include <QMainWindow>

#include <memory>

class QLabel;

namespace sonark {

class AppModel;
class SettingsStore;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // Default size, and the least it may be made.
    static constexpr QSize defaultSize{1380, 860};
    static constexpr QSize leastSize{1180, 660};
    // The settings key of the window's place and size (saveGeometry's bytes).
    static inline const QString geometryKey = QStringLiteral("windowGeometry");

    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);

    // Places the window where it was, else at its default size centred, kept
    // on the screen it lands on.
    void placeOnScreen();
    void keepGeometry();

signals:
    void quitAsked();
    void settingsAsked();
    void shownAgain();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    QLabel* headline_;
    QLabel* line_;
};

}  // namespace sonark
