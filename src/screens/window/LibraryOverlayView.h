#pragma once

// The layer over the whole window while the library is being opened or could
// not be opened: a spinner with a line, the problem with its buttons and the
// restore question, or the index's read error. Empty (hidden) otherwise.
#include "screens/window/logic/LibraryOverlay.h"

#include <QWidget>

#include <functional>

class QLabel;
class QMessageBox;
class QStackedLayout;

namespace sonark {

class AppModel;
namespace kit {
class EmptyState;
class KitButton;
class ViewBinding;
}  // namespace kit

class LibraryOverlayView final : public QWidget {
    Q_OBJECT
public:
    LibraryOverlayView(AppModel& model, QWidget* parent = nullptr);

    const LibraryOverlay& shown() const { return shown_; }
    QList<kit::KitButton*> buttons() const;
    // The restore question while it is up.
    QMessageBox* restoreQuestion() const { return question_; }

    // Asks the application to quit (the window's normal quit path).
    std::function<void()> quit;

signals:
    // The layer came or went: the window's controls stand aside while it shows.
    void covering(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void press(OverlayButton::Action action);
    void askRestore();

    AppModel& model_;
    LibraryOverlay shown_;
    QStackedLayout* pages_;
    QWidget* opening_;
    QLabel* openingLine_;
    QWidget* problemPage_;
    kit::EmptyState* problem_ = nullptr;
    QMessageBox* question_ = nullptr;
    kit::ViewBinding* binding_;
};

}  // namespace sonark
